#pragma once
// SAFEARRAY: self-describing arrays of OLE Automation, with the Windows layout and calls.
// The descriptor keeps its bounds in reverse order: rgsabound[0] is the last dimension, the one
// that varies slowest in memory and the one SafeArrayRedim changes. Dimension numbers (nDim) and
// index vectors (rgIndices) run in the order the bounds were given to SafeArrayCreate.
#include "platform/com/variant.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// Null when the element type is not supported, a dimension count is 0, a bound runs past the LONG
// range, the total size does not fit in 32 bits, or memory runs out. Elements start zeroed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound, void* pvExtra);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// A zero-based byte vector whose bytes are not cleared, for a caller that writes every one of
// them (or cuts the array to those it wrote) before the array is read. Null when out of memory.
SAFEARRAY* SafeArrayCreateByteVectorToFill(ULONG cElements);
// A byte vector's length changed to `cElements`, keeping its bytes, where its block stands when it
// can be; the bytes it gains are not cleared, for a caller that writes every one of them before the
// array is read, and an array cut by at most an eighth keeps its block. As SafeArrayRedim otherwise (a locked array, one of foreign storage or not a
// one-dimensional byte array is refused); E_OUTOFMEMORY leaves the array as it was.
HRESULT SafeArrayResizeByteVectorToFill(SAFEARRAY* psa, ULONG cElements);
// pvExtra (a record description or interface id) is accepted and not kept; VT_RECORD is unsupported.
SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, void* pvExtra);

// Both release the elements (strings freed, variants cleared, interfaces released).
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// pv receives an owning copy: a BSTR, a VARIANT (treated as uninitialised), an AddRef'ed interface.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// As on Windows, pv is the BSTR itself for VT_BSTR arrays, the interface pointer for interface
// arrays, and a pointer to the value otherwise. The element is copied in; the old one is released.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);

// Changes the last dimension: elements cut off are released, new ones are zeroed.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
// A deep copy; a null source gives S_OK and a null copy.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

TDC_PLATFORM_API_END
