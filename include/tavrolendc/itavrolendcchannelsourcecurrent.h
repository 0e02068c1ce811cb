/*
 * Sets and reads the current side of a source: immediate and triggered amplitudes, ramps, limit
 * and programming source. The Configure methods send ramp settings, and read-only properties
 * return them as text.
 */
#pragma once
// ITavrolenDCChannelSourceCurrent: the current side of the channel's source. Its order is its own
// and differs from the voltage side's.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelSourceCurrent : IUnknown {
    virtual HRESULT ClearTriggerMode() = 0;
    virtual HRESULT RampAbort() = 0;
    virtual HRESULT QueryRamp(LONG* val) = 0;
    // The voltage interface has no counterpart to this method, so the slots of the two interfaces
    // part from here on.
    virtual HRESULT RegulationMode(LONG* val) = 0;
    // The three ramp methods share one signature, so swapping their order would still compile but
    // make existing callers start the wrong kind of ramp. The voltage side lists the plain ramp
    // first.
    virtual HRESULT ConfigureRampHTriggered(double Amplitude, double Time) = 0;
    virtual HRESULT ConfigureRampTriggered(double Amplitude, double Time) = 0;
    virtual HRESULT ConfigureRamp(double Amplitude, double Time) = 0;
    virtual HRESULT get_Amplitude(double* val) = 0;
    virtual HRESULT put_Amplitude(double val) = 0;
    virtual HRESULT get_TriggeredAmplitude(double* val) = 0;
    virtual HRESULT put_TriggeredAmplitude(double val) = 0;
    virtual HRESULT get_Limit(double* val) = 0;
    virtual HRESULT put_Limit(double val) = 0;
    virtual HRESULT get_ProgramMode(BSTR* val) = 0;
    virtual HRESULT put_ProgramMode(BSTR val) = 0;
    virtual HRESULT get_ProgramFSC(double* val) = 0;
    virtual HRESULT put_ProgramFSC(double val) = 0;
    virtual HRESULT get_ProgramFSCR(double* val) = 0;
    virtual HRESULT put_ProgramFSCR(double val) = 0;
    virtual HRESULT get_ConfigureRampQuery(BSTR* val) = 0;
    virtual HRESULT get_ConfigureRampHTriggeredQuery(BSTR* val) = 0;
    virtual HRESULT get_ConfigureRampTriggeredQuery(BSTR* val) = 0;
    virtual HRESULT get_ProgramSource(BSTR* val) = 0;
    virtual HRESULT put_ProgramSource(BSTR val) = 0;
    // This full-scale value is a LONG, while ProgramFSC and ProgramFSCR are doubles.
    virtual HRESULT get_ProgramIMON_FSC(LONG* val) = 0;
    virtual HRESULT put_ProgramIMON_FSC(LONG val) = 0;

protected:
    ~ITavrolenDCChannelSourceCurrent() = default;
};
