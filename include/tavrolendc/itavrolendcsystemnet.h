/*
 * Reads and writes network settings in two styles: Query and Configure methods, and get and put
 * properties for many of the same settings. Returned strings belong to the caller, who frees them
 * with SysFreeString.
 */
#pragma once
// ITavrolenDCSystemNet: the instrument's network settings. Addresses, names and the LED setting
// cross as text and reach the instrument unchanged.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCSystemNet : IUnknown {
    // The strings of the four address queries are in-out.
    virtual HRESULT QueryNetIP(BSTR* SetpointIPAddress, BSTR* ActualIPAddress) = 0;
    // Both strings must be null or valid BSTRs on entry, because an in-out argument may be freed
    // and replaced. The gateway and DNS queries below give the actual address only.
    virtual HRESULT QueryNetMask(BSTR* SetpointMaskAddress, BSTR* ActualMaskAddress) = 0;
    virtual HRESULT QueryNetGate(BSTR* ActualGateAddress) = 0;
    virtual HRESULT QueryNetDNS(BSTR* ActualDNSAddress) = 0;
    virtual HRESULT ConfigureNetDNS(BSTR ConfigDNSAddress) = 0;
    virtual HRESULT ConfigureNetGate(BSTR ConfigGateAddress) = 0;
    virtual HRESULT ConfigureNetIP(BSTR ConfigIPAddress) = 0;
    virtual HRESULT ConfigureNetMask(BSTR ConfigMaskAddress) = 0;
    // The LED is set by text but read back as a VARIANT_BOOL, so the value read cannot be passed
    // back in.
    virtual HRESULT ConfigureNetLANLED(BSTR Blink) = 0;
    virtual HRESULT QueryNetLANLED(VARIANT_BOOL* val) = 0;
    // SHORT is signed, so ports above 32767 appear negative: 40000 has the same 16 bits as -25536.
    // Convert through an unsigned 16-bit type to get the port number.
    virtual HRESULT get_NetPort(SHORT* val) = 0;
    virtual HRESULT put_NetPort(SHORT val) = 0;
    virtual HRESULT get_NetAutoIP(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_NetAutoIP(VARIANT_BOOL val) = 0;
    virtual HRESULT get_NetMask(BSTR* val) = 0;
    virtual HRESULT put_NetMask(BSTR val) = 0;
    virtual HRESULT get_NetIP(BSTR* val) = 0;
    virtual HRESULT put_NetIP(BSTR val) = 0;
    virtual HRESULT get_NetGate(BSTR* val) = 0;
    virtual HRESULT put_NetGate(BSTR val) = 0;
    virtual HRESULT get_NetDNS(BSTR* val) = 0;
    virtual HRESULT put_NetDNS(BSTR val) = 0;
    virtual HRESULT get_NetHost(BSTR* val) = 0;
    virtual HRESULT put_NetHost(BSTR val) = 0;
    virtual HRESULT get_NetDescription(BSTR* val) = 0;
    virtual HRESULT put_NetDescription(BSTR val) = 0;
    virtual HRESULT get_NetDHCPMode(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_NetDHCPMode(VARIANT_BOOL val) = 0;
    // Read-only, unlike the other address properties.
    virtual HRESULT get_NetMAC(BSTR* val) = 0;
    virtual HRESULT get_NetTerminator(LONG* val) = 0;
    virtual HRESULT put_NetTerminator(LONG val) = 0;

protected:
    ~ITavrolenDCSystemNet() = default;
};
