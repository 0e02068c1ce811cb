/*
 * Controls the output stage of a channel through property pairs: relay, polarity, foldback,
 * protection delay, sensing, output switch and remote inhibit. Booleans cross as VARIANT_BOOL,
 * whose true value is -1, so test against VARIANT_FALSE rather than against 1.
 */
#pragma once
// ITavrolenDCChannelOutput: the channel's output stage.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelOutput : IUnknown {
    virtual HRESULT get_IsolationRelayEnabled(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_IsolationRelayEnabled(VARIANT_BOOL val) = 0;
    virtual HRESULT get_Polarity(TavrolenDCPolarityEnum* val) = 0;
    virtual HRESULT put_Polarity(TavrolenDCPolarityEnum val) = 0;
    virtual HRESULT get_ProtectionFoldbackMode(TavrolenDCFoldbackModeEnum* val) = 0;
    virtual HRESULT put_ProtectionFoldbackMode(TavrolenDCFoldbackModeEnum val) = 0;
    virtual HRESULT get_ProtectionTimeDelay(double* val) = 0;
    virtual HRESULT put_ProtectionTimeDelay(double val) = 0;
    virtual HRESULT get_SenseEnabled(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_SenseEnabled(VARIANT_BOOL val) = 0;
    virtual HRESULT get_OutputEnabled(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_OutputEnabled(VARIANT_BOOL val) = 0;
    // The trip state comes back as text, not as a VARIANT_BOOL, and has no setter here.
    virtual HRESULT get_Tripped(BSTR* val) = 0;
    // One letter separates this text property from the boolean SenseEnabled above; the parameter
    // type tells them apart.
    virtual HRESULT get_SenseEnable(BSTR* val) = 0;
    virtual HRESULT put_SenseEnable(BSTR val) = 0;
    virtual HRESULT get_RemoteInhibit(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_RemoteInhibit(VARIANT_BOOL val) = 0;

protected:
    ~ITavrolenDCChannelOutput() = default;
};
