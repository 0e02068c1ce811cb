/*
 * Builds a do-nothing session by stacking two class templates, each of which derives from its Base
 * parameter and overrides its own share of the virtual operations. StubIoSession puts both over
 * IIoSession, while StubIoLibraryPart can also stand on a base that already has the core
 * operations. Nothing is stored, so no call changes the answer of a later one and no order of
 * calls is needed. The refusing calls leave their output arguments untouched, so a caller must
 * look at the HRESULT before it reads an output.
 */
#pragma once
// Stand-in session parts for tests that script a session: every operation answers E_NOTIMPL
// unless the test overrides it. StubIoLibraryPart supplies what the I/O library provides, on top
// of the session core or of StubIoCorePart, which supplies what the session core provides.
#include <string>

#include "dfw/shared/dfwio.h"
#include "platform/atl/combstr.h"

// What the session core implements.
template <class Base>
class StubIoCorePart : public Base {
public:
    using Base::QueryListNoPoll;
    using Base::ReadBinaryBlockNoPoll;
    using Base::ReadListNoPoll;
    using Base::WriteBinaryBlockNoPoll;
    using Base::WriteListNoPoll;

    // Refuses without keeping the poller, reporter or formatter it is handed, so a test that needs
    // an opening to succeed has to override this.
    HRESULT Initialize(const std::string&, IInstrErrorPoller*, IErrorReporter*, IEnumFormatter*) override
    {
        return E_NOTIMPL;
    }
    // Succeeds even though Initialize fails, so clean-up code may close a stub that was never
    // opened, and may do so twice.
    HRESULT Close() override { return S_OK; }
    // The terminator is a constant and the setter drops its argument: after
    // SetReadTerminator("\r") this still returns "\n". The write terminator behaves the same way.
    std::string GetReadTerminator() override { return "\n"; }
    void SetReadTerminator(const std::string&) override {}
    std::string GetWriteTerminator() override { return "\n"; }
    void SetWriteTerminator(const std::string&) override {}
    // Fixed like the terminators: SetInstrumentBigEndian(false) is accepted, and this still
    // answers true.
    bool GetInstrumentBigEndian() override { return true; }
    void SetInstrumentBigEndian(bool) override {}
    HRESULT SetBufferSize(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetReadBufferSize(LONG*) override { return E_NOTIMPL; }
    HRESULT GetWriteBufferSize(LONG*) override { return E_NOTIMPL; }
    HRESULT FlushWrite(bool, LONG) override { return E_NOTIMPL; }
    HRESULT FlushRead(LONG) override { return E_NOTIMPL; }
    // S_OK stands for a poll that found no instrument error, so polling by itself adds no failure
    // to a test.
    HRESULT PollInstrErrors() override { return S_OK; }
    void BeginCall(LONG) override {}
    void EndCall() override {}
    HRESULT Formatted(IoFormatted, bool, const char*, const char*, va_list*, LONG) override { return E_NOTIMPL; }
    // A derived test class that overrides just one of these overloads hides the other two from
    // calls made on its own type; it needs a using-declaration to keep them visible. Calls through
    // the interface are not affected.
    HRESULT WriteNoPoll(SAFEARRAY*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNoPoll(const char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNoPoll(char, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(const char*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(BSTR, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteStringNoPoll(const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(SAFEARRAY**, LONG, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(char*, LONG, LONG*, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNoPoll(char*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadStringNoPoll(BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadStringNoPoll(std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT QueryStringNoPoll(const std::string&, BSTR*, LONG) override { return E_NOTIMPL; }
    HRESULT QueryStringNoPoll(const std::string&, std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT WriteNumberOf(IoNumber, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadNumberOf(IoElements, bool, LONG) override { return E_NOTIMPL; }
    HRESULT QueryNumberOf(const std::string&, IoElements, bool, LONG) override { return E_NOTIMPL; }
    HRESULT WriteListOf(IoConstElements, LONG, const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadListOf(IoElements, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT QueryListOf(const std::string&, IoElements, LONG, LONG*, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT WriteBinaryBlockOf(IoConstElements, LONG, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadBinaryBlockOf(IoElements, LONG, LONG*, bool, bool, LONG) override { return E_NOTIMPL; }
    // The list and binary-block names overridden from here on also have overloads in Base. The
    // using-declarations at the top of the class keep those callable on the stub, since an
    // override would otherwise hide them.
    HRESULT WriteListNoPoll(SAFEARRAY*, const std::string&, bool, LONG) override { return E_NOTIMPL; }
    HRESULT ReadListNoPoll(SAFEARRAY**, LONG, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT ReadListNoPoll(CComBSTR*, LONG, LONG*, const std::string&, LONG) override { return E_NOTIMPL; }
    HRESULT QueryListNoPoll(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryListNoPoll(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT WriteBinaryBlockNoPoll(SAFEARRAY*, bool, LONG) override { return E_NOTIMPL; }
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
    // The last argument, a string taken by reference, keeps what the caller had in it.
    HRESULT Lock(VisaAccessMode, LONG, const std::string&, std::string&) override { return E_NOTIMPL; }
    HRESULT Unlock() override { return E_NOTIMPL; }
};

// Every operation of the session interface.
using StubIoSession = StubIoLibraryPart<StubIoCorePart<IIoSession>>;
