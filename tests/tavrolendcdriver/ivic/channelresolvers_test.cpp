/*
 * Tests how a selector text becomes a list of channel interfaces, and which status a bad selector
 * gives. Each test runs on a simulated session that the fixture opens and closes. Resolve calls
 * the resolver and turns the interfaces it returns into channel numbers, by matching each against
 * the driver's own collection, so an expectation is a short text such as "1,3" that shows both
 * choice and order.
 */
#include "tavrolendcdriver/ivic/channelresolvers.h"

#include <gtest/gtest.h>

#include <string>

#include "TavrolenDC.h"
#include "tavrolendc/itavrolendcchannel.h"
#include "tavrolendc/itavrolendcchannels.h"
#include "platform/win32/clocktesting.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace {

class Resolvers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ivictesting::RegisterRootClass();
        ASSERT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE,
                                             "Simulate=1, DriverSetup=Model=BKF40-15", &vi),
                  VI_SUCCESS);
    }
    void TearDown() override { TavrolenDC_close(vi); }

    // The 1-based numbers of the channels that the selector resolves to, as "1,3".
    std::string Resolve(const char* selector, bool listMode, ViStatus* status)
    {
        std::vector<CComPtr<ITavrolenDCChannel>> channels;
        *status = ResolveChannelInterfaces(vi, selector, listMode ? VI_TRUE : VI_FALSE, &channels);
        std::string numbers;
        for (auto& channel : channels) {
            CComPtr<IUnknown> identity;
            // COM promises one fixed pointer per object only for IUnknown, so both sides of the
            // comparison are asked for it; pointers to other interfaces of the same object may
            // differ.
            channel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            numbers += (numbers.empty() ? "" : ",") + NumberOf(identity);
        }
        return numbers;
    }
    // Tries Channel1 to Channel31 and skips names the collection refuses. A channel that matches
    // none of them gives "?", which no expectation contains.
    std::string NumberOf(IUnknown* identity)
    {
        CComPtr<ITavrolenDCChannels> outputs;
        EXPECT_EQ(GetDriverInterface(vi, &outputs), VI_SUCCESS);
        for (int n = 1; n <= 31; ++n) {
            CComPtr<ITavrolenDCChannel> output;
            CInParam<BSTR> name(("Channel" + std::to_string(n)).c_str());
            if (FAILED(outputs->get_Item(name.m_val, &output))) continue;
            CComPtr<IUnknown> other;
            output->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
            if (other.p == identity) return std::to_string(n);
        }
        return "?";
    }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    ViSession vi = VI_NULL;
};

}  // namespace

TEST_F(Resolvers, SelectorsReachTheNamedChannelsInOrder)
{
    struct Case {
        const char* selector;
        bool listMode;
        ViStatus status;
        const char* channels;
    };
    // A comma list resolves in either mode, but a range only in list mode. A range that runs
    // downwards has a status of its own, the text after a colon does not change the channel
    // chosen, and blanks alone succeed with no channel.
    const Case cases[] = {
        {"Channel1", true, 0, "1"},
        {"Channel1,Channel3", true, 0, "1,3"},
        {"Channel1,Channel3", false, 0, "1,3"},
        {"Channel3-Channel1", true, static_cast<ViStatus>(0xBFFA0064), ""},
        {"Channel1-Channel3", true, 0, "1,2,3"},
        {"Channel1-Channel3", false, static_cast<ViStatus>(0xBFFA0066), ""},
        {"Channel2:X,Channel5:Y", true, 0, "2,5"},
        {"   ", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // Neither success nor an expected refusal, so a status that was never set shows up.
        ViStatus status = -1;
        EXPECT_EQ(Resolve(c.selector, c.listMode, &status), c.channels);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(Resolvers, AnUnknownNameIsTheCollectionsRefusalAfterTheNamesBeforeIt)
{
    ViStatus status = 0;
    // Names are looked up from left to right: Channel2 is already in the list when Output9 fails,
    // and Channel3 is never reached.
    EXPECT_EQ(Resolve("Channel2,Output9,Channel3", true, &status), "2");
    EXPECT_LT(status, 0);
    EXPECT_NE(status, static_cast<ViStatus>(0x80000000));
    char text[512] = "";
    ViStatus code = 0;
    // The status returned and the error kept by the session must agree.
    ASSERT_EQ(TavrolenDC_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
    EXPECT_EQ(code, status);
    EXPECT_EQ(std::string(text).rfind("TavrolenDC: ", 0), 0u) << text;
    // The empty name stands for the only channel, and this driver has more than one.
    EXPECT_EQ(Resolve("", true, &status), "");
    EXPECT_LT(status, 0);
    // A closed session is refused before any name is asked for.
    ViSession closed = vi;
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    EXPECT_EQ(Resolve("Channel1", true, &status), "");
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA1190));
    // Gives TearDown an open session to close again. The new handle must differ from the closed
    // one, or a stale handle would reach the new session.
    ASSERT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE, "Simulate=1", &vi), VI_SUCCESS);
    EXPECT_NE(vi, closed);
}
