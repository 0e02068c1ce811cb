// The root's two network queries that split one reply into a setpoint and an actual address.
#include "dfw/core/dfwinouttext.h"
#include "tavrolendcdriver/root/tavrolendc.h"

HRESULT TavrolenDC::QueryAddressPair(BSTR* setpoint, BSTR* actual)
{
    if (GetSimulate()) {
        HRESULT hr = ReplaceInOutText(setpoint, kNotAvailableWhileSimulating);
        return FAILED(hr) ? hr : ReplaceInOutText(actual, kNotAvailableWhileSimulating);
    }
    return QueryCommand(kIoKeepTimeout, setpoint, actual);
}

HRESULT TavrolenDC::ITavrolenDCSystemNet_QueryNetIP(BSTR* SetpointIPAddress, BSTR* ActualIPAddress)
{
    return QueryAddressPair(SetpointIPAddress, ActualIPAddress);
}

HRESULT TavrolenDC::ITavrolenDCSystemNet_QueryNetMask(BSTR* SetpointMaskAddress, BSTR* ActualMaskAddress)
{
    return QueryAddressPair(SetpointMaskAddress, ActualMaskAddress);
}
