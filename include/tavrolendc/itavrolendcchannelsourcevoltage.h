/*
 * Sets and reads the voltage side of a source: immediate and triggered amplitudes, ramps, limit
 * and programming source, plus the level, enable and trip state of the protection. Code written
 * for the current side cannot be reused by casting, because the slots differ.
 */
#pragma once
// ITavrolenDCChannelSourceVoltage: the voltage side of the channel's source, with over-voltage
// protection.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelSourceVoltage : IUnknown {
    virtual HRESULT ClearTriggerMode() = 0;
    virtual HRESULT RampAbort() = 0;
    virtual HRESULT QueryRamp(LONG* val) = 0;
    // Same signature on all three ramp methods, so the compiler cannot catch a reordering.
    virtual HRESULT ConfigureRamp(double Amplitude, double Time) = 0;
    virtual HRESULT ConfigureRampHTriggered(double Amplitude, double Time) = 0;
    virtual HRESULT ConfigureRampTriggered(double Amplitude, double Time) = 0;
    // Returns a LONG, while the ProtectionEnabled property at the end uses VARIANT_BOOL, where
    // true is -1; do not compare the two results directly.
    virtual HRESULT ProtectionEnabledQuery(LONG* val) = 0;
    virtual HRESULT get_Amplitude(double* val) = 0;
    virtual HRESULT put_Amplitude(double val) = 0;
    virtual HRESULT get_TriggeredAmplitude(double* val) = 0;
    virtual HRESULT put_TriggeredAmplitude(double val) = 0;
    virtual HRESULT get_Limit(double* val) = 0;
    virtual HRESULT put_Limit(double val) = 0;
    virtual HRESULT get_ProtectionLevel(double* val) = 0;
    virtual HRESULT put_ProtectionLevel(double val) = 0;
    virtual HRESULT get_ProgramFSC(double* val) = 0;
    virtual HRESULT put_ProgramFSC(double val) = 0;
    virtual HRESULT get_ProgramFSCR(double* val) = 0;
    virtual HRESULT put_ProgramFSCR(double val) = 0;
    // This pair stands before ProgramMode, whereas the matching IMON pair ends the current
    // interface.
    virtual HRESULT get_ProgramVMON_FSC(LONG* val) = 0;
    virtual HRESULT put_ProgramVMON_FSC(LONG val) = 0;
    virtual HRESULT get_ProgramMode(BSTR* val) = 0;
    virtual HRESULT put_ProgramMode(BSTR val) = 0;
    virtual HRESULT get_ConfigureRampQuery(BSTR* val) = 0;
    virtual HRESULT get_ConfigureRampHTriggeredQuery(BSTR* val) = 0;
    virtual HRESULT get_ConfigureRampTriggeredQuery(BSTR* val) = 0;
    virtual HRESULT get_ProgramSource(BSTR* val) = 0;
    virtual HRESULT put_ProgramSource(BSTR val) = 0;
    // Text, like Tripped on the output interface, so it cannot be tested as a boolean.
    virtual HRESULT get_ProtectionTripped(BSTR* val) = 0;
    virtual HRESULT get_ProtectionEnabled(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_ProtectionEnabled(VARIANT_BOOL val) = 0;

protected:
    ~ITavrolenDCChannelSourceVoltage() = default;
};
