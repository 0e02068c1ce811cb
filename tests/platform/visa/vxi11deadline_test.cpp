// Every VXI-11 call ends by its deadline and the transport's slack, and none takes a reply that
// comes after its deadline, against a device that holds its replies past the io_timeouts its calls
// carry. The rows run back to back on one link, each followed at once by a driver's next call (a
// device clear and a query under one deadline): a device serves one call at a time, so what it
// still holds keeps the calls behind it waiting, and those calls too end by their deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/visa/visasession.h"
#include "platform/visa/vxi11.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/unhurried.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using namespace visa;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kTimeoutMs = 300;
// What a loaded machine may add to a call that ends at its deadline: with every core busy and
// sanitizers on, a call has been seen to end near 300 ms late.
constexpr milliseconds kLoadMargin{500};
const std::string kIdentity = "Maker,BKF30-5,S7,2.0";

enum class Operation { Read, Write, Clear };

struct HeldRow {
    const char* name;
    unsigned long heldProcedure;  // whose replies the device holds
    int overrunMs;                // past the io_timeout each call carried
    Operation operation;
    uint32_t timeoutMs;
    bool replyWaiting;  // a query's reply waits on the device first
};

// Each held reply comes after its call's deadline: the device got at most what was left of it.
const HeldRow kRows[] = {
    {"read held past the deadline", device_read, 100, Operation::Read, kTimeoutMs, false},
    {"reply just after the deadline", device_read, 2, Operation::Read, kTimeoutMs, true},
    {"write not acknowledged", device_write, 100, Operation::Write, kTimeoutMs, false},
    {"clear held", device_clear, 100, Operation::Clear, kTimeoutMs, false},
    // A time-out of 0 asks the device to answer at once; this answer comes well past the slack.
    {"immediate read answered late", device_read, 50, Operation::Read, 0, true},
};

long long Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

class Vxi11Deadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
        ViStatus status;
        std::string why;
        session = Session::Open(instrument.ResourceName(), tdcsim::kUnhurriedMs, status, why);
        ASSERT_TRUE(session) << why;
    }
    void TearDown() override
    {
        session.reset();
        Vxi11Transport::SetPortmapperPortForTesting(0);
    }

    ViStatus Run(Operation operation, const IoDeadline& deadline)
    {
        size_t count = 0;
        uint8_t buffer[256];
        switch (operation) {
        case Operation::Read: return session->Read(buffer, sizeof buffer, count, deadline);
        case Operation::Write: return session->Write("*IDN?\n", count, deadline);
        case Operation::Clear: return session->Clear(deadline);
        }
        return VI_ERROR_INV_PARAMETER;
    }
    // A driver's call after a failure: the device cleared, then "*IDN?" and its answer, all by one
    // deadline.
    ViStatus ClearAndQuery(const IoDeadline& deadline, std::string& answer)
    {
        answer.clear();
        size_t written = 0;
        ViStatus status = session->Clear(deadline);
        if (!VisaFailed(status)) status = session->Write("*IDN?\n", written, deadline);
        if (!VisaFailed(status)) status = session->Read(256, answer, deadline);
        return status;
    }
    tdcsim::Vxi11Instrument instrument{kIdentity};
    std::unique_ptr<Session> session;
};

TEST_F(Vxi11Deadline, EveryCallEndsByItsDeadlineAndNoneTakesAReplyThatCameLater)
{
    for (const HeldRow& row : kRows) {
        SCOPED_TRACE(row.name);
        if (row.replyWaiting) {
            size_t written = 0;
            ASSERT_EQ(session->Write("*IDN?\n", written, DeadlineAfterMs(tdcsim::kUnhurriedMs)), VI_SUCCESS)
                << session->Why();
        }
        const size_t heldBefore = instrument.CallsOf(row.heldProcedure);
        instrument.HoldReplies(row.heldProcedure, row.overrunMs);
        const IoDeadline deadline = DeadlineAfterMs(row.timeoutMs);
        const ViStatus status = Run(row.operation, deadline);
        const auto late = Clock::now() - deadline.When();
        instrument.HoldReplies(row.heldProcedure, -1);
        EXPECT_EQ(status, VI_ERROR_TMO) << session->Why();
        EXPECT_LE(late, Vxi11Transport::kDeadlineSlack + kLoadMargin);
        // The call went: the failure is the device's late reply, not a call left unsent.
        EXPECT_TRUE(instrument.AwaitCalls(row.heldProcedure, heldBefore + 1));

        // Straight after, while the device may still hold the failed call: the next call ends by
        // its own deadline too, and an answer it gets is its own.
        std::string answer;
        const IoDeadline next = DeadlineAfterMs(kTimeoutMs);
        const ViStatus nextStatus = ClearAndQuery(next, answer);
        const auto nextLate = Clock::now() - next.When();
        EXPECT_LE(nextLate, Vxi11Transport::kDeadlineSlack + kLoadMargin);
        if (VisaFailed(nextStatus))
            EXPECT_EQ(nextStatus, VI_ERROR_TMO) << session->Why();
        else
            EXPECT_EQ(answer, kIdentity + "\n");
        RecordProperty(std::string(row.name) + " past deadline ms", std::to_string(Ms(late)));
        std::printf("%s: ended %lld ms past its deadline; the next call %s, %lld ms past its own\n", row.name,
                    Ms(late), VisaFailed(nextStatus) ? "timed out" : "succeeded", Ms(nextLate));
    }

    // Once the device has answered what it held, the link is whole again.
    ASSERT_EQ(session->Clear(DeadlineAfterMs(tdcsim::kUnhurriedMs)), VI_SUCCESS) << session->Why();
    std::string answer;
    EXPECT_EQ(ClearAndQuery(DeadlineAfterMs(tdcsim::kUnhurriedMs), answer), VI_SUCCESS) << session->Why();
    EXPECT_EQ(answer, kIdentity + "\n");
}

}  // namespace
