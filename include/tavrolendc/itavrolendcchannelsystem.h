/*
 * Offers reset, clear, wait, self-test, identification and status registers through a channel.
 * Register values cross as LONG, unlike the BYTE registers of the channel status interface.
 */
#pragma once
// ITavrolenDCChannelSystem: the IEEE 488.2 common commands and the error queue, from a channel.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelSystem : IUnknown {
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Wait() = 0;
    virtual HRESULT SelfTest(LONG* val) = 0;
    virtual HRESULT ErrorQuery(BSTR* val) = 0;
    virtual HRESULT get_ServiceRequestEnableRegister(LONG* val) = 0;
    virtual HRESULT put_ServiceRequestEnableRegister(LONG val) = 0;
    virtual HRESULT get_StandardEventEnableRegister(LONG* val) = 0;
    virtual HRESULT put_StandardEventEnableRegister(LONG val) = 0;
    virtual HRESULT get_DeviceIdentification(BSTR* val) = 0;
    // Under IEEE 488.2 a query of this register clears it, so keep the value if it is needed
    // twice.
    virtual HRESULT get_StandardEventRegister(LONG* val) = 0;
    virtual HRESULT get_StatusByte(LONG* val) = 0;
    virtual HRESULT get_ChannelIdentification(BSTR* val) = 0;

protected:
    ~ITavrolenDCChannelSystem() = default;
};
