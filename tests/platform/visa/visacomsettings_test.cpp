/*
 * Tests the settings of open sessions through COM: attributes and time-outs on a socket, line
 * settings on a serial port, and status, triggers and locks over VXI-11. Each test runs against a
 * simulated instrument of the matching kind. The attribute list from LanSetUp goes through
 * ExpectAccepted for both the socket and the VXI-11 session, so both must take the same set-up.
 * The VXI-11 tests depend on a process-wide portmapper port, which their fixture sets before
 * opening and resets afterwards.
 */
#include <dirent.h>
#include <termios.h>
#include <unistd.h>

#include "platform/atl/comvariant.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"
#include "tests/platform/visa/visacomtesting.h"

namespace {

using namespace visatest;

// The attributes the driver sets on a LAN session, in the forms it sends them.
struct AttributeSet {
    LONG id;
    // ExpectAccepted compares through lVal, so a row has to hold a LONG.
    CComVariant value;
};
std::vector<AttributeSet> LanSetUp()
{
    return {{0x3FFF0005, CComVariant(LONG{50})}, {0x3FFF0016, CComVariant(LONG{0})},
            {0x3FFF0036, CComVariant(LONG{0})},  {0x3FFF0018, CComVariant(LONG{10})},
            {0x3FFF0038, CComVariant(LONG{0})},  {0x3FFF001C, CComVariant(LONG{1})},
            {0x3FFF001E, CComVariant(LONG{0})},  {0x3FFF0192, CComVariant(LONG{0})},
            {0x3FFF019A, CComVariant(LONG{1})},  {0x3FFF019B, CComVariant(LONG{0})}};
}

void ExpectAccepted(IVisaSession* session, const std::vector<AttributeSet>& rows)
{
    for (const AttributeSet& row : rows) {
        EXPECT_EQ(session->SetAttribute(row.id, row.value), S_OK) << std::hex << row.id << " " << ErrorDescription();
        CComVariant back;
        ASSERT_EQ(session->GetAttribute(row.id, &back), S_OK) << std::hex << row.id;
        // GetAttribute chooses its own type, such as VT_UI4 for the time-out, so the value is
        // converted to compare through lVal. Since -1 is then read as a true boolean and turned
        // into 1, a row that expects -1 cannot pass here.
        ASSERT_EQ(back.ChangeType(VT_I4), S_OK);
        // Booleans come back as VARIANT_BOOL (true is -1).
        EXPECT_EQ(back.vt == VT_I4 && back.lVal == -1 ? 1 : back.lVal, row.value.lVal) << std::hex << row.id;
    }
}

TEST(VisaComAttributes, SocketTakesTheLanSetUpAndRefusesWhatItHasNot)
{
    tdcsim::TcpInstrument instrument;
    CComPtr<IVisaSession> session;
    ASSERT_EQ(Open(instrument.ResourceName(), session), S_OK);
    ExpectAccepted(session, LanSetUp());
    CComQIPtr<ITcpipSocket> socket(session);
    // Both start as the opposite of what is expected, so a getter that returns S_OK without
    // writing its result is caught.
    VARIANT_BOOL noDelay = 0, keepAlive = -1;
    ASSERT_EQ(socket->get_NoDelay(&noDelay), S_OK);
    ASSERT_EQ(socket->get_KeepAlive(&keepAlive), S_OK);
    EXPECT_EQ(noDelay, VARIANT_TRUE);
    EXPECT_EQ(keepAlive, VARIANT_FALSE);
    ASSERT_EQ(socket->put_KeepAlive(VARIANT_TRUE), S_OK);
    ASSERT_EQ(socket->get_KeepAlive(&keepAlive), S_OK);
    EXPECT_EQ(keepAlive, VARIANT_TRUE);

    // An attribute the session lacks gives 0x8004001D, a read-only one 0x8004001F and an
    // unsuitable value 0x8004001E, where the words tell range, fixed value and wrong type apart.
    // Two rows use attributes that LanSetUp sets with success: 0x3FFF0018 takes 10 but not 300,
    // and 0x3FFF001C takes 1 but not 3.
    struct Refusal {
        LONG id;
        CComVariant value;
        uint32_t hr;
        const char* words;
    } refusals[] = {
        {0x3FFF0999, CComVariant(LONG{1}), 0x8004001D, "0x3FFF0999 is not supported"},
        {0x3FFF0021, CComVariant(LONG{9600}), 0x8004001D, "0x3FFF0021 is not supported by a SOCKET session"},
        {static_cast<LONG>(0xBFFF0002), CComVariant("x"), 0x8004001F, "read only"},
        {0x3FFF0018, CComVariant(LONG{300}), 0x8004001E, "out of range"},
        {0x3FFF001C, CComVariant(LONG{3}), 0x8004001E, "Only the value 1"},
        {0x3FFF001A, CComVariant("soon"), 0x8004001E, "type does not suit"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(static_cast<uint32_t>(session->SetAttribute(r.id, r.value)), r.hr) << std::hex << r.id;
        EXPECT_NE(ErrorDescription().find(r.words), std::string::npos) << std::hex << r.id;
    }
    CComVariant unknown;
    EXPECT_EQ(static_cast<uint32_t>(session->GetAttribute(0x3FFF0999, &unknown)), 0x8004001Du);
    // A failed read leaves the caller's variant empty.
    EXPECT_EQ(unknown.vt, VT_EMPTY);
}

TEST(VisaComAttributes, TimeoutIsTheTmoValueAndMinusOneIsInfinite)
{
    tdcsim::TcpInstrument instrument;
    CComPtr<IVisaSession> session;
    ASSERT_EQ(Open(instrument.ResourceName(), session), S_OK);
    ASSERT_EQ(session->put_Timeout(5000), S_OK);
    CComVariant value;
    // The Timeout property and attribute 0x3FFF001A are two views of one value, so what
    // put_Timeout stored must show here.
    ASSERT_EQ(session->GetAttribute(0x3FFF001A, &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, 5000u);
    ASSERT_EQ(session->put_Timeout(-1), S_OK);
    LONG timeout = 0;
    ASSERT_EQ(session->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(static_cast<uint32_t>(session->put_Timeout(-2)), 0x8004001Eu);
    ASSERT_EQ(session->get_Timeout(&timeout), S_OK);
    // The refused -2 must leave the earlier setting in force.
    EXPECT_EQ(timeout, -1);
}

// The session's own descriptor of the device, to read the line settings back.
int OpenDescriptorOf(const std::string& path)
{
    // Finds the descriptor by reading the link behind each entry in /proc/self/fd and comparing it
    // with the path. The result is -1 if the folder cannot be opened or nothing matches, and the
    // last match if there are several. The descriptor still belongs to whoever opened it, so the
    // caller must not close it.
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it.
        // Entries that are not links, such as "." and "..", return -1 and are skipped.
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && path == target) found = std::atoi(entry->d_name);
    }
    if (dir) ::closedir(dir);
    return found;
}

TEST(VisaComSerial, SetUpThroughISerialReachesTheLineAndCarriageReturnRepliesEnd)
{
    tdcsim::PtyInstrument instrument;
    CComPtr<IVisaSession> session;
    ASSERT_EQ(Open(instrument.ResourceName(), session), S_OK) << ErrorDescription();
    CComQIPtr<ISerial> serial(session);
    ASSERT_TRUE(serial);
    SHORT type = 0;
    ASSERT_EQ(session->get_HardwareInterfaceType(&type), S_OK);
    EXPECT_EQ(type, 4);
    // Makes reads end at the termination character, which is set to a carriage return before the
    // query below.
    ASSERT_EQ(serial->put_EndIn(ASRL_END_TERMCHAR), S_OK);
    // Nothing is added to what is written, so the command has to bring its own carriage return.
    ASSERT_EQ(serial->put_EndOut(ASRL_END_NONE), S_OK);
    ASSERT_EQ(serial->put_BaudRate(19200), S_OK);
    // A pseudo-terminal holds only 8 data bits without parity, so those two stay as they are.
    ASSERT_EQ(serial->put_StopBits(ASRL_STOP_TWO), S_OK);
    ASSERT_EQ(serial->put_FlowControl(ASRL_FLOW_RTS_CTS), S_OK);
    // The line is checked with tcgetattr on the device itself, since the getters alone could
    // merely repeat what was put.
    int fd = OpenDescriptorOf(instrument.SlavePath());
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    LONG baud = 0;
    ASSERT_EQ(serial->get_BaudRate(&baud), S_OK);
    EXPECT_EQ(baud, 19200);

    // The driver's serial set-up, then a query with carriage-return terminators.
    ASSERT_EQ(serial->put_BaudRate(115200), S_OK);
    ASSERT_EQ(serial->put_DataBits(8), S_OK);
    ASSERT_EQ(serial->put_Parity(ASRL_PAR_NONE), S_OK);
    ASSERT_EQ(serial->put_StopBits(ASRL_STOP_ONE), S_OK);
    ASSERT_EQ(serial->put_FlowControl(ASRL_FLOW_NONE), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(serial->put_BaudRate(12345)), 0x8004001Eu);
    EXPECT_NE(ErrorDescription().find("Baud rate 12345 is not supported"), std::string::npos);
    CComQIPtr<IMessage> message(session);
    ASSERT_EQ(message->put_TerminationCharacter('\r'), S_OK);
    ASSERT_EQ(WriteText(message, "*IDN?\r"), S_OK);
    // The read ends at the carriage return, which stays in the text. The status is S_OK because
    // TerminationCharacterEnabled was not set.
    EXPECT_EQ(ReadText(message), (ReadResult{S_OK, "Tavrolen Instruments,PKR20-10,SN000002,1.00\r"}));
    // A serial session refuses to read a status byte; type is only a place for the result.
    EXPECT_EQ(static_cast<uint32_t>(message->ReadSTB(&type)), 0x80040067u);
}

class Vxi11SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before Open, which asks the portmapper where the device's service is; here
        // the simulated instrument answers that as well.
        visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
        ASSERT_EQ(Open(instrument.ResourceName(), session), S_OK) << ErrorDescription();
        message = session;
    }
    // The setting is static and would otherwise point later tests at an instrument that is gone.
    void TearDown() override { visa::Vxi11Transport::SetPortmapperPortForTesting(0); }

