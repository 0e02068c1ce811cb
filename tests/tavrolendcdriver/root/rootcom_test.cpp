// The root's channel tree and the channel faces its getters hand out (the interface maps of both
// classes: interfacemaps_test.cpp).
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

TEST_F(RootTest, ASimulatedInitializeBuildsThirtyOneChannelsAndEachInitializeNewOnes)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannels> channels;
    ASSERT_EQ(root->get_Channels(&channels), S_OK);
    LONG count = 0;
    EXPECT_EQ(channels->get_Count(&count), S_OK);
    EXPECT_EQ(count, 31);
    CComPtr<IIviDCPwrOutputs> outputs;
    ASSERT_EQ(QueryAs<IIviDCPwr>(root)->get_Outputs(&outputs), S_OK);
    EXPECT_EQ(outputs->get_Count(&count), S_OK);
    EXPECT_EQ(count, 31);
    for (LONG index : {1, 31}) {
        CComBSTR name;
        EXPECT_EQ(channels->get_Name(index, &name), S_OK);
        EXPECT_EQ(Text(name), "Channel" + std::to_string(index));
    }
    CComBSTR none;
    // Indexes run from 1 to 31, so 32 is the first past the end, and the description quotes the
    // refused value.
    EXPECT_EQ(channels->get_Name(32, &none), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '32' for method 'get_Name', parameter 'Index'.");

    // Held across the Close and the second Initialize below: while this reference lives, the old
    // channel's address cannot be given to a new object, so the last comparison of pointers means
    // what it says.
    CComPtr<IUnknown> first = QueryAs<IUnknown>(Channel(root, 3));
    ASSERT_TRUE(first);
    CComPtr<ITavrolenDCChannel> spaced;
    // Spaces around the name are ignored, and the same channel object comes back.
    EXPECT_EQ(channels->get_Item(CComBSTR(" Channel3 "), &spaced), S_OK);
    EXPECT_EQ(QueryAs<IUnknown>(spaced).p, first.p);
    CComPtr<ITavrolenDCChannel> unknown;
    EXPECT_EQ(channels->get_Item(CComBSTR("Channel32"), &unknown), MessageResult(36));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unknown physical repeated capability selector.");
    spaced.Release();

    ASSERT_EQ(root->Close(), S_OK);
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<IUnknown> second = QueryAs<IUnknown>(Channel(root, 3));
    ASSERT_TRUE(second);
    EXPECT_NE(first.p, second.p);
}

TEST_F(RootTest, CollectionsBeforeInitialize)
{
    CComPtr<IIviDCPwrOutputs> outputs;
    ASSERT_EQ(QueryAs<IIviDCPwr>(root)->get_Outputs(&outputs), S_OK);
    CComPtr<IIviDCPwrOutput> output;
    // Clears any error object left on the thread, so the empty description below shows that the
    // failing call set none.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(outputs->get_Item(CComBSTR("Channel1"), &output), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "");
    CComPtr<ITavrolenDCChannels> channels;
    ASSERT_EQ(root->get_Channels(&channels), S_OK);
    CComPtr<ITavrolenDCChannel> channel;
    // The driver's own collection answers the same situation with a driver message and a
    // description, unlike the IVI collection above.
    EXPECT_EQ(channels->get_Item(CComBSTR("Channel1"), &channel), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
}

TEST_F(RootTest, AChannelsGettersHandOutItsOwnFaces)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    ASSERT_TRUE(channel);
    CComPtr<IUnknown> identity = QueryAs<IUnknown>(channel);
    // ISupportErrorInfo is the first row of the channel's map, so its pointer is the object's
    // IUnknown itself.
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(QueryAs<ISupportErrorInfo>(channel).p));
    CComPtr<ITavrolenDCChannelOutput> output;
    ASSERT_EQ(channel->get_Output(&output), S_OK);
    // The output interface is a face of the channel object, not an object of its own, so its
    // identity is the channel's and a second get returns the same pointer.
    EXPECT_EQ(QueryAs<IUnknown>(output).p, identity.p);
    CComPtr<ITavrolenDCChannelOutput> again;
    ASSERT_EQ(channel->get_Output(&again), S_OK);
    EXPECT_EQ(again.p, output.p);
}

}  // namespace
