#pragma once
// The Global Interface Table: a process-wide table that keeps interface pointers under cookies,
// so that code holding only a number (an IVI-C session, say) can reach an object later from any
// thread.
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct IGlobalInterfaceTable : IUnknown {
    // Keeps a reference to pUnk's riid interface (E_NOINTERFACE when it has none) and returns a
    // cookie that is never 0 and not shared with any other live entry.
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    // Drops the entry and its reference; E_INVALIDARG for a cookie that names no entry.
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    // A new reference to the object behind the cookie, as riid; E_INVALIDARG for an unknown cookie.
    virtual HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};
TDC_DECLARE_IID(IGlobalInterfaceTable, "{00000146-0000-0000-C000-000000000046}");
inline const IID& IID_IGlobalInterfaceTable = IID_OF(IGlobalInterfaceTable);

// Created with CoCreateInstance like any class; every creation yields the one process-wide table.
constexpr CLSID CLSID_StdGlobalInterfaceTable{0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
IGlobalInterfaceTable* StdGlobalInterfaceTable();

TDC_PLATFORM_API_END
