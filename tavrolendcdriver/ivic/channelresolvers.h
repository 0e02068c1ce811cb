#pragma once
// The driver's side of the IVI-C binding: the root's interfaces by session, and the channels a
// selector names as pointers to one channel interface, in selector order.
#include <string>
#include <vector>

#include "dfw/ivic/dfwivicdriverbase.h"
#include "dfw/ivic/dfwivicdriverconvert.h"
#include "dfw/ivic/dfwrepcapselector.h"
#include "tavrolendc/itavrolendcchannel.h"
#include "tavrolendc/itavrolendcchannels.h"
#include "tavrolendcdriver/tavrolendcids.h"

// The session's root object asked for I; sessionPath false lets VI_NULL reach a fresh,
// uninitialized object (the identity attributes that need no instrument).
template <class I>
ViStatus GetDriverInterface(ViSession vi, I** pointer, bool sessionPath = true) noexcept
{
    return GetDriverInterface(CLSID_TavrolenDC, vi, pointer, sessionPath);
}

// Resolves the whole selector before any channel is touched: a parse error comes first, then the
// collection's refusal of the first unknown name. Names go to the root's own channel collection,
// which every channel object answers through and which maps names as the class collection does. The root is fetched afresh for every name, so the
// session's lock is never held across the channels. On failure the array keeps what came before.
template <class I>
ViStatus ResolveChannelInterfaces(ViSession vi, ViConstString selector, ViBoolean listMode,
                                  std::vector<CComPtr<I>>* channels)
{
    const auto resolve = [&](const char* name) -> ViStatus {
        CComPtr<ITavrolenDCChannels> outputs;
        ViStatus status = GetDriverInterface(vi, &outputs);
        if (status != VI_SUCCESS) return status;
        CInParam<BSTR> itemName(name);
        CComPtr<ITavrolenDCChannel> output;
        HRESULT hr = outputs->get_Item(itemName.m_val, &output);
        if (SUCCEEDED(hr) && !output) hr = E_POINTER;
        status = ConvertHResultToViStatus(vi, hr);
        if (status != VI_SUCCESS) return status;
        CComPtr<I> channel;
        if (FAILED(output->QueryInterface(IID_OF(I), reinterpret_cast<void**>(&channel))) || !channel)
            return kViStatusGenericFailure;
        channels->push_back(channel);
        return VI_SUCCESS;
    };
    // The usual selector, one channel's name, is its own only identifier.
    if (CRepCapSelector::IsPlainName(selector)) return resolve(selector);
    CRepCapSelector parsed(selector);
    ViInt32 count = 0;
    ViStatus status = parsed.GetIdentifierCount(vi, listMode, &count);
    for (ViInt32 i = 0; status == VI_SUCCESS && i < count; ++i) {
        std::string name;
        status = parsed.GetIdentifier(vi, listMode, i, 0, &name);
        if (status == VI_SUCCESS) status = resolve(name.c_str());
    }
    return status;
}
