/*
 * Declares the contract for calling an object's members by name: a caller turns names into DISPIDs
 * with GetIDsOfNames, then passes an id, flags and a DISPPARAMS to Invoke, which answers through
 * its HRESULT, the result VARIANT and EXCEPINFO.
 */
#pragma once
// IDispatch: late-bound access to an object's members. Declared with its full vtable so that
// dual interfaces deriving from it keep the Windows slot order; VARIANT needs it for VT_DISPATCH.
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct tagVARIANT;
struct ITypeInfo;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments sit in rgvarg last to first: for f(a, b), rgvarg[0] is b and rgvarg[1] is a. Named
// arguments come first and are counted in cArgs too.
struct DISPPARAMS {
    tagVARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           tagVARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    // Protected, so outside code cannot delete an object through an IDispatch pointer; its
    // lifetime ends through Release.
    ~IDispatch() = default;
};

TDC_DECLARE_IID(IDispatch, "{00020400-0000-0000-C000-000000000046}");
inline const IID& IID_IDispatch = IID_OF(IDispatch);

TDC_PLATFORM_API_END
