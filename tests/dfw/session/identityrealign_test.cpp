// The identity's rule alone, fed lines and time as values: which lines pay what is owed, when the
// line is back in step, and that nothing it keeps grows with what came.
#include <gtest/gtest.h>

#include <string>

#include "dfw/session/dfwidentityrealign.h"

namespace {

using std::chrono::milliseconds;
constexpr const char* kIdentity = "Tavrolen Instruments,TVN40-15,SN000001,1.00";
const CIdentityRealign::Duration kQuiet = milliseconds(100);

struct IdentityRealignTest : ::testing::Test {
    IdentityRealignTest() { step.SetIdentity(std::string(kIdentity) + "\r"); }
    CIdentityRealign::TimePoint At(int ms) const { return CIdentityRealign::TimePoint() + milliseconds(ms); }
    CIdentityRealign step;
};

TEST_F(IdentityRealignTest, TheIdentityIsKeptWithoutItsCarriageReturn)
{
    EXPECT_EQ(step.Identity(), kIdentity);
    step.SetIdentity("");
    EXPECT_EQ(step.Identity(), kIdentity) << "an empty line is no identity";
}

// Which lines end with the identity: a CR before the end does not count, a line glued in front
// does, a cut or changed one does not.
TEST_F(IdentityRealignTest, ALineEndsWithTheIdentityWhateverIsGluedInFrontOfIt)
{
    const std::string id = kIdentity;
    const struct {
        std::string line;
        bool ends;
    } cases[] = {
        {id, true},           {id + "\r", true},          {"4407" + id, true}, {"#9100" + id, true},
        {id.substr(1), false}, {id + " ", false},          {id + "\r\r", false}, {"1;1;1", false},
        {"", false},           {id.substr(0, 20), false},
    };
    for (const auto& c : cases) EXPECT_EQ(step.EndsWithIdentity(c.line), c.ends) << c.line;
}

// Out of step, every line up to the probe's identity is dropped, however the bytes are cut, and
// the line is back once none is owed.
TEST_F(IdentityRealignTest, TheProbesIdentityBringsTheLineBackWhateverTheSplit)
{
    const std::string bytes = std::string("late reply\n#9100000000\n1;1;1\n") + kIdentity + "\r\n";
    for (size_t split = 0; split <= bytes.size(); ++split) {
        CIdentityRealign s;
        s.SetIdentity(kIdentity);
        s.LoseStep();
        ASSERT_TRUE(s.WantsProbe());
        s.ProbeSent();
        s.Feed(std::string_view(bytes).substr(0, split), At(1));
        EXPECT_FALSE(s.ComesBack(At(2), kQuiet) && split < bytes.size()) << split;
        s.Feed(std::string_view(bytes).substr(split), At(3));
        EXPECT_TRUE(s.ComesBack(At(4), kQuiet)) << split;
        EXPECT_EQ(s.Owed(), 0u);
    }
}

// A failed "*IDN?" query owes its identity as well as the probe's: one identity is not enough
// until the line stays quiet a whole window after it (the other was lost on the way).
TEST_F(IdentityRealignTest, EveryIdentityOwedIsWaitedForOrGivenUpAfterAQuietWindow)
{
    step.IdentityQueryFailed();
    ASSERT_TRUE(step.WantsProbe());
    step.ProbeSent();
    EXPECT_EQ(step.Owed(), 2u);
    step.Feed(std::string(kIdentity) + "\n", At(10));
    EXPECT_FALSE(step.WantsProbe()) << "an identity came since the probe: wait, send no other";
    EXPECT_FALSE(step.ComesBack(At(50), kQuiet));
    EXPECT_EQ(step.QuietEnds(kQuiet), At(110));
    step.Feed("stray\n", At(60));
    EXPECT_FALSE(step.ComesBack(At(110), kQuiet)) << "bytes came: the window starts again";
    EXPECT_TRUE(step.ComesBack(At(160), kQuiet));
    EXPECT_TRUE(step.InStep());
    EXPECT_TRUE(step.IdentityMayCome()) << "the one given up is still owed";
    step.ReplyLineTaken();
    EXPECT_FALSE(step.IdentityMayCome()) << "a reply comes behind every identity owed before it";
}

// An identity held back past the quiet window and given up comes later still, in front of the
// next probe's: out of step again, it is not taken for that probe's, whose identity comes behind
// the replies sent in between.
TEST_F(IdentityRealignTest, AGivenUpIdentityIsNeverTakenForTheNextProbes)
{
    step.LoseStep();
    step.ProbeSent();
    step.ProbeSent();
    step.Feed(std::string(kIdentity) + "\n", At(10));
    ASSERT_TRUE(step.ComesBack(At(200), kQuiet));
    // A command went out and its reply ran out of time.
    step.LoseStep();
    step.ProbeSent();
    step.Feed(std::string(kIdentity) + "\n", At(300));
    EXPECT_FALSE(step.ComesBack(At(301), kQuiet)) << "that was the identity given up";
    step.Feed("315|0\n", At(302));
    step.Feed(std::string(kIdentity) + "\n", At(303));
    EXPECT_TRUE(step.ComesBack(At(303), kQuiet));
    EXPECT_FALSE(step.IdentityMayCome());
}

// A probe that brought no identity is sent again by the next call, and the count of identities
// owed is all the line keeps of them: when they all come, the line is back.
TEST_F(IdentityRealignTest, ProbesThatWentUnansweredAreCountedAndPaidInOrder)
{
    step.LoseStep();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(step.WantsProbe());
        step.ProbeSent();
        EXPECT_FALSE(step.ComesBack(At(i), kQuiet));
    }
    std::string answers;
    for (int i = 0; i < 1000; ++i) answers += std::string(kIdentity) + "\n";
    step.Feed(answers, At(2000));
    EXPECT_TRUE(step.ComesBack(At(2000), kQuiet));
}

// Out of step with nothing sent yet, no identity comes back by itself: the probe is wanted first.
TEST_F(IdentityRealignTest, OutOfStepTheLineIsNotBackWithoutAnIdentity)
{
    step.LoseStep();
    step.Feed("1\n+1\n", At(1));
    EXPECT_FALSE(step.ComesBack(At(10000), kQuiet));
    EXPECT_TRUE(step.WantsProbe());
}

// A line of megabytes with no terminator keeps no more than the identity's length.
TEST_F(IdentityRealignTest, AnEndlessLineKeepsOnlyItsTail)
{
    step.LoseStep();
    step.ProbeSent();
    const std::string filler(1 << 20, '7');
    for (int i = 0; i < 8; ++i) step.Feed(filler, At(i));
    step.Feed(std::string(kIdentity) + "\n", At(9));
    EXPECT_TRUE(step.ComesBack(At(9), kQuiet));
}

}  // namespace
