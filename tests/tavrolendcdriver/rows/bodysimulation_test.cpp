// A row whose body answers while simulating: the answer comes before any command is formatted or
// pushed, and the implementation is not reached; against an instrument the row runs as usual.
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

struct Reached {
    static inline int calls = 0;
    static inline std::string command;
};

HRESULT RecordCall(CTracedObject& object, LONG* out)
{
    ++Reached::calls;
    Reached::command = object.GetTracedNode().GetCurrentCommand();
    *out = 99;
    return S_OK;
}

TEST_F(RootTest, TheBodyAnswersASimulatedGetterBeforeAnyCommand)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    auto& object = *static_cast<TavrolenDCOutputChannel*>(channel.p);
    static const CMemberIdentity identity(IID_OF(ITavrolenDCChannelSource), "ITavrolenDCChannelSource",
                                          "get_TestMaximum", "(val)");
    // An enumeration name no converter knows: formatting it would fail the call.
    static constexpr MemberRow kAnswered = HandWritten("TEST%d:MAX? %{NoSuchEnum}s", "%d").SimByBody(7).Channel();
    static constexpr MemberRow kFormatted = HandWritten("TEST%d:MAX?", "%d").Channel();
    LONG value = 5;
    EXPECT_EQ(RunTracedCall(object, identity, kAnswered, &RecordCall, &value), S_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(Reached::calls, 0);
    // The same row without the option reaches the implementation with its command on top.
    EXPECT_EQ(RunTracedCall(object, identity, kFormatted, &RecordCall, &value), S_OK);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(Reached::calls, 1);
    EXPECT_EQ(Reached::command, "TEST2:MAX?");
    // A null output is refused before the body answers.
    EXPECT_EQ(RunTracedCall(object, identity, kAnswered, &RecordCall, static_cast<LONG*>(nullptr)), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'get_TestMaximum', parameter 'val'.");
    EXPECT_EQ(object.GetCurrentCommand(), "");
}

}  // namespace
