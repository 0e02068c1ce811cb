/*
 * Drives the serial transport over pseudo-terminals and checks what reads, writes, settings,
 * clears and opens report. In the fixture's tests a simulated instrument holds the far end: a test
 * scripts a reply or queues a fault, then Query writes a command and reads one reply ending in a
 * carriage return. The script or fault has to be in place before the command goes out, because the
 * command sets off the reply. The last two tests do without the fixture: one plays the instrument
 * itself by holding the far descriptor, the other tries paths that cannot be opened as a serial
 * line.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/visa/serialtransport.h"
#include "tests/instrument/ptyinstrument.h"

namespace {

using namespace visa;

class SerialTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViStatus status;
        std::string why;
        transport = SerialTransport::Open(instrument.SlavePath(), status, why);
        ASSERT_TRUE(transport) << why;
    }
    // The text carries its own terminator. timeoutMs bounds the read alone; the write has its own
    // 2000 ms, so a short read time-out cannot make the write fail.
    std::pair<ViStatus, std::string> Query(const std::string& text, uint32_t timeoutMs = 2000)
    {
        size_t written = 0;
        EXPECT_EQ(transport->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, written,
                DeadlineAfterMs(2000)),
                  VI_SUCCESS);
        std::string buffer(4096, '\0');
        size_t count = 0;
        // With false the read passes over carriage returns inside a block and ends at the one
        // after it, with VI_SUCCESS.
        ReadEnd end{'\r', false};
        ViStatus s = transport->Read(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), count,
                DeadlineAfterMs(timeoutMs), end);
        // Cut to what arrived, so a failed read compares by its partial bytes, or by an empty
        // string if none came.
        buffer.resize(count);
        return {s, buffer};
    }

    // Declared before the transport, so it is destroyed after it and the line's far end outlives
    // the transport.
    tdcsim::PtyInstrument instrument;
    std::unique_ptr<SerialTransport> transport;
};

TEST_F(SerialTransportTest, CarriageReturnRepliesEndTheRead)
{
    EXPECT_EQ(Query("*IDN?\r"), std::make_pair(VI_SUCCESS, std::string("Tavrolen Instruments,PKR20-10,SN000002,1.00\r")));
    instrument.Logic().ScriptReply("A?", "1");
    // The line now carries "1\r" and "2\r" back to back. The first read must stop after "1\r" and
    // keep the rest for the next one.
    instrument.QueueFault({tdcsim::Fault::Kind::Append, 0, 0, "2\r"});
    EXPECT_EQ(Query("A?\r"), std::make_pair(VI_SUCCESS, std::string("1\r")));
    EXPECT_EQ(Query("*OPC?\r"), std::make_pair(VI_SUCCESS, std::string("2\r")));  // the appended reply came first
}

TEST_F(SerialTransportTest, BlocksMayHoldTheTerminatorAndDripsAreWaitedFor)
{
    // The header "#16" announces six payload bytes, "\r\rab\r\r", and the instrument adds one more
    // carriage return as the terminator. A read that searched for the first carriage return would
    // stop right after the header.
    instrument.Logic().ScriptReply("DATA?", "#16\r\rab\r\r");
    EXPECT_EQ(Query("DATA?\r"), std::make_pair(VI_SUCCESS, std::string("#16\r\rab\r\r\r")));
    instrument.Logic().ScriptReply("A?", "12.345");
    // Gaps of 150 ms between the parts of the reply must not be taken for its end.
    instrument.QueueFault({tdcsim::Fault::Kind::Split, 150, 3, {}});
    EXPECT_EQ(Query("A?\r"), std::make_pair(VI_SUCCESS, std::string("12.345\r")));
}

TEST_F(SerialTransportTest, AHungUpLineIsConnectionLostAtOnce)
{
    // A hang-up flushes what the line had received, so nothing of the reply survives it.
    instrument.QueueFault({tdcsim::Fault::Kind::CloseEarly, 0, 0, {}});
    auto start = std::chrono::steady_clock::now();
    // The read may take 30 s but has to be back within 10, so a hang-up that was merely waited out
    // as a time-out fails here.
    EXPECT_EQ(Query("*IDN?\r", 30000), std::make_pair(VI_ERROR_CONN_LOST, std::string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(transport->LastError().find("hung up"), std::string::npos) << transport->LastError();
    size_t written = 0;
    // The loss lasts: a later write reports it too.
    EXPECT_EQ(transport->Write(reinterpret_cast<const uint8_t*>("*IDN?\r"), 6, true, written,
            DeadlineAfterMs(2000)), VI_ERROR_CONN_LOST);
}

TEST_F(SerialTransportTest, SettingsReachTheLine)
{
    SerialSettings s;
    // The port opens at 9600 baud, so finding 115200 on the line proves that Apply set it.
    s.baudRate = 115200;
    s.dataBits = 7;
    s.parity = SerialParity::Even;
    s.stopBits = kStopBitsTwo;
    s.flowControl = kFlowRtsCts;
    ASSERT_EQ(transport->Apply(s), VI_SUCCESS);
    // Asks the kernel through the transport's own descriptor instead of trusting the settings the
    // transport remembers.
    termios t{};
    ASSERT_EQ(::tcgetattr(transport->Descriptor(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    // A pseudo-terminal keeps speed, stop bits and flow control; it forces 8 data bits and no parity.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
}

TEST_F(SerialTransportTest, RefusedSettingsLeaveTheLineAlone)
{
    struct Case {
        const char* name;
        // Each row changes one field of settings that are otherwise in force, so the refusal can
        // come from that field alone.
        void (*change)(SerialSettings&);
    };
    const Case cases[] = {
        {"baud 0", [](SerialSettings& s) { s.baudRate = 0; }},
        {"baud 12345", [](SerialSettings& s) { s.baudRate = 12345; }},
        {"data bits 9", [](SerialSettings& s) { s.dataBits = 9; }},
        {"stop bits 1.5", [](SerialSettings& s) { s.stopBits = kStopBitsOneAndHalf; }},
        {"parity 7", [](SerialSettings& s) { s.parity = static_cast<SerialParity>(7); }},
        {"DTR/DSR", [](SerialSettings& s) { s.flowControl = kFlowDtrDsr; }},
    };
    for (const auto& c : cases) {
        SerialSettings s = transport->Settings();
        c.change(s);
        EXPECT_EQ(transport->Apply(s), VI_ERROR_NSUP_ATTR_STATE) << c.name;
        // 9600 is the rate the port opened with; a refused 0 or 12345 that had been stored would
        // show here, and would also be the next row's starting point.
        EXPECT_EQ(transport->Settings().baudRate, 9600) << c.name;
        EXPECT_FALSE(transport->LastError().empty()) << c.name;
    }
}

TEST_F(SerialTransportTest, SilenceTimesOutAndThePortIsExclusive)
{
    instrument.QueueFault({tdcsim::Fault::Kind::Silence, 0, 0, {}});
    EXPECT_EQ(Query("*IDN?\r", 100).first, VI_ERROR_TMO);

    ViStatus status;
    std::string why;
    // The fixture's transport still holds the same path, so a second open must give no transport
    // and say the port is busy.
    EXPECT_FALSE(SerialTransport::Open(instrument.SlavePath(), status, why));
    EXPECT_EQ(status, VI_ERROR_RSRC_BUSY);
}

// The far end of a bare pseudo-terminal is the test's own, so it decides when the instrument reads
// what was written.
TEST(SerialTransportClear, DropsWhatCameInAndNeverACommandAlreadyWritten)
{
    const int far = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0);
    char name[128];
    // The near end can be opened only after grantpt and unlockpt have succeeded, hence the order
    // of the chain.
    ASSERT_TRUE(::grantpt(far) == 0 && ::unlockpt(far) == 0 && ::ptsname_r(far, name, sizeof name) == 0);
    ViStatus status;
    std::string why;
    auto transport = SerialTransport::Open(name, status, why);
    ASSERT_TRUE(transport) << why;
    // A stale reply has come in; a command went out and the instrument has not read it yet.
    ASSERT_EQ(::write(far, "STALE\r", 6), 6);
    size_t written = 0;
    ASSERT_EQ(transport->Write(reinterpret_cast<const uint8_t*>("VOLT 5\r"), 7, true, written,
            DeadlineAfterMs(2000)), VI_SUCCESS);
    // Waits until the stale reply is readable at the transport's end. Cleared earlier, it could
    // arrive afterwards and the read below would find it.
    pollfd in{transport->Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 5000), 1);

    EXPECT_EQ(transport->Clear(2000), VI_SUCCESS);
    char got[64] = {};
    size_t count = 0;
    // A deadline of 0 ms takes only what is already there, and a leftover "STALE\r" would end this
    // read with success instead of a time-out.
    EXPECT_EQ(transport->Read(reinterpret_cast<uint8_t*>(got), sizeof got, count, DeadlineAfterMs(0),
            ReadEnd{'\r', true}), VI_ERROR_TMO);
    EXPECT_EQ(count, 0u);
    pollfd out{far, POLLIN, 0};
    ASSERT_EQ(::poll(&out, 1, 5000), 1);
    // All seven bytes of "VOLT 5\r" must still be waiting: a clear that also discarded output
    // would lose a command the caller was told had been written.
    EXPECT_EQ(::read(far, got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), "VOLT 5\r");
    // The transport goes first, while its far end is still open, so its closing does not meet a
    // hung-up line.
    transport.reset();
    ::close(far);
}

TEST(SerialTransportOpen, MissingOrWrongDevices)
{
    // A path that does not exist, a device that opens but is no terminal, and no path at all.
    const char* paths[] = {"/nonexistent/ttyX", "/dev/null", ""};
    for (const char* path : paths) {
        // Starts as success, so a refusal that forgot to set the status would fail the check
        // below.
        ViStatus status = VI_SUCCESS;
        std::string why;
        EXPECT_FALSE(SerialTransport::Open(path, status, why)) << path;
        EXPECT_TRUE(VisaFailed(status)) << path;
        EXPECT_FALSE(why.empty()) << path;
    }
    // Port numbers count from 1 and ttyS devices from 0, so port 1 is ttyS0 and port 0 has no
    // path. A path given explicitly wins over the number.
    EXPECT_EQ(SerialTransport::DevicePathFor(1, ""), "/dev/ttyS0");
    EXPECT_EQ(SerialTransport::DevicePathFor(0, ""), "");
    EXPECT_EQ(SerialTransport::DevicePathFor(3, "/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
