/*
 * Declares a stateless contract for calibrating a channel: the constants go in together through
 * one call, the two commands take no arguments, and the getters write their result to val. Four of
 * the getters lead on to further calibration interfaces.
 */
#pragma once
// ITavrolenDCChannelCalibration: the channel's calibration constants, the store and unlock of its
// calibration memory, its maximum current and voltage, and the calibration sub-interfaces.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibration : IUnknown {
    // All ten arguments are doubles, so the compiler cannot catch a swapped pair. They run as five
    // pairs, gain before offset: three for the DACs, then two for the measuring ADCs.
    virtual HRESULT Configure(double OutputVoltageDACGain, double OutputVoltageDACOffset, double OutputCurrentDACGain,
                              double OutputCurrentDACOffset, double OutputVoltageProtectionDACGain,
                              double OutputVoltageProtectionDACOffset, double VoltageMeasADCGain,
                              double VoltageMeasADCOffset, double CurrentMeasADCGain, double CurrentMeasADCOffset) = 0;
    virtual HRESULT CalibrateStore() = 0;
    virtual HRESULT CalibrateUnlock() = 0;
    virtual HRESULT get_Measure(ITavrolenDCChannelCalibrationMeasure** val) = 0;
    virtual HRESULT get_Output(ITavrolenDCChannelCalibrationOutput** val) = 0;
    virtual HRESULT get_MaximumCurrent(double* val) = 0;
    virtual HRESULT get_MaximumVoltage(double* val) = 0;
    virtual HRESULT get_Model(ITavrolenDCChannelCalibrationModel** val) = 0;
    virtual HRESULT get_Initial(ITavrolenDCChannelCalibrationInitial** val) = 0;

protected:
    ~ITavrolenDCChannelCalibration() = default;
};
