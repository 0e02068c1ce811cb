#pragma once
// Type libraries, as far as registration and class information need them: a library answers its
// identifier, version, name and help text and holds one type info per coclass, which answers the
// class's identifier and name. Members, interfaces and enumerations are not described.
//
// A type library is text. It is carried by a module as its ".tdc_typelib" section (the module's
// TYPELIB resource) or stands alone in a file; LoadTypeLib reads either:
//   TDCTYPELIB 1
//   library <name> <{libid}> <major>.<minor> <lcid>
//   helpstring <text to the end of the line>
//   coclass <name> <{clsid}> <help text to the end of the line>
// Versions and the lcid are decimal. Blank lines and lines starting with '#' are ignored.
//
// Registration writes, under HKCR\TypeLib\{libid}\<major>.<minor> (version in hexadecimal, as
// Windows writes it): the help text as default value, "FLAGS" = "0", "HELPDIR" = the help folder
// and "<lcid in hex>\win64" (or "win32" on a 32-bit build) = the library's file.
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The section a module's type library travels in.
#define TDC_TYPELIB_SECTION ".tdc_typelib"

using MEMBERID = DISPID;
constexpr MEMBERID MEMBERID_NIL = -1;

enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS,
                TKIND_UNION, TKIND_MAX };
enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

constexpr WORD TYPEFLAG_FCANCREATE = 0x2;

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// The members of the Windows structure that a coclass without described members fills.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

struct ITypeLib;

// The members of the Windows interface that this type library answers, in their Windows order.
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    // memid MEMBERID_NIL asks for the type itself; any output may be null. Types have no help file.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                     BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    // TYPE_E_ELEMENTNOTFOUND when the library describes no type with that identifier.
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    // index -1 asks for the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                     BSTR* pBstrHelpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

protected:
    ~ITypeLib() = default;
};

TDC_DECLARE_IID(ITypeInfo, "{00020401-0000-0000-C000-000000000046}");
TDC_DECLARE_IID(ITypeLib, "{00020402-0000-0000-C000-000000000046}");
inline const IID& IID_ITypeInfo = IID_OF(ITypeInfo);
inline const IID& IID_ITypeLib = IID_OF(ITypeLib);

// Offered by a creatable object to tell its class and the class's type information.
struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;

protected:
    ~IProvideClassInfo() = default;
};

constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the default source interface (E_FAIL when there is none);
    // E_INVALIDARG for other kinds.
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

TDC_DECLARE_IID(IProvideClassInfo, "{B196B283-BAB4-101A-B69C-00AA00341D07}");
TDC_DECLARE_IID(IProvideClassInfo2, "{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
inline const IID& IID_IProvideClassInfo = IID_OF(IProvideClassInfo);
inline const IID& IID_IProvideClassInfo2 = IID_OF(IProvideClassInfo2);

// Reads the type library of a module file, or a type library file. TYPE_E_CANTLOADLIBRARY when
// the file cannot be read or carries none, TYPE_E_INVDATAREAD when its text is malformed.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// The registered library of that identifier and major version whose minor version is at least the
// one asked for (the highest such); the lcid's own entry, else the neutral one (0).
// TYPE_E_LIBNOTREGISTERED when none is registered.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// Registers the library machine-wide (HKLM\SOFTWARE\Classes) or for the current user
// (HKCU\SOFTWARE\Classes). szHelpDir may be null: the folder of szFullPath is written.
// TYPE_E_REGISTRYACCESS when the registry refuses a write; what was written stays (the caller
// undoes it with the matching unregistration).
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
HRESULT RegisterTypeLibForUser(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes the version's registration for the lcid; the version's key goes once no language is
// left under it, the library's key once no version is left. S_OK when nothing was registered.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
HRESULT UnRegisterTypeLibForUser(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// The kind of system this build is: SYS_WIN64 for 64-bit pointers, SYS_WIN32 otherwise.
constexpr SYSKIND kNativeSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

TDC_PLATFORM_API_END
