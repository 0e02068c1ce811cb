/*
 * Builds, stores and runs step sequences. The Define methods describe steps by number, Execute and
 * the State and Arm members deal with running, and the Save and Delete methods manage what is
 * stored. The Execute methods with arguments take their values directly instead of a step number.
 * Vtable order is part of the contract, so a method must not be moved or inserted.
 */
#pragma once
// ITavrolenDCChannelProgram: the step sequences that the instrument stores and runs. The odd
// spellings (StateOuery, the step number of DefineReturn named String) are what callers compile
// against.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelProgram : IUnknown {
    virtual HRESULT Execute() = 0;
    virtual HRESULT DefineVIMode(SHORT Step, double Voltage, double Current, double OVP, double Time) = 0;
    // A ramp has a start and an end value for the ramped quantity and one value for the other.
    // Here voltage is ramped; DefineRampCurrent puts the single Voltage first, so the arguments do
    // not line up although both lists hold one SHORT and five doubles.
    virtual HRESULT DefineRampVoltage(SHORT Step, double VoltageInitial, double VoltageFinal, double Current,
                                      double OVP, double Time) = 0;
    virtual HRESULT DefineRampCurrent(SHORT Step, double Voltage, double CurrentInitial, double CurrentFinal,
                                      double OVP, double Time) = 0;
    virtual HRESULT DefinePowerMode(SHORT Step, double Power, double Voltage, double Current, double OVP,
                                    double Time) = 0;
    virtual HRESULT DefineRepeat(SHORT Step) = 0;
    virtual HRESULT DefineSubCall(SHORT Step, BSTR SequenceName) = 0;
    virtual HRESULT DefineReturn(SHORT String) = 0;
    virtual HRESULT DefineLoop(SHORT Step, SHORT Count) = 0;
    virtual HRESULT DefineNext(SHORT Step) = 0;
    virtual HRESULT DefineStop(SHORT Step) = 0;
    virtual HRESULT DefineGoto(SHORT Step, BSTR SequenceName) = 0;
    virtual HRESULT DefinePause(SHORT Step) = 0;
    virtual HRESULT DefineNoOperation(SHORT Step) = 0;
    virtual HRESULT QueryDefine(SHORT Step, BSTR* val) = 0;
    virtual HRESULT DeleteAll() = 0;
    virtual HRESULT MemoryAllocate() = 0;
    virtual HRESULT NameChannel(BSTR Name, SHORT Channel) = 0;
    virtual HRESULT SaveSelected() = 0;
    virtual HRESULT SaveAll() = 0;
    // No Time parameter here or in ExecutePowerMode, whereas the two ramp calls need one.
    virtual HRESULT ExecuteVIMode(double Voltage, double Current, double OVP) = 0;
    virtual HRESULT ExecuteVoltageRamp(double VoltageInitial, double VoltageFinal, double Current, double OVP,
                                       double Time) = 0;
    virtual HRESULT ExecuteCurrentRamp(double Voltage, double CurrentInitial, double CurrentFinal, double OVP,
                                       double Time) = 0;
    virtual HRESULT ExecutePowerMode(double Power, double Voltage, double Current, double OVP) = 0;
    // Reads the state as text; put_State further down writes it, and there is no get_State.
    virtual HRESULT StateOuery(BSTR* val) = 0;
    virtual HRESULT DeleteSelected() = 0;
    virtual HRESULT get_Arm(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_Arm(VARIANT_BOOL val) = 0;
    virtual HRESULT get_Catalog(BSTR* val) = 0;
    virtual HRESULT get_Name(BSTR* val) = 0;
    virtual HRESULT put_Name(BSTR val) = 0;
    virtual HRESULT put_State(BSTR val) = 0;
    virtual HRESULT get_Initializing(LONG* val) = 0;

protected:
    ~ITavrolenDCChannelProgram() = default;
};
