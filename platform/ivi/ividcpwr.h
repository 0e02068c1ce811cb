/*
 * Declares the abstract COM interfaces through which a client drives a DC power supply. The path
 * starts at IIviDCPwr, which adds two members to the inherent IIviDriver: get_Outputs leads to the
 * collection, whose get_Item picks one output by name, and get_Trigger leads to the trigger calls.
 * Clients call through vtable slots, so the order of the members is part of the binary contract
 * and must not change.
 */
#pragma once
// The IviDCPwr class-compliant interfaces (IviDCPwrTypeLib), in vtable order. Unlike
// IIviDriverOperation, IIviDCPwrOutput puts each property's setter before its getter.
#include "platform/ivi/ividcpwrenums.h"
#include "platform/ivi/ividriver.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct IIviDCPwrOutputs;
struct IIviDCPwrOutput;
struct IIviDCPwrTrigger;

struct IIviDCPwr : IIviDriver {
    virtual HRESULT get_Outputs(IIviDCPwrOutputs** val) = 0;
    virtual HRESULT get_Trigger(IIviDCPwrTrigger** val) = 0;

protected:
    // Protected and not virtual: a client cannot delete through the interface and has to call
    // Release, and no destructor entry is added to the vtable.
    ~IIviDCPwr() = default;
};

struct IIviDCPwrOutputs : IUnknown {
    virtual HRESULT get_Item(BSTR OutputName, IIviDCPwrOutput** val) = 0;
    virtual HRESULT get_Count(LONG* val) = 0;
    virtual HRESULT get_Name(LONG Index, BSTR* val) = 0;

protected:
    ~IIviDCPwrOutputs() = default;
};

struct IIviDCPwrOutput : IUnknown {
    // Carries in one call the pair that put_CurrentLimitBehavior and put_CurrentLimit carry
    // singly; ConfigureOVP does the same for the two OVP properties.
    virtual HRESULT ConfigureCurrentLimit(IviDCPwrCurrentLimitBehaviorEnum Behavior, double Limit) = 0;
    virtual HRESULT ConfigureRange(IviDCPwrRangeTypeEnum RangeType, double Range) = 0;
    // VARIANT_TRUE is -1, not 1, so an implementation should compare Enabled with VARIANT_FALSE.
    virtual HRESULT ConfigureOVP(VARIANT_BOOL Enabled, double Limit) = 0;
    virtual HRESULT Measure(IviDCPwrMeasurementTypeEnum MeasurementType, double* Measurement) = 0;
    virtual HRESULT QueryCurrentLimitMax(double VoltageLevel, double* MaxCurrentLimit) = 0;
    virtual HRESULT QueryState(IviDCPwrOutputStateEnum OutputState, VARIANT_BOOL* InState) = 0;
    virtual HRESULT QueryVoltageLevelMax(double CurrentLimit, double* MaxVoltageLevel) = 0;
    virtual HRESULT ResetOutputProtection() = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL val) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_TriggerSource(IviDCPwrTriggerSourceEnum val) = 0;
    virtual HRESULT get_TriggerSource(IviDCPwrTriggerSourceEnum* val) = 0;
    virtual HRESULT put_TriggeredCurrentLimit(double val) = 0;
    virtual HRESULT get_TriggeredCurrentLimit(double* val) = 0;
    virtual HRESULT put_TriggeredVoltageLevel(double val) = 0;
    virtual HRESULT get_TriggeredVoltageLevel(double* val) = 0;
    virtual HRESULT put_VoltageLevel(double val) = 0;
    virtual HRESULT get_VoltageLevel(double* val) = 0;
    virtual HRESULT put_CurrentLimit(double val) = 0;
    virtual HRESULT get_CurrentLimit(double* val) = 0;
    virtual HRESULT put_CurrentLimitBehavior(IviDCPwrCurrentLimitBehaviorEnum val) = 0;
    virtual HRESULT get_CurrentLimitBehavior(IviDCPwrCurrentLimitBehaviorEnum* val) = 0;
    virtual HRESULT put_OVPLimit(double val) = 0;
    virtual HRESULT get_OVPLimit(double* val) = 0;
    virtual HRESULT put_OVPEnabled(VARIANT_BOOL val) = 0;
    virtual HRESULT get_OVPEnabled(VARIANT_BOOL* val) = 0;

protected:
    ~IIviDCPwrOutput() = default;
};

struct IIviDCPwrTrigger : IUnknown {
    virtual HRESULT Abort() = 0;
    virtual HRESULT Initiate() = 0;
    virtual HRESULT SendSoftwareTrigger() = 0;

protected:
    ~IIviDCPwrTrigger() = default;
};

// An IID stands for one exact vtable layout. A changed layout needs a new interface with its own
// IID, or existing clients would call the wrong slots.
TDC_DECLARE_IID(IIviDCPwr, "{47ED51B6-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDCPwrOutputs, "{47ED51B7-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDCPwrOutput, "{47ED51B8-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDCPwrTrigger, "{47ED51B9-A398-11D4-BA58-000064657374}");

// Without this pop, whatever a source declares after including the header would get default
// visibility too.
TDC_PLATFORM_API_END
