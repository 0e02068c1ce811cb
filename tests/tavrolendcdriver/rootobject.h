#pragma once
// The driver's root object as a client holds it, and the few steps every test of the root and the
// channels takes: create it, initialize it, reach a channel interface, read the error object.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/win32/clocktesting.h"
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/resources/messagetable.h"
#include "tavrolendcdriver/root/tavrolendc.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/errordescription.h"
#include "tests/tavrolendcdriver/rootprogid.h"

namespace roottesting {

inline CComPtr<ITavrolenDC> CreateRoot()
{
    RegisterRootProgId();
    CComObject<TavrolenDC>* object = nullptr;
    CComPtr<ITavrolenDC> root;
    if (SUCCEEDED(CComObject<TavrolenDC>::CreateInstance(&object)))
        object->QueryInterface(IID_OF(ITavrolenDC), reinterpret_cast<void**>(&root));
    return root;
}

inline HRESULT Initialize(IIviDriver* root, std::string_view resource, std::string_view options, bool idQuery = false,
                          bool reset = false)
{
    CComBSTR name(resource);
    CComBSTR optionString(options);
    return root->Initialize(name, idQuery ? VARIANT_TRUE : VARIANT_FALSE, reset ? VARIANT_TRUE : VARIANT_FALSE,
                            optionString);
}

template <class I>
CComPtr<I> QueryAs(IUnknown* object)
{
    CComPtr<I> result;
    if (object != nullptr) object->QueryInterface(IID_OF(I), reinterpret_cast<void**>(&result));
    return result;
}

// The channel of that 1-based number through the driver's collection, asked for interface I.
template <class I = ITavrolenDCChannel>
CComPtr<I> Channel(ITavrolenDC* root, int number)
{
    CComPtr<ITavrolenDCChannels> channels;
    CComPtr<ITavrolenDCChannel> channel;
    if (FAILED(root->get_Channels(&channels)) || !channels) return {};
    CComBSTR name(("Channel" + std::to_string(number)).c_str());
    if (FAILED(channels->get_Item(name, &channel))) return {};
    return QueryAs<I>(channel);
}

inline std::string Text(BSTR text) { return NarrowFromBstr(text); }

// A root a test creates; closed (if the test left it initialized) and released at the end. The
// clock is fake, so post-write pauses are counted instead of waited.
class RootTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (root) {
            VARIANT_BOOL initialized = VARIANT_FALSE;
            if (SUCCEEDED(root->get_Initialized(&initialized)) && initialized) root->Close();
        }
        root.Release();
    }
    uint64_t Slept() { return clock.clock().SleptMilliseconds(); }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
};

}  // namespace roottesting
