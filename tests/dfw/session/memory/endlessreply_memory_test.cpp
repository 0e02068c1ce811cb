// The memory an endless reply can cost: the heap this thread holds during a read of a reply that
// never ends stays below the session's maximum response size plus a small constant, counted by
// the program's own heap counter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/taggedinstrument.h"
#include "tests/heapcount.h"

namespace {

constexpr LONGLONG kMaxResponse = LONGLONG{1} << 20;
// Room beside the response for the session's read block and the piece in hand, and for the
// receive buffer a transport grows once to its working size (256 KiB for VXI-11 records).
constexpr long long kSmallConstant = 512 * 1024;

class NoPoll : public IInstrErrorPoller {
public:
    HRESULT PollInstrErrors() override { return S_OK; }
};

class EndlessReplyMemory : public ::testing::TestWithParam<bool> {};

TEST_P(EndlessReplyMemory, StaysBelowTheMaximumResponseSizePlusASmallConstant)
{
    const bool vxi11 = GetParam();
    TaggedInstrument instrument(vxi11);
    const std::string resource = instrument.ResourceName();
    tdcsim::ReplyFaults* faults = &instrument.Replies();
    FakeReporter reporter;
    FakeEnumFormatter enums;
    NoPoll poller;
    CVisaComSession session;
    ASSERT_EQ(session.Initialize(resource, &poller, &reporter, &enums), S_OK);
    ASSERT_EQ(session.SetTimeout(2000), S_OK);
    ASSERT_EQ(session.SetMaxResponseSize(kMaxResponse), S_OK);
    // The transport's first exchange sets up what it keeps for the session's life; the identity is
    // what a stream line comes back in step by.
    std::string first;
    ASSERT_EQ(session.QueryString("*IDN?", first, -2), S_OK);

    for (bool query : {true, false}) {
        SCOPED_TRACE(query ? "QueryString" : "ReadString");
        // Back in step first, so that the fault meets this query and not what brings the line
        // back in step.
        ASSERT_EQ(session.QueryString("TAG? 0", first, -2), S_OK);
        faults->Queue(tdcsim::ReplyFault::Endless);
        HRESULT hr = S_OK;
        const long long peak = PeakHeapDuring([&] {
            std::string reply;
            if (query) {
                hr = session.QueryString("TAG? 1", reply, -2);
            } else {
                hr = session.WriteString(std::string("TAG? 1"), true, -2);
                if (SUCCEEDED(hr)) hr = session.CIoSession::ReadString(reply, -2);
            }
        });
        EXPECT_TRUE(FAILED(hr));
        RecordProperty(query ? "PeakBytesQueryString" : "PeakBytesReadString", std::to_string(peak));
        std::printf("peak heap during an endless %s: %lld bytes (maximum response size %lld)\n",
                    query ? "QueryString" : "ReadString", peak, static_cast<long long>(kMaxResponse));
        EXPECT_GT(peak, kMaxResponse / 2);  // the response was read, up to the maximum
        EXPECT_LT(peak, kMaxResponse + kSmallConstant);
    }
    session.Close();
}

std::string TransportName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vxi11" : "RawSocket"; }
INSTANTIATE_TEST_SUITE_P(, EndlessReplyMemory, ::testing::Values(true, false), TransportName);

}  // namespace
