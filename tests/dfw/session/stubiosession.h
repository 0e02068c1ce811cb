#pragma once
// Stand-in session parts for tests that script a session: every operation answers E_NOTIMPL
// unless the test overrides it. StubIoLibraryPart supplies what the I/O library provides, on top
// of the session core or of StubIoCorePart, which supplies what the session core provides.
#include <string>

#include "dfw/session/dfwio.h"
#include "platform/atl/combstr.h"

#define STUB_IO_CORE_TYPED(T)                                                                                  \
    HRESULT QueryNumber(const std::string&, T*, bool, LONG) override { return E_NOTIMPL; }                      \
    HRESULT QueryNumberNoPoll(const std::string&, T*, bool, LONG) override { return E_NOTIMPL; }                \
    HRESULT WriteNumber(const std::string&, T, bool, LONG) override { return E_NOTIMPL; }                       \
    HRESULT WriteNumber(T, bool, LONG) override { return E_NOTIMPL; }                                           \
    HRESULT WriteNumberNoPoll(const std::string&, T, bool, LONG) override { return E_NOTIMPL; }                 \
    HRESULT WriteNumberNoPoll(T, bool, LONG) override { return E_NOTIMPL; }                                     \
    HRESULT ReadNumber(T*, bool, LONG) override { return E_NOTIMPL; }                                           \
    HRESULT ReadNumberNoPoll(T*, bool, LONG) override { return E_NOTIMPL; }

#define STUB_IO_FAMILIES_TYPED(T)                                                                                \
    HRESULT QueryList(const std::string&, T*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; } \
    HRESULT QueryListNoPoll(const std::string&, T*, LONG, LONG*, const std::string&, LONG) override               \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }                                                                                                            \
    HRESULT WriteList(const std::string&, const T*, LONG, const std::string&, bool, LONG) override               \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }                                                                                                            \
    HRESULT WriteList(const T*, LONG, const std::string&, bool, LONG) override { return E_NOTIMPL; }             \
    HRESULT WriteListNoPoll(const std::string&, const T*, LONG, const std::string&, bool, LONG) override         \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }                                                                                                            \
    HRESULT WriteListNoPoll(const T*, LONG, const std::string&, bool, LONG) override { return E_NOTIMPL; }       \
    HRESULT WriteBinaryBlock(const std::string&, const T*, LONG, bool, LONG) override { return E_NOTIMPL; }      \
    HRESULT WriteBinaryBlock(const T*, LONG, bool, LONG) override { return E_NOTIMPL; }                          \
    HRESULT WriteBinaryBlockNoPoll(const std::string&, const T*, LONG, bool, LONG) override { return E_NOTIMPL; } \
    HRESULT WriteBinaryBlockNoPoll(const T*, LONG, bool, LONG) override { return E_NOTIMPL; }                    \
    HRESULT ReadList(T*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }                   \
    HRESULT ReadListNoPoll(T*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }             \
    HRESULT ReadBinaryBlock(T*, LONG, LONG*, bool, bool, LONG) override { return E_NOTIMPL; }                    \
    HRESULT ReadBinaryBlockNoPoll(T*, LONG, LONG*, bool, bool, LONG) override { return E_NOTIMPL; }