    tdcsim::Vxi11Instrument instrument{"Maker,BKF30-5,S9,3.0"};
    CComPtr<IVisaSession> session;
    CComQIPtr<IMessage> message;
};

TEST_F(Vxi11SessionTest, QueryStatusByteTriggerAndLanSetUp)
{
    CComQIPtr<ITcpipInstr> instr(session);
    ASSERT_TRUE(instr);
    CComBSTR device, address;
    ASSERT_EQ(instr->get_DeviceName(&device), S_OK);
    ASSERT_EQ(instr->get_Address(&address), S_OK);
    EXPECT_EQ(NarrowFromBstr(device), "inst0");
    EXPECT_EQ(NarrowFromBstr(address), "127.0.0.1");
    ExpectAccepted(session, LanSetUp());
    ASSERT_EQ(WriteText(message, "*IDN?\n"), S_OK);
    EXPECT_EQ(ReadText(message), (ReadResult{S_OK, "Maker,BKF30-5,S9,3.0\n"}));
    SHORT stb = -1;
    EXPECT_EQ(message->ReadSTB(&stb), S_OK);
    EXPECT_EQ(message->AssertTrigger(TRIG_PROT_DEFAULT), S_OK);
    // The default trigger protocol is accepted just above, so this refusal concerns the protocol
    // and not triggering as such.
    EXPECT_EQ(static_cast<uint32_t>(message->AssertTrigger(TRIG_PROT_SYNC)), 0x80040079u);
    EXPECT_EQ(message->Clear(), S_OK);
}

