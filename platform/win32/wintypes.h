/*
 * Declares the basic Win32 names on top of the COM types, with text as 16-bit char16_t units
 * whatever the platform's wchar_t.
 */
#pragma once
// The Win32 handle and text types shared by the stand-ins in this folder.
#include <cstdint>

#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LSTATUS = LONG;

using HANDLE = void*;
// Left incomplete here: it makes HINSTANCE a pointer type of its own, to which a plain HANDLE does
// not convert implicitly.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

constexpr DWORD MAX_PATH = 260;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

TDC_PLATFORM_API_END