// What the session core implements, lists and blocks included.
template <class Base>
class StubIoCorePart : public Base {
public:
    HRESULT Initialize(const std::string&, IInstrErrorPoller*, IErrorReporter*, IEnumFormatter*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Close() override { return S_OK; }
    std::string GetReadTerminator() override { return "\n"; }
    void SetReadTerminator(const std::string&) override {}
    std::string GetWriteTerminator() override { return "\n"; }
    void SetWriteTerminator(const std::string&) override {}
    bool GetInstrumentBigEndian() override { return true; }
    void SetInstrumentBigEndian(bool) override {}
    HRESULT SetBufferSize(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetReadBufferSize(LONG*) override { return E_NOTIMPL; }
    HRESULT GetWriteBufferSize(LONG*) override { return E_NOTIMPL; }
    HRESULT FlushWrite(bool, LONG) override { return E_NOTIMPL; }
    HRESULT FlushRead(LONG) override { return E_NOTIMPL; }
    HRESULT PollInstrErrors() override { return S_OK; }
    HRESULT Printf(const char*, ...) override { return E_NOTIMPL; }
    HRESULT PrintfNoPoll(const char*, ...) override { return E_NOTIMPL; }
    HRESULT VPrintf(const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT VPrintfNoPoll(const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT Scanf(const char*, ...) override { return E_NOTIMPL; }
    HRESULT ScanfNoPoll(const char*, ...) override { return E_NOTIMPL; }
    HRESULT ScanfWithTimeout(const char*, LONG, ...) override { return E_NOTIMPL; }
    HRESULT ScanfWithTimeoutNoPoll(const char*, LONG, ...) override { return E_NOTIMPL; }
    HRESULT VScanf(const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT VScanfNoPoll(const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT Queryf(const char*, const char*, ...) override { return E_NOTIMPL; }
    HRESULT QueryfNoPoll(const char*, const char*, ...) override { return E_NOTIMPL; }
    HRESULT QueryfWithTimeout(const char*, const char*, LONG, ...) override { return E_NOTIMPL; }
    HRESULT QueryfWithTimeoutNoPoll(const char*, const char*, LONG, ...) override { return E_NOTIMPL; }
    HRESULT VQueryf(const char*, const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT VQueryfNoPoll(const char*, const char*, va_list*, LONG) override { return E_NOTIMPL; }
    HRESULT QueryString(const std::string&, BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT QueryString(const std::string&, std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT QueryStringNoPoll(const std::string&, BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT QueryStringNoPoll(const std::string&, std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT Write(SAFEARRAY*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT Write(const char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT Write(char, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNoPoll(SAFEARRAY*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNoPoll(const char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNoPoll(char, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteString(const char*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteString(BSTR, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteString(const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(const char*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(BSTR, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT Read(SAFEARRAY**, LONG, bool, LONG) override { return E_NOTIMPL; }
    HRESULT Read(char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT Read(char*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(SAFEARRAY**, LONG, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(char*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadString(BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadString(std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadStringNoPoll(BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadStringNoPoll(std::string&, LONG) override { return E_NOTIMPL; }
    DFW_IO_ELEMENT_TYPES(STUB_IO_CORE_TYPED)
    DFW_IO_ELEMENT_TYPES(STUB_IO_FAMILIES_TYPED)
    HRESULT QueryList(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT QueryList(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryListNoPoll(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryListNoPoll(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT WriteList(const std::string&, SAFEARRAY*, const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteList(SAFEARRAY*, const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteListNoPoll(const std::string&, SAFEARRAY*, const std::string&, bool, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT WriteListNoPoll(SAFEARRAY*, const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBinaryBlock(const std::string&, SAFEARRAY*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBinaryBlock(SAFEARRAY*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBinaryBlockNoPoll(const std::string&, SAFEARRAY*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBinaryBlockNoPoll(SAFEARRAY*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadList(SAFEARRAY**, LONG, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadList(CComBSTR*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadListNoPoll(SAFEARRAY**, LONG, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadListNoPoll(CComBSTR*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadBinaryBlock(SAFEARRAY**, LONG, bool, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadBinaryBlockNoPoll(SAFEARRAY**, LONG, bool, bool, LONG) override { return E_NOTIMPL; }
};

// What the I/O library's session provides.
template <class Base>
class StubIoLibraryPart : public Base {
public:
    HRESULT ReadStatusByte(SHORT*) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT SetTimeout(LONG) override { return E_NOTIMPL; }
    HRESULT GetTimeout(LONG*) override { return E_NOTIMPL; }
    HRESULT SetTerminationCharacter(BYTE) override { return E_NOTIMPL; }
    HRESULT GetTerminationCharacter(BYTE*) override { return E_NOTIMPL; }
    HRESULT SetTerminationCharacterEnabled(bool) override { return E_NOTIMPL; }
    HRESULT GetTerminationCharacterEnabled(bool*) override { return E_NOTIMPL; }
    HRESULT Lock(VisaAccessMode, LONG, const std::string&, std::string&) override { return E_NOTIMPL; }
    HRESULT Unlock() override { return E_NOTIMPL; }
};

// Every operation of the session interface.
using StubIoSession = StubIoLibraryPart<StubIoCorePart<IIoSession>>;

#undef STUB_IO_CORE_TYPED
#undef STUB_IO_FAMILIES_TYPED
