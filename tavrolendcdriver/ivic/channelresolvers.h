#pragma once
// The driver's side of the IVI-C binding: the root's interfaces by session, and the channels a
// selector names as pointers to one channel interface, in selector order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dfw/core/dfwdriver.h"
#include "dfw/ivic/dfwivicchannelcache.h"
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
// which every channel object answers through and which maps names as the class collection does.
// The root is fetched afresh for every name, so the session's lock is never held across the
// channels. A channel found once is kept for the session (dfwivicchannelcache.h) and taken from
// there, under the session's lock, while nothing a caller can see depends on the collection being
// asked again. On failure the array keeps what came before.
// The channels of one call in selector order: the first in place, since a call usually names
// one, the others in a vector.
template <class I>
class CChannelList {
public:
    void push_back(CComPtr<I> channel)
    {
        if (m_count == 0) m_first = std::move(channel);
        else m_more.push_back(std::move(channel));
        ++m_count;
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    I* operator[](size_t index) const { return index == 0 ? m_first.p : m_more[index - 1].p; }

private:
    CComPtr<I> m_first;
    std::vector<CComPtr<I>> m_more;
    size_t m_count = 0;
};

template <class I, class List>
ViStatus ResolveChannelInterfacesInto(ViSession vi, ViConstString selector, ViBoolean listMode, List* channels)
{
    // A name ends where its text does: a plain selector, or a name spelled out of a parsed one.
    const auto resolve = [&](std::string_view name) -> ViStatus {
        if (IUnknown* kept = FindKeptChannel(vi, name, IID_OF(I))) {
            CComPtr<I> channel;
            channel.Attach(static_cast<I*>(kept));  // the reference taken for this call
            channels->push_back(std::move(channel));
            return VI_SUCCESS;
        }
        CComPtr<ITavrolenDCChannels> outputs;
        ViStatus status = GetDriverInterface(vi, &outputs);
        if (status != VI_SUCCESS) return status;
        // Read before the collection is asked: a Close or Initialize in between changes it.
        const CDriver* driver = dynamic_cast<const CDriver*>(outputs.p);
        const uint64_t generation = driver ? driver->GetChannelGeneration() : 0;
        CInParam<BSTR> itemName(name.data());
        CComPtr<ITavrolenDCChannel> output;
        HRESULT hr = outputs->get_Item(itemName.m_val, &output);
        if (SUCCEEDED(hr) && !output) hr = E_POINTER;
        status = ConvertHResultToViStatus(vi, hr);
        if (status != VI_SUCCESS) return status;
        CComPtr<I> channel;
        if (FAILED(output->QueryInterface(IID_OF(I), reinterpret_cast<void**>(&channel))) || !channel)
            return kViStatusGenericFailure;
        ivic_channel_cache::Keep(vi, name, IID_OF(I), channel, outputs, driver, generation);
        channels->push_back(channel);
        return VI_SUCCESS;
    };
    // The usual selector, one channel's name, is its own only identifier.
    if (const size_t length = CRepCapSelector::PlainNameLength(selector))
        return resolve(std::string_view(selector, length));
    CRepCapSelector parsed(selector);
    ViInt32 count = 0;
    ViStatus status = parsed.GetIdentifierCount(vi, listMode, &count);
    for (ViInt32 i = 0; status == VI_SUCCESS && i < count; ++i) {
        std::string name;
        status = parsed.GetIdentifier(vi, listMode, i, 0, &name);
        if (status == VI_SUCCESS) status = resolve(name);
    }
    return status;
}

template <class I>
ViStatus ResolveChannelInterfaces(ViSession vi, ViConstString selector, ViBoolean listMode,
                                  std::vector<CComPtr<I>>* channels)
{
    return ResolveChannelInterfacesInto<I>(vi, selector, listMode, channels);
}
