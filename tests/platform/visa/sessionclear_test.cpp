/*
 * Checks that clearing or flushing a VISA session throws away unread replies, and does so without
 * waiting when there are none. The test parameter picks a socket, serial or VXI-11 instrument, and
 * SetUp wraps it in a Rig so that the same test body runs over each. A test leaves one reply half
 * read with another behind it, discards them, then asks a new question: leftover bytes would come
 * back in place of its answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/visa/visasession.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using namespace visa;
using tdcsim::Fault;

constexpr int32_t kInputBuffer = 0x10;

// One simulated instrument behind a VISA session, whatever carries it.
struct Rig {
    std::string resource;
    char terminator;
    // A function, because the three simulated instruments are separate types with no common base
    // in use here.
    std::function<void(Fault)> queueFault;
    std::unique_ptr<Session> session;

    void Open()
    {
        ViStatus status;
        std::string why;
        session = Session::Open(resource, 2000, status, why);
        ASSERT_TRUE(session) << why;
        // The session gets the same terminator that Send appends: '\r' on the serial line, '\n' on
        // the other two.
        session->Config().termChar = static_cast<uint8_t>(terminator);
    }
    void Send(const std::string& text)
    {
        size_t written = 0;
        ASSERT_EQ(session->Write(text + terminator, written), VI_SUCCESS) << session->Why();
    }
    std::pair<ViStatus, std::string> Read(size_t max = 4096)
    {
        std::string data;
        ViStatus status = session->Read(max, data);
        return {status, data};
    }
};

class SessionClearTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::string kind = GetParam();
        if (kind == "socket") {
            rig = {tcp.ResourceName(), '\n', [this](Fault f) { tcp.QueueFault(std::move(f)); }, nullptr};
        } else if (kind == "serial") {
            rig = {pty.ResourceName(), '\r', [this](Fault f) { pty.QueueFault(std::move(f)); }, nullptr};
        } else {
            // Must come before Open, which is when the transport looks for the instrument. The
            // setting is static and outlives the test, so TearDown sets it back to 0.
            Vxi11Transport::SetPortmapperPortForTesting(vxi11.Port());
            rig = {vxi11.ResourceName(), '\n', [this](Fault f) { vxi11.QueueFault(std::move(f)); }, nullptr};
        }
        rig.Open();
    }
    void TearDown() override
    {
        // Closes the session while its instrument still runs.
        rig.session.reset();
        Vxi11Transport::SetPortmapperPortForTesting(0);
    }
    bool IsVxi11() const { return std::string(GetParam()) == "vxi11"; }

    // A reply read in part, with a second one behind it: both are pending somewhere below the session.
    void LeaveTwoRepliesPending()
    {
        rig.queueFault({Fault::Kind::Append, 0, 0, std::string("extra") + rig.terminator});
        rig.Send("*IDN?");
        // Five bytes fill the read before the terminator, hence VI_SUCCESS_MAX_CNT. On the socket,
        // ",TVN40-15,S1,1.0\n" and "extra\n" are still to come.
        EXPECT_EQ(rig.Read(5), std::make_pair(VI_SUCCESS_MAX_CNT, std::string("Maker")));
    }
    void ExpectFreshReply()
    {
        // The answer is a bare "0", which neither leftover could be mistaken for.
        rig.Send("*ESR?");
        EXPECT_EQ(rig.Read(), std::make_pair(VI_SUCCESS, std::string("0") + rig.terminator));
    }

    // All three are built for each test, whichever one it uses. They stand before the rig, so they
    // are destroyed after its session.
    tdcsim::TcpInstrument tcp{"Maker,TVN40-15,S1,1.0"};
    tdcsim::PtyInstrument pty{"Maker,PKR20-10,S2,1.0"};
    tdcsim::Vxi11Instrument vxi11{"Maker,BKF30-5,S3,1.0"};
    Rig rig;
};

TEST_P(SessionClearTest, ClearDiscardsEverythingPending)
{
    LeaveTwoRepliesPending();
    ASSERT_EQ(rig.session->Clear(), VI_SUCCESS) << rig.session->Why();
    ExpectFreshReply();
}

// A VXI-11 device keeps its unread output itself, which only a device clear reaches; a stream's
// input buffer holds what has arrived.
using StreamFlushTest = SessionClearTest;

TEST_P(StreamFlushTest, FlushOfTheInputBufferDiscardsWhatArrived)
{
    LeaveTwoRepliesPending();
    ASSERT_EQ(rig.session->Flush(kInputBuffer, true), VI_SUCCESS) << rig.session->Why();
    ExpectFreshReply();
}

TEST_P(SessionClearTest, ClearAndFlushWithNothingPendingDoNotWait)
{
    // Twenty of each take less than one time-out unless one of them waits the time-out for bytes
    // that never come.
    const auto timeout = std::chrono::milliseconds(rig.session->Config().timeoutMs);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(rig.session->Clear(), VI_SUCCESS) << rig.session->Why();
        if (!IsVxi11()) {
            ASSERT_EQ(rig.session->Flush(kInputBuffer, true), VI_SUCCESS) << rig.session->Why();
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, timeout);
    // Repeated clears must also leave the session able to carry a new exchange.
    ExpectFreshReply();
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionClearTest, ::testing::Values("socket", "serial", "vxi11"),
                         [](const auto& info) { return std::string(info.param); });
// The alias gives the flush test a suite name of its own, so it can be instantiated for the two
// streams and left out for VXI-11.
INSTANTIATE_TEST_SUITE_P(Streams, StreamFlushTest, ::testing::Values("socket", "serial"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
