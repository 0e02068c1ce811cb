/*
 * Checks the per-object stacks of commands and response formats, and the references a node holds
 * on its root and parent. A CCommandScope pushes on entry and pops on exit, so nested calls on one
 * node find the outer command again.
 */
#include <gtest/gtest.h>

#include "tests/dfw/core/assertrecorder.h"
#include "tests/dfw/core/testnode.h"

namespace {

TEST(NodeStacks, EmptyStacksReadAsTheSharedEmptyString)
{
    CTestDriverNode node;
    // Addresses are compared, not contents: an empty stack returns a reference to the shared
    // string, not to a temporary.
    EXPECT_EQ(&node.GetCurrentCommand(), &g_strEmpty);
    EXPECT_EQ(&node.GetCurrentResponse(), &g_strEmpty);
    EXPECT_TRUE(g_strEmpty.empty());
}

TEST(NodeStacks, NestedCallOnOneObjectLeavesTheOuterCommandOnTop)
{
    CTestDriverNode node;
    {
        CCommandScope outer(node, "OUTP1:POL?", "%{TavrolenDCPolarityEnum}s");
        EXPECT_EQ(node.GetCurrentCommand(), "OUTP1:POL?");
        {
            CCommandScope inner(node, "SOUR1:VOLT 5", nullptr);
            EXPECT_EQ(node.GetCurrentCommand(), "SOUR1:VOLT 5");
            // A command without a response format leaves the caller's format in place.
            EXPECT_EQ(node.GetCurrentResponse(), "%{TavrolenDCPolarityEnum}s");
        }
        // The inner scope pushed no format, so it must not pop one either; otherwise the outer
        // format would be lost here.
        EXPECT_EQ(node.GetCurrentCommand(), "OUTP1:POL?");
        EXPECT_EQ(node.GetCurrentResponse(), "%{TavrolenDCPolarityEnum}s");
    }
    EXPECT_EQ(&node.GetCurrentCommand(), &g_strEmpty);
    EXPECT_EQ(&node.GetCurrentResponse(), &g_strEmpty);
}

TEST(NodeStacks, PopMovesTheTopOutAndAnEmptyPopIsAFault)
{
    AssertRecorder asserts;
    CTestDriverNode node;
    node.PushCommand("A");
    node.PushCommand("B");
    std::string popped;
    node.PopCommand(popped);
    EXPECT_EQ(popped, "B");
    node.PopCommand(popped);
    EXPECT_EQ(popped, "A");
    EXPECT_TRUE(asserts.Conditions().empty());

    // popped still holds "A", so the empty result shows that a pop from an empty stack clears the
    // caller's string besides raising the assertion.
    node.PopCommand(popped);
    EXPECT_EQ(popped, "");
    node.PopResponse(popped);
    EXPECT_EQ(popped, "");
    EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"!m_rgCommands.IsEmpty()", "!m_rgResponses.IsEmpty()"}));
}

TEST(NodeTree, RootAndParentReferences)
{
    CTestDriverNode root;
    CTestDriverNode child;
    root.SetRoot(&root);
    EXPECT_TRUE(root.IsRoot());
    // The count is 1 from construction on; a reference to itself would keep the root from ever
    // reaching zero.
    EXPECT_EQ(root.References(), 1u);  // its own root takes no reference

    child.SetRoot(&root);
    child.SetParent(&root);
    EXPECT_FALSE(child.IsRoot());
    // One reference as root and one as parent on top of the initial one: 1 + 2 = 3.
    EXPECT_EQ(root.References(), 3u);
    child.SetRoot(&root);  // unchanged: no further reference
    EXPECT_EQ(root.References(), 3u);

    // Gives back both references and clears both pointers.
    child.FinalRelease();
    EXPECT_EQ(root.References(), 1u);
    EXPECT_EQ(child.GetRoot(), nullptr);
    EXPECT_EQ(child.GetParent(), nullptr);
}

}  // namespace
