/*
 * Builds, tests and takes apart HRESULTs, which hold the severity in bit 31, the facility from bit
 * 16 up and a code in the low 16 bits. The helpers and values are constexpr, so they can serve in
 * constant expressions such as case labels. Win32 codes are a separate, plain numbering that
 * HRESULT_FROM_WIN32 carries over.
 */
#pragma once
// HRESULT values with their Windows numbers.
#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Severity is the sign bit, so failures are negative. S_FALSE is 1 and counts as success, which a
// comparison with S_OK would miss.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The fields are not masked, so a code above 0xFFFF would spill into the facility. Severity 1,
// facility 4 and code 0x200 give 0x80040200.
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code)
{
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
// The mask drops the severity and the two bits below it: 0x80070005 shifts to 0x8007 and yields 7.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu; }

constexpr uint32_t SEVERITY_SUCCESS = 0;
constexpr uint32_t SEVERITY_ERROR = 1;
constexpr uint32_t FACILITY_ITF = 4;
constexpr uint32_t FACILITY_WIN32 = 7;

// The constants are written as unsigned hex, and the cast gives the signed value: 0x80004005
// becomes -2147467259.
constexpr HRESULT H_(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = H_(0x80004001);
constexpr HRESULT E_NOINTERFACE = H_(0x80004002);
constexpr HRESULT E_POINTER = H_(0x80004003);
constexpr HRESULT E_ABORT = H_(0x80004004);
constexpr HRESULT E_FAIL = H_(0x80004005);
constexpr HRESULT E_UNEXPECTED = H_(0x8000FFFF);
// This value and the next three are Win32 codes 5, 6, 14 and 87 under facility 7, so
// HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER) equals E_INVALIDARG.
constexpr HRESULT E_ACCESSDENIED = H_(0x80070005);
constexpr HRESULT E_HANDLE = H_(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = H_(0x8007000E);
constexpr HRESULT E_INVALIDARG = H_(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = H_(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = H_(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = H_(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = H_(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = H_(0x80040151);
constexpr HRESULT REGDB_E_IIDNOTREG = H_(0x80040155);
constexpr HRESULT CO_E_CLASSSTRING = H_(0x800401F3);
constexpr HRESULT CO_E_NOTINITIALIZED = H_(0x800401F0);
constexpr HRESULT CO_E_DLLNOTFOUND = H_(0x8004018F);
constexpr HRESULT CO_E_ERRORINDLL = H_(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = H_(0x80010106);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = H_(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = H_(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = H_(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = H_(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = H_(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = H_(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = H_(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = H_(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = H_(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = H_(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = H_(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = H_(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = H_(0x8002000F);

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = H_(0x8002802B);

constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err)
{
    // Zero is handled apart because setting the severity and facility bits would turn success into
    // 0x80070000. Other codes keep their low 16 bits: 2 becomes 0x80070002.
    return err == 0 ? S_OK : static_cast<HRESULT>((err & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Win32 error codes the platform layers return.
constexpr DWORD ERROR_SUCCESS = 0;
// These codes are positive, so FAILED would take them for success; convert them with
// HRESULT_FROM_WIN32 before returning them as an HRESULT.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

TDC_PLATFORM_API_END