TEST_F(Vxi11SessionTest, LocksKeepOtherSessionsOut)
{
    CComPtr<IVisaSession> other;
    ASSERT_EQ(Open(instrument.ResourceName(), other), S_OK) << ErrorDescription();
    CComQIPtr<IMessage> otherMessage(other);
    CComBSTR key;
    // The time-out of 0 makes a lock request that cannot be granted fail at once instead of
    // waiting.
    ASSERT_EQ(session->LockRsrc(EXCLUSIVE_LOCK, 0, nullptr, &key), S_OK) << ErrorDescription();
    AccessMode state = NO_LOCK;
    ASSERT_EQ(session->get_LockState(&state), S_OK);
    EXPECT_EQ(state, EXCLUSIVE_LOCK);
    EXPECT_EQ(static_cast<uint32_t>(WriteText(otherMessage, "*IDN?\n")), 0x8004000Fu);
    EXPECT_NE(ErrorDescription().find("locked by another session"), std::string::npos);
    // An exclusive lock also shuts out requests for a shared one.
    EXPECT_EQ(static_cast<uint32_t>(other->LockRsrc(SHARED_LOCK, 0, nullptr, &key)), 0x8004000Fu);
    // A session opened while the lock is held is kept out as well, reads included.
    CComPtr<IVisaSession> late;
    ASSERT_EQ(Open(instrument.ResourceName(), late), S_OK) << ErrorDescription();
    CComQIPtr<IMessage> lateMessage(late);
    EXPECT_EQ(static_cast<uint32_t>(WriteText(lateMessage, "*IDN?\n")), 0x8004000Fu);
    EXPECT_EQ(static_cast<uint32_t>(ReadText(lateMessage).hr), 0x8004000Fu);
    ASSERT_EQ(late->Close(), S_OK);
    ASSERT_EQ(session->UnlockRsrc(), S_OK);
    // The lock was given up on the line before, so a second unlock has nothing to release and
    // reports 0x8004009C.
    EXPECT_EQ(static_cast<uint32_t>(session->UnlockRsrc()), 0x8004009Cu);

    // Shared: the key handed out admits a second holder, another key does not.
    CComBSTR granted;
    ASSERT_EQ(session->LockRsrc(SHARED_LOCK, 0, CComBSTR("bench"), &granted), S_OK);
    EXPECT_EQ(NarrowFromBstr(granted), "bench");
    CComBSTR second;
    EXPECT_EQ(static_cast<uint32_t>(other->LockRsrc(SHARED_LOCK, 0, CComBSTR("other"), &second)), 0x8004000Fu);
    ASSERT_EQ(other->LockRsrc(SHARED_LOCK, 0, CComBSTR("bench"), &second), S_OK);
    EXPECT_EQ(WriteText(otherMessage, "*IDN?\n"), S_OK);
    EXPECT_EQ(ReadText(otherMessage).hr, S_OK);
    // A session that closes gives its locks up.
    ASSERT_EQ(session->Close(), S_OK);
    ASSERT_EQ(other->UnlockRsrc(), S_OK);
    // An exclusive lock needs every other holder gone. The closed session never unlocked its
    // share, so success here proves that Close released it.
    ASSERT_EQ(other->LockRsrc(EXCLUSIVE_LOCK, 0, nullptr, &key), S_OK);
}

TEST_F(Vxi11SessionTest, LocksHoldWhateverTheLetterCaseOfTheName)
{
    CComPtr<IVisaSession> other;
    // Differs from the fixture's name only in letter case, "INST0" for "inst0" included. Both must
    // count as one device, or the exclusive lock below would not stop this session's write.
    ASSERT_EQ(Open("tcpip0::127.0.0.1::INST0::instr", other), S_OK) << ErrorDescription();
    CComQIPtr<IMessage> otherMessage(other);
    CComBSTR key;
    ASSERT_EQ(session->LockRsrc(EXCLUSIVE_LOCK, 0, nullptr, &key), S_OK) << ErrorDescription();
    EXPECT_EQ(static_cast<uint32_t>(WriteText(otherMessage, "*IDN?\n")), 0x8004000Fu);
    ASSERT_EQ(session->UnlockRsrc(), S_OK);
    EXPECT_EQ(WriteText(otherMessage, "*IDN?\n"), S_OK);
}

}  // namespace
