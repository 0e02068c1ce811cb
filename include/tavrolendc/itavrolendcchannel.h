/*
 * Hands out nine sub-objects of one output channel, each through a getter that writes an interface
 * pointer to val and reports the outcome in its HRESULT; the struct holds no state and leaves the
 * work to an implementing class.
 */
#pragma once
// ITavrolenDCChannel, the output channel's default interface: its sub-interfaces.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannel : IUnknown {
    virtual HRESULT get_Measure(ITavrolenDCChannelMeasure** val) = 0;
    virtual HRESULT get_Output(ITavrolenDCChannelOutput** val) = 0;
    virtual HRESULT get_Source(ITavrolenDCChannelSource** val) = 0;
    virtual HRESULT get_Status(ITavrolenDCChannelStatus** val) = 0;
    virtual HRESULT get_Trigger(ITavrolenDCChannelTrigger** val) = 0;
    virtual HRESULT get_System(ITavrolenDCChannelSystem** val) = 0;
    virtual HRESULT get_Calibration(ITavrolenDCChannelCalibration** val) = 0;
    virtual HRESULT get_Program(ITavrolenDCChannelProgram** val) = 0;
    virtual HRESULT get_OuputDelay(ITavrolenDCChannelOuputDelay** val) = 0;

protected:
    // Protected, so a client cannot delete through this pointer and gives it up with Release
    // instead.
    ~ITavrolenDCChannel() = default;
};
