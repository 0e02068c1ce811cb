/*
 * Declares the abstract COM interfaces for what drivers have in common whatever the instrument
 * class. A client opens the driver with Initialize, ends with Close, and reaches settings,
 * identity and utility calls through the three interface getters of IIviDriver. Class interfaces
 * such as IIviDCPwr derive from IIviDriver, so a member added or moved here shifts their slots as
 * well.
 */
#pragma once
// The IVI inherent interfaces (IviDriverTypeLib), in vtable order. Header only: a driver implements
// them, a client calls them.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct IIviDriverOperation;
struct IIviDriverIdentity;
struct IIviDriverUtility;

struct IIviDriver : IUnknown {
    virtual HRESULT get_DriverOperation(IIviDriverOperation** val) = 0;
    virtual HRESULT get_Identity(IIviDriverIdentity** val) = 0;
    virtual HRESULT get_Utility(IIviDriverUtility** val) = 0;
    // ResourceName and OptionString stay the caller's under the COM rule for in parameters: the
    // driver copies what it wants to keep and does not free them.
    virtual HRESULT Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString) = 0;
    virtual HRESULT get_Initialized(VARIANT_BOOL* val) = 0;
    virtual HRESULT Close() = 0;

protected:
    // Must stay non-virtual: a virtual destructor would take vtable space here and push back the
    // members that derived interfaces add, such as get_Outputs. Being protected, it also leaves
    // Release as the client's way to let go.
    ~IIviDriver() = default;
};

struct IIviDriverOperation : IUnknown {
    // A BSTR handed out through a pointer belongs to the caller, who frees it with SysFreeString.
    virtual HRESULT get_LogicalName(BSTR* val) = 0;
    virtual HRESULT get_IoResourceDescriptor(BSTR* val) = 0;
    virtual HRESULT get_Cache(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_Cache(VARIANT_BOOL val) = 0;
    virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val) = 0;
    virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val) = 0;
    virtual HRESULT get_RangeCheck(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_RangeCheck(VARIANT_BOOL val) = 0;
    virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_RecordCoercions(VARIANT_BOOL val) = 0;
    virtual HRESULT get_Simulate(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_Simulate(VARIANT_BOOL val) = 0;
    virtual HRESULT get_DriverSetup(BSTR* val) = 0;
    virtual HRESULT InvalidateAllAttributes() = 0;
    virtual HRESULT ClearInterchangeWarnings() = 0;
    virtual HRESULT GetNextInterchangeWarning(BSTR* val) = 0;
    virtual HRESULT ResetInterchangeCheck() = 0;
    virtual HRESULT GetNextCoercionRecord(BSTR* val) = 0;

protected:
    ~IIviDriverOperation() = default;
};

struct IIviComponentIdentity : IUnknown {
    virtual HRESULT get_Description(BSTR* val) = 0;
    virtual HRESULT get_Revision(BSTR* val) = 0;
    virtual HRESULT get_Vendor(BSTR* val) = 0;

protected:
    ~IIviComponentIdentity() = default;
};

// Single inheritance puts the three component members ahead of these in one vtable, so a pointer
// to this interface also serves where an IIviComponentIdentity is expected.
struct IIviDriverIdentity : IIviComponentIdentity {
    virtual HRESULT get_InstrumentManufacturer(BSTR* val) = 0;
    virtual HRESULT get_InstrumentModel(BSTR* val) = 0;
    virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val) = 0;
    virtual HRESULT get_Identifier(BSTR* val) = 0;
    virtual HRESULT get_SupportedInstrumentModels(BSTR* val) = 0;
    virtual HRESULT get_SpecificationMajorVersion(LONG* val) = 0;
    virtual HRESULT get_SpecificationMinorVersion(LONG* val) = 0;
    virtual HRESULT get_GroupCapabilities(BSTR* val) = 0;

protected:
    ~IIviDriverIdentity() = default;
};

// SelfTest and ErrorQuery take their arguments in and out.
struct IIviDriverUtility : IUnknown {
    virtual HRESULT Reset() = 0;
    virtual HRESULT ResetWithDefaults() = 0;
    virtual HRESULT Disable() = 0;
    // Under the COM rule for in-out parameters the callee may free the BSTR it receives, so the
    // caller has to set TestMessage to null or a valid BSTR beforehand, not leave it
    // uninitialized. The same goes for ErrorMessage.
    virtual HRESULT SelfTest(LONG* TestResult, BSTR* TestMessage) = 0;
    virtual HRESULT ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) = 0;
    virtual HRESULT LockObject() = 0;
    virtual HRESULT UnlockObject() = 0;

protected:
    ~IIviDriverUtility() = default;
};

// Derives from IUnknown rather than IIviDriver, so a client gets from one to the other with
// QueryInterface. Handles cross as signed LONG: an unsigned 32-bit handle of 2147483648 or more
// shows up negative, so the sign tells nothing about validity.
struct IIviClassWrapper : IUnknown {
    virtual HRESULT AttachToExistingCSession(LONG Vi) = 0;
    virtual HRESULT get_NativeCHandle(LONG* val) = 0;

protected:
    ~IIviClassWrapper() = default;
};

// The IIDs are what QueryInterface compares, so they have to match the published type library
// digit for digit.
TDC_DECLARE_IID(IIviDriver, "{47ED5184-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviComponentIdentity, "{47ED5185-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDriverIdentity, "{47ED5186-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDriverOperation, "{47ED5188-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviDriverUtility, "{47ED5189-A398-11D4-BA58-000064657374}");
TDC_DECLARE_IID(IIviClassWrapper, "{47ED518A-A398-11D4-BA58-000064657374}");

TDC_PLATFORM_API_END
