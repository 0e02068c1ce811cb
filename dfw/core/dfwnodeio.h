#pragma once
// CNodeIo: a node's instrument I/O helpers over the driver's one session, written once over
// IIoSession. The node supplies its session and the running method's command and response.
#include <cstdarg>
#include <string>

#include "dfw/shared/dfwio.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

class CComBSTR;
struct SAFEARRAY;

// The HRESULT of message 12, for a node that has no reporter to report it through.
constexpr HRESULT kNotInitializedResult = H_(0x8004701D);

class CNodeIo {
public:
    // The driver's session; null for a node detached from its driver.
    virtual IIoSession* GetIoSession() = 0;
    // The running method's formatted command and response format (the top of the node's stacks).
    virtual const std::string& GetCurrentCommand() const = 0;
    virtual const std::string& GetCurrentResponse() const = 0;

    // Instrument I/O through the driver's session (dfwnodeio.cpp). The top command and response
    // are those the running method body pushed. Each returns the HRESULT of the last session call
    // it made; a node without a session (a channel detached from its driver) answers message 12's
    // HRESULT and does no I/O. The formatted top command is always sent as it stands: it is never
    // read again as a format.
    HRESULT WriteCommand();
    HRESULT WriteCommandNoPoll();
    // The first argument and the values are not used: the top command is already formatted.
    HRESULT PrintfCommand(int unused, ...);
    HRESULT PrintfCommandNoPoll(int unused, ...);
    // The queries are each one session call under their time-out (kIoKeepTimeout: the session's):
    // the command, its reply and a realignment that the command needs first share one deadline.
    // The instrument-status poll follows the call after its success, an exchange of its own.
    // The top command as one message, then its reply scanned with the top response format into
    // the output pointers; the reply's rest is discarded and the status polled.
    HRESULT QueryCommand(LONG timeout, ...);
    HRESULT QueryString(BSTR* out, LONG timeout);
    HRESULT QueryString(std::string& out, LONG maxLength, LONG timeout);
    template <class T>
    HRESULT QueryNumber(T* value, LONG timeout);
    HRESULT Printf(const char* format, ...);
    HRESULT PrintfNoPoll(const char* format, ...);
    // The whole reply to a command written through the output engine.
    HRESULT QueryResponse(const char* command, std::string& out, LONG maxCount, LONG timeout);
    template <class T>
    HRESULT QueryNumber(const std::string& command, T* value, LONG timeout);
    HRESULT QueryfString(const char* format, std::string& out, LONG unusedLength, ...);
    template <class T>
    HRESULT QueryfNumber(const char* format, T* value, ...);
    HRESULT Read(SAFEARRAY** out, LONG count, LONG timeout);
    // With useReadTerminator false the reply is read with no read terminator, which is restored
    // afterwards whatever the read did.
    HRESULT ReadString(std::string& out, LONG unusedLength, LONG timeout, bool useReadTerminator);
    HRESULT Read(char* buffer, LONG count, LONG* actual, LONG timeout);
    HRESULT Write(SAFEARRAY* data, LONG count, LONG timeout);
    HRESULT WriteString(const std::string& text, LONG timeout);
    HRESULT Write(const char* buffer, LONG count, LONG* actual, LONG timeout);
    HRESULT WriteNoPoll(SAFEARRAY* data, LONG count, LONG timeout);
    HRESULT WriteStringNoPoll(const std::string& text, LONG timeout);
    HRESULT WriteNoPoll(const char* buffer, LONG count, LONG* actual, LONG timeout);
    HRESULT Clear();
    // *out is written only on success, sign-extended from the 16-bit status byte.
    HRESULT ReadStatusByte(LONG* out);
    HRESULT SetTimeout(LONG milliseconds);
    HRESULT GetTimeout(LONG* milliseconds);

