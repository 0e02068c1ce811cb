/*
 * Tests how a method identity derives its id from interface and member name, and how the
 * call-context stack follows nested calls. The stack tests cover scoped push and pop, misuse of an
 * empty stack, and two threads that share one stack under one lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dfw/core/dfwcallcontext.h"
#include "platform/atl/comobject.h"
#include "tests/dfw/core/assertrecorder.h"

namespace {

const IID kIid = GuidFromString("{EEA2B37C-3965-4A9F-BC3A-AD183BD9F182}");

TEST(MethodIdentity, IdsFromMemberNames)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* id;
    };
    // One lower-case get_ or put_ prefix is dropped, and only one: get_put_X gives put_X. Other
    // spellings such as Get_ stay whole, and a bare get_ leaves an empty name after the dot.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "get_Polarity", "ITavrolenDCChannelOutput.Polarity"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "ITavrolenDCChannelOutput.Polarity"},
        {"IIviDCPwrTrigger", "Abort", "IIviDCPwrTrigger.Abort"},
        {"ITavrolenDCSystem", "Get_Session", "ITavrolenDCSystem.Get_Session"},
        {"ITavrolenDCSystem", "PUT_Session", "ITavrolenDCSystem.PUT_Session"},
        {"ITavrolenDCSystem", "get_", "ITavrolenDCSystem."},
        {"ITavrolenDCSystem", "get", "ITavrolenDCSystem.get"},
        {"ITavrolenDCSystem", "get_put_X", "ITavrolenDCSystem.put_X"},
        {"ITavrolenDCSystem", "getter", "ITavrolenDCSystem.getter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const CMethodIdentity identity(kIid, c.interfaceName, c.member);
        EXPECT_EQ(identity.GetMethodId(), c.id);
        // The member name keeps its prefix; only the id loses it.
        EXPECT_EQ(identity.m_strMemberName, c.member);
        EXPECT_EQ(identity.m_strInterfaceName, c.interfaceName);
        EXPECT_EQ(identity.m_iid, kIid);
    }
}

TEST(CallContextStack, ScopesNestAndUnwind)
{
    CCallContextStack stack;
    const CMethodIdentity outer(kIid, "IA", "Outer");
    const CMethodIdentity inner(GUID_NULL, "IB", "get_Inner");
    {
        CCallContextScope a(&stack, outer);
        // Compares addresses: the stack hands back the very identity that was pushed, so an
        // identity must outlive its scope.
        EXPECT_EQ(stack.Top(), &outer);
        {
            CCallContextScope b(&stack, inner);
            EXPECT_EQ(stack.Top(), &inner);
        }
        EXPECT_EQ(stack.Top(), &outer);
    }
    EXPECT_TRUE(stack.IsEmpty());
    // A detached node has no stack: the scope does nothing.
    CCallContextScope detached(nullptr, outer);
}

TEST(CallContextStack, EmptyStackNamesTheFaultAndGoesOn)
{
    // Must exist before the two faulty calls below, or their assertions would go to the former
    // hook.
    AssertRecorder asserts;
    CCallContextStack stack;
    EXPECT_EQ(stack.Top(), nullptr);
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
    const auto conditions = asserts.Conditions();
    // Two assertions, one from Top and one from Pop; IsEmpty raises none. ASSERT stops here on a
    // mismatch, because the next lines index the vector.
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0], "Call-context stack is empty on read.");
    EXPECT_EQ(conditions[1], "Call-context stack is empty on pop.");
}

TEST(CallContextStack, CallsOnTwoObjectsOfOneDriverSeeTheirOwnMethod)
{
    // Both objects take the driver's one lock for the whole call, as every traced body does.
    RecursiveLock driverLock;
    CCallContextStack stack;
    const CMethodIdentity rootMethod(kIid, "ITavrolenDCSystem", "get_Session");
    const CMethodIdentity channelMethod(kIid, "ITavrolenDCChannelOutput", "put_Polarity");
    const CMethodIdentity nested(kIid, "ITavrolenDCChannelSource", "get_Mode");
    // Counts mismatches from both threads; the verdict comes after the joins.
    std::atomic<int> wrongTop{0};
    auto calls = [&](const CMethodIdentity& method) {
        for (int i = 0; i < 2000; ++i) {
            // The lock comes before the scope, so the scope is destroyed first and its pop still
            // happens under the lock. In the other order the other thread could push in between.
            ObjectLock lock(&driverLock);
            CCallContextScope scope(&stack, method);
            if (stack.Top() != &method) ++wrongTop;
            {
                // The same thread takes the lock a second time, as a nested call would, which is
                // why it has to be recursive.
                ObjectLock again(&driverLock);
                CCallContextScope inner(&stack, nested);
                if (stack.Top() != &nested) ++wrongTop;
            }
            if (stack.Top() != &method) ++wrongTop;
        }
    };
    // std::cref passes the original identity, where std::thread would otherwise copy it.
    std::thread root(calls, std::cref(rootMethod));
    std::thread channel(calls, std::cref(channelMethod));
    root.join();
    channel.join();
    EXPECT_EQ(wrongTop.load(), 0);
    EXPECT_TRUE(stack.IsEmpty());
}

}  // namespace
