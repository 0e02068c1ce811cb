// What the channels an IVI-C session keeps by name cost: a spelling of any length reaches its
// channel, but a long one is not kept, so that calls with long spellings leave no memory behind
// while the session is open. Counted by the program's own heap counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dfw/ivic/dfwivicchannelcache.h"
#include "tests/heapcount.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

// A setting the simulating driver keeps per channel: Channel1's differs from every other's.
constexpr ViAttr kRemoteInhibit = TAVROLENDC_ATTR_OUTPUT_REMOTE_INHIBIT;

// A spelling of Channel1 that is `length` bytes long: a qualifier that starts with `tag` before "!!".
std::string SpellingOfChannel1(size_t length, const std::string& tag)
{
    const std::string name = "!!Channel1";
    return tag + std::string(length - tag.size() - name.size(), 'q') + name;
}

class KeptChannelMemory : public ivictesting::SimulatingSessionTest {
protected:
    void SetUp() override
    {
        ivictesting::SimulatingSessionTest::SetUp();
        ASSERT_EQ(TavrolenDC_SetAttributeViBoolean(vi, "Channel1", kRemoteInhibit, VI_FALSE), VI_SUCCESS);
        ViBoolean other = VI_FALSE;
        ASSERT_EQ(TavrolenDC_GetAttributeViBoolean(vi, "Channel2", kRemoteInhibit, &other), VI_SUCCESS);
        ASSERT_EQ(other, VI_TRUE);
    }

    // True when `name` reached Channel1: the call succeeded with Channel1's setting.
    bool ReachesChannel1(const std::string& name)
    {
        ViBoolean inhibit = VI_TRUE;
        return TavrolenDC_GetAttributeViBoolean(vi, name.c_str(), kRemoteInhibit, &inhibit) == VI_SUCCESS &&
               inhibit == VI_FALSE;
    }
};

TEST_F(KeptChannelMemory, SpellingsUpToTheBoundAreKeptLongerOnesAnsweredAlike)
{
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{256, 1}, {257, 0}, {size_t{256} << 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name = SpellingOfChannel1(c.length, "Output");
        for (int call = 0; call < 2; ++call) {
            const size_t before = ivic_channel_cache::CountKept(vi);
            EXPECT_TRUE(ReachesChannel1(name)) << ivictesting::LastError(vi);
            EXPECT_EQ(ivic_channel_cache::CountKept(vi) - before, call == 0 ? c.kept : 0);
        }
    }
}

TEST_F(KeptChannelMemory, CallsWithLongSpellingsLeaveNoMemoryBehind)
{
    // Each spelling holds 64 KiB: kept, the 64 of them would hold 4 MiB until the session closes.
    constexpr size_t kLength = size_t{64} << 10;
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back(SpellingOfChannel1(kLength, "Output" + std::to_string(i)));
    // The session's first look-ups make what every later one uses.
    ASSERT_TRUE(ReachesChannel1(names[0]));
    size_t answered = 0;
    const long long held = HeapHeldAfter([&] {
        for (const std::string& name : names) answered += ReachesChannel1(name) ? 1 : 0;
    });
    std::printf("%zu calls with %zu-byte spellings: %lld bytes held after them\n", names.size(), kLength, held);
    EXPECT_EQ(answered, names.size());
    EXPECT_LT(held, static_cast<long long>(kLength));
}

}  // namespace