    // A typed facade over the session (dfwnodeiofacade.cpp): each forwards to the session
    // operation of the same name. A VARIANT or VARTYPE whose type the operation cannot carry, or
    // an unknown buffer mask, is E_INVALIDARG with a debug assertion, before any I/O.
    HRESULT WriteString(const std::string& text, bool bFlush, LONG timeout);
    HRESULT WriteNumber(const VARIANT& value, bool bFlush, LONG timeout);
    HRESULT WriteNumber(BYTE value, bool bFlush, LONG timeout);
    HRESULT WriteNumber(LONG value, bool bFlush, LONG timeout);
    HRESULT WriteNumber(double value, bool bFlush, LONG timeout);
    HRESULT WriteList(const VARIANT& values, const std::string& separator, bool bFlush, LONG timeout);
    HRESULT WriteList(SAFEARRAY* values, const std::string& separator, bool bFlush, LONG timeout);
    HRESULT WriteList(const BYTE* values, LONG count, const std::string& separator, bool bFlush, LONG timeout);
    HRESULT WriteList(const LONG* values, LONG count, const std::string& separator, bool bFlush, LONG timeout);
    HRESULT WriteList(const double* values, LONG count, const std::string& separator, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, SAFEARRAY* values, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, const VARIANT& values, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, const BYTE* values, LONG count, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, const SHORT* values, LONG count, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, const LONG* values, LONG count, bool bFlush, LONG timeout);
    HRESULT WriteBinaryBlock(const std::string& command, const double* values, LONG count, bool bFlush, LONG timeout);
    HRESULT ReadString(BSTR* out, LONG timeout);
    HRESULT ReadString(std::string& out, LONG timeout);
    // The type is not used: a double is read and held as VT_R8.
    HRESULT ReadNumber(VARTYPE type, VARIANT* out, bool bFlush, LONG timeout);
    HRESULT ReadNumber(BYTE* value, bool bFlush, LONG timeout);
    HRESULT ReadNumber(LONG* value, bool bFlush, LONG timeout);
    HRESULT ReadNumber(double* value, bool bFlush, LONG timeout);
    HRESULT ReadList(VARTYPE type, SAFEARRAY** out, const std::string& delimiters, LONG timeout);
    HRESULT ReadList(VARTYPE type, VARIANT* out, const std::string& delimiters, LONG timeout);
    HRESULT ReadList(CComBSTR* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout);
    HRESULT ReadList(BYTE* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout);
    HRESULT ReadList(LONG* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout);
    HRESULT ReadList(double* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout);
    HRESULT ReadBinaryBlock(VARTYPE type, SAFEARRAY** out, bool bSeek, bool bFlush, LONG timeout);
    HRESULT ReadBinaryBlock(VARTYPE type, VARIANT* out, bool bSeek, bool bFlush, LONG timeout);
    HRESULT ReadBinaryBlock(BYTE* out, LONG capacity, LONG* actual, bool bSeek, bool bFlush, LONG timeout);
    HRESULT ReadBinaryBlock(LONG* out, LONG capacity, LONG* actual, bool bSeek, bool bFlush, LONG timeout);
    HRESULT ReadBinaryBlock(double* out, LONG capacity, LONG* actual, bool bSeek, bool bFlush, LONG timeout);
    HRESULT FlushWrite(bool bEnd, LONG timeout);
    HRESULT FlushRead(LONG timeout);
    // VISA's buffer mask: IO_IN_BUF (16) the read buffer, IO_OUT_BUF (32) the write buffer,
    // IO_IN_AND_OUT_BUFS (48) both.
    HRESULT SetBufferSize(LONG mask, LONG size);

protected:
    ~CNodeIo() = default;

    // A call on the node's session; without one, message 12's HRESULT and no I/O.
    template <class Call>
    HRESULT OnIoSession(Call call)
    {
        IIoSession* session = GetIoSession();
        return session != nullptr ? call(*session) : kNotInitializedResult;
    }

private:
    // operations(session) as one session call under the time-out, then the poll after its success.
    template <class Operations>
    HRESULT QueryInOneCall(LONG timeout, Operations operations);
    // A command formatted from `format` and the arguments, ended, then its reply read by
    // read(session), as one call under the session's time-out; then the poll.
    template <class ReadReply>
    HRESULT QueryfInOneCall(const char* format, va_list* args, ReadReply read);
};
