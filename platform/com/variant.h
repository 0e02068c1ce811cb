#pragma once
// VARIANT: the tagged value of OLE Automation, with the Windows member names and VT_* tags.
// Conversions follow the Windows rules but always read and write numbers in the C locale.
#include "platform/com/dispatch.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xFFFF,
    VT_ILLEGALMASKED = 0x0FFF,
    VT_TYPEMASK = 0x0FFF,
};

struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        void* byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANT = tagVARIANT;
using VARIANTARG = tagVARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// Flags of VariantChangeType(Ex).
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;   // do not read an object's default property
constexpr USHORT VARIANT_ALPHABOOL = 0x02;     // VT_BOOL becomes "True"/"False" rather than "-1"/"0"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;     // like VARIANT_ALPHABOOL: the locale is always C here

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (string, interface reference, array) and leaves it VT_EMPTY.
// A VT_BYREF variant owns nothing. A locked array is not freed: DISP_E_ARRAYISLOCKED.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then makes it an owning copy of the source; a VT_BYREF source is copied
// as the reference itself.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Like VariantCopy, but a VT_BYREF source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts to the type vt. Source and destination may be the same variant; on failure the
// destination is left as it was. Reals become integers rounded half to even; out of range is
// DISP_E_OVERFLOW, no conversion DISP_E_TYPEMISMATCH. Text is read and written in the C locale
// whatever lcid says ("True"/"False" in any case, or a number with blanks around it); reals are
// written with up to 15 (VT_R4: 7) significant digits. VT_NULL converts only to itself; an
// object converts through its default property. Dates do not convert to or from text, and
// VT_CY, VT_DECIMAL and VT_RECORD are not supported here (DISP_E_BADVARTYPE).
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);

// Platform helper (no Windows counterpart): clears *dest and moves *value into it, leaving *value
// VT_EMPTY. When dest cannot be cleared (a locked array), value is cleared instead and dest is kept.
HRESULT VariantMoveInto(VARIANT* dest, VARIANT* value);

TDC_PLATFORM_API_END
