/*
 * Declares a channel's defaults as getter and setter pairs, with two argument-free commands ahead
 * of them. Values travel as doubles, LONGs, strings, an enum or a VARIANT_BOOL, and the HRESULT
 * carries the outcome of each call.
 */
#pragma once
// ITavrolenDCChannelCalibrationInitial: the channel's power-on defaults, and the starts of its two
// monitor-signal calibrations.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationInitial : IUnknown {
    virtual HRESULT VoltageMON() = 0;
    virtual HRESULT CurrentMON() = 0;
    // Declaration order fixes the vtable. IUnknown fills slots 0 to 2 and the two commands 3 and
    // 4, so this getter is slot 5 and its setter slot 6; a method inserted above would make
    // clients built earlier call the wrong one.
    virtual HRESULT get_Amplitude(double* val) = 0;
    virtual HRESULT put_Amplitude(double val) = 0;
    virtual HRESULT get_Current(double* val) = 0;
    virtual HRESULT put_Current(double val) = 0;
    virtual HRESULT get_CurrentLimit(double* val) = 0;
    virtual HRESULT put_CurrentLimit(double val) = 0;
    virtual HRESULT get_CurrentProgramFSC(double* val) = 0;
    virtual HRESULT put_CurrentProgramFSC(double val) = 0;
    virtual HRESULT get_CurrentProgramFSCR(double* val) = 0;
    virtual HRESULT put_CurrentProgramFSCR(double val) = 0;
    // By COM convention the caller owns the string returned through val and frees it with
    // SysFreeString, while a string passed to the setter stays the caller's to free.
    virtual HRESULT get_CurrentProgramMode(BSTR* val) = 0;
    virtual HRESULT put_CurrentProgramMode(BSTR val) = 0;
    virtual HRESULT get_OvervoltageProtection(double* val) = 0;
    virtual HRESULT put_OvervoltageProtection(double val) = 0;
    virtual HRESULT get_ProgramSource(BSTR* val) = 0;
    virtual HRESULT put_ProgramSource(BSTR val) = 0;
    virtual HRESULT get_CurrentMonitorFSC(double* val) = 0;
    virtual HRESULT put_CurrentMonitorFSC(double val) = 0;
    virtual HRESULT get_VoltageLimit(double* val) = 0;
    virtual HRESULT put_VoltageLimit(double val) = 0;
    virtual HRESULT get_VoltageMonitorFSC(double* val) = 0;
    virtual HRESULT put_VoltageMonitorFSC(double val) = 0;
    virtual HRESULT get_VoltageProgramFSC(double* val) = 0;
    virtual HRESULT put_VoltageProgramFSC(double val) = 0;
    virtual HRESULT get_VoltageProgramMode(BSTR* val) = 0;
    virtual HRESULT put_VoltageProgramMode(BSTR val) = 0;
    virtual HRESULT get_VoltageProgramFSCR(double* val) = 0;
    virtual HRESULT put_VoltageProgramFSCR(double val) = 0;
    virtual HRESULT get_Power(double* val) = 0;
    virtual HRESULT put_Power(double val) = 0;
    virtual HRESULT get_PowerLimit(double* val) = 0;
    virtual HRESULT put_PowerLimit(double val) = 0;
    // Spelled so in the type library.
    virtual HRESULT get_MeasureVoltageAverege(LONG* val) = 0;
    virtual HRESULT put_MeasureVoltageAverege(LONG val) = 0;
    virtual HRESULT get_MeasureCurrentAverage(LONG* val) = 0;
    virtual HRESULT put_MeasureCurrentAverage(LONG val) = 0;
    virtual HRESULT get_ProtectionFoldbackMode(TavrolenDCFoldbackModeEnum* val) = 0;
    virtual HRESULT put_ProtectionFoldbackMode(TavrolenDCFoldbackModeEnum val) = 0;
    // VARIANT_TRUE is -1, not 1, so compare the result with VARIANT_FALSE rather than with 1, and
    // pass the setter one of the two named constants.
    virtual HRESULT get_RemoteInhibit(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_RemoteInhibit(VARIANT_BOOL val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationInitial() = default;
};
