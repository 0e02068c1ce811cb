// The root's hand-written members: device clear and the two channel collections.
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

HRESULT TavrolenDC::ITavrolenDC_Clear()
{
    // A simulated session succeeds here without reaching CNode::Clear, so no device clear is
    // attempted.
    if (GetSimulate()) return S_OK;
    return CNode::Clear();
}

HRESULT TavrolenDC::ITavrolenDCChannels_get_Count(LONG* val)
{
    return GetRepCapCollectionCount<TavrolenDCOutputChannel>(val);
}

HRESULT TavrolenDC::ITavrolenDCChannels_get_Item(BSTR Name, ITavrolenDCChannel** val)
{
    // The type of val selects the interface handed out: ITavrolenDCChannel here, IIviDCPwrOutput
    // in the other collection. Both look the name up among the same TavrolenDCOutputChannel
    // objects.
    return GetRepCapCollectionItem<TavrolenDCOutputChannel>(Name, val);
}

HRESULT TavrolenDC::ITavrolenDCChannels_get_Name(LONG Index, BSTR* val)
{
    return GetRepCapCollectionName<TavrolenDCOutputChannel>(Index, val);
}

HRESULT TavrolenDC::IIviDCPwrOutputs_get_Item(BSTR OutputName, IIviDCPwrOutput** val)
{
    return GetRepCapCollectionItem<TavrolenDCOutputChannel>(OutputName, val);
}

// Same source as ITavrolenDCChannels_get_Count, so the two collections agree on their size.
HRESULT TavrolenDC::IIviDCPwrOutputs_get_Count(LONG* val) { return GetRepCapCollectionCount<TavrolenDCOutputChannel>(val); }

HRESULT TavrolenDC::IIviDCPwrOutputs_get_Name(LONG Index, BSTR* val)
{
    return GetRepCapCollectionName<TavrolenDCOutputChannel>(Index, val);
}
