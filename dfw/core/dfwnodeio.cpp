// The node's instrument I/O helpers: the running method's command and response through the
// driver's one session.
#include <cstdarg>

#include "dfw/core/dfwnodeio.h"

// Runs a node's commands, queries and raw transfers as calls on the one session that GetIoSession
// supplies. The work of a method is a lambda handed to OnIoSession, which runs it only when there
// is a session. Queries made of several steps go through QueryInOneCall, which holds them in one
// CIoCall and polls the instrument status afterwards, so their steps use the session's NoPoll
// operations. The number templates are instantiated at the end for the types in
// DFW_IO_ELEMENT_TYPES.
HRESULT CNodeIo::WriteCommand()
{
    // A copy, not the reference that GetCurrentCommand returns, so the text sent does not depend
    // on that string staying unchanged during the call.
    const std::string command = GetCurrentCommand();
    return OnIoSession([&](IIoSession& s) { return s.WriteString(command, true, kIoKeepTimeout); });
}

HRESULT CNodeIo::WriteCommandNoPoll()
{
    const std::string command = GetCurrentCommand();
    return OnIoSession([&](IIoSession& s) { return s.WriteStringNoPoll(command, true, kIoKeepTimeout); });
}

HRESULT CNodeIo::PrintfCommand(int, ...) { return WriteCommand(); }

HRESULT CNodeIo::PrintfCommandNoPoll(int, ...) { return WriteCommandNoPoll(); }

// Each query's command, its reply and a realignment that the command needs first share one deadline:
// they are one session call, and the instrument-status poll after it an exchange of its own.
template <class Operations>
HRESULT CNodeIo::QueryInOneCall(LONG timeout, Operations operations)
{
    return OnIoSession([&](IIoSession& s) {
        HRESULT hr;
        {
            // The inner braces matter: call is destroyed at their end, before PollInstrErrors
            // runs. With the poll inside them, it would fall under the query's deadline.
            CIoCall call(s, timeout);
            hr = operations(s);
        }
        // A failed query keeps its own HRESULT and skips the poll. After a success the caller gets
        // the poll's result, so a query whose reply was read and stored can still return a
        // failure.
        return FAILED(hr) ? hr : s.PollInstrErrors();
    });
}

template <class ReadReply>
HRESULT CNodeIo::QueryfInOneCall(const char* format, va_list* args, ReadReply read)
{
    return QueryInOneCall(kIoKeepTimeout, [&](IIoSession& s) {
        HRESULT hr = s.VPrintfNoPoll(format, args, kIoKeepTimeout);
        // The flush has to come before the read: the instrument cannot answer a command that is
        // still in the write buffer. Each step runs only if the one before it succeeded.
        if (SUCCEEDED(hr)) hr = s.FlushWrite(true, kIoKeepTimeout);
        return FAILED(hr) ? hr : read(s);
    });
}

HRESULT CNodeIo::QueryCommand(LONG timeout, ...)
{
    const std::string command = GetCurrentCommand();
    const std::string response = GetCurrentResponse();
    va_list args;
    // va_start and va_end must stand in the same function, so the helpers get only the address of
    // args. The lambda has finished by the time va_end runs, because OnIoSession calls it
    // directly.
    va_start(args, timeout);
    const HRESULT hr = QueryInOneCall(timeout, [&](IIoSession& s) {
        HRESULT hrIo = s.WriteStringNoPoll(command, true, kIoKeepTimeout);
        // The variadic arguments are the destinations of the scan. They must match the conversions
        // of the response format in number, order and type, which the compiler cannot check here.
        if (SUCCEEDED(hrIo)) hrIo = s.VScanfNoPoll(response.c_str(), &args, kIoKeepTimeout);
        return FAILED(hrIo) ? hrIo : s.FlushRead(kIoKeepTimeout);
    });
    va_end(args);
    return hr;
}

HRESULT CNodeIo::QueryString(BSTR* out, LONG timeout)
{
    const std::string command = GetCurrentCommand();
    return OnIoSession([&](IIoSession& s) { return s.QueryString(command, out, timeout); });
}

HRESULT CNodeIo::QueryString(std::string& out, LONG, LONG timeout)
{
    const std::string command = GetCurrentCommand();
    return OnIoSession([&](IIoSession& s) { return s.QueryString(command, out, timeout); });
}

template <class T>
HRESULT CNodeIo::QueryNumber(T* value, LONG timeout)
{
    return QueryNumber(GetCurrentCommand(), value, timeout);
}

HRESULT CNodeIo::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = OnIoSession([&](IIoSession& s) {
        HRESULT hrIo = s.VPrintf(format, &args, kIoKeepTimeout);
        // The flush ends the message; it is skipped when formatting failed, and the caller then
        // gets the formatting error.
        return FAILED(hrIo) ? hrIo : s.FlushWrite(true, kIoKeepTimeout);
    });
    va_end(args);
    return hr;
}

HRESULT CNodeIo::PrintfNoPoll(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = OnIoSession([&](IIoSession& s) {
        HRESULT hrIo = s.VPrintfNoPoll(format, &args, kIoKeepTimeout);
        return FAILED(hrIo) ? hrIo : s.FlushWrite(true, kIoKeepTimeout);
    });
    va_end(args);
    return hr;
}

HRESULT CNodeIo::QueryResponse(const char* command, std::string& out, LONG maxCount, LONG timeout)
{
    // The scan takes its arguments as pointers in the order of the format, so the address of
    // maxCount, the count that # asks for, stands before that of out.
    return OnIoSession([&](IIoSession& s) { return s.QueryfWithTimeout(command, "%#$Cs", timeout, &maxCount, &out); });
}

template <class T>
HRESULT CNodeIo::QueryNumber(const std::string& command, T* value, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.QueryNumber(command, value, true, timeout); });
}

HRESULT CNodeIo::QueryfString(const char* format, std::string& out, LONG unusedLength, ...)
{
    va_list args;
    va_start(args, unusedLength);
    // The NoPoll read is used because QueryInOneCall polls once, after the whole query has
    // succeeded.
    const HRESULT hr =
        QueryfInOneCall(format, &args, [&](IIoSession& s) { return s.ReadStringNoPoll(out, kIoKeepTimeout); });
    va_end(args);
    return hr;
}

template <class T>
HRESULT CNodeIo::QueryfNumber(const char* format, T* value, ...)
{
    va_list args;
    // The arguments after value feed the format, while value is only the destination: with the
    // format "CH%d?" and a 3 after value, the command is "CH3?".
    va_start(args, value);
    const HRESULT hr =
        QueryfInOneCall(format, &args, [&](IIoSession& s) { return s.ReadNumberNoPoll(value, true, kIoKeepTimeout); });
    va_end(args);
    return hr;
}

HRESULT CNodeIo::Read(SAFEARRAY** out, LONG count, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.Read(out, count, true, timeout); });
}

HRESULT CNodeIo::ReadString(std::string& out, LONG, LONG timeout, bool useReadTerminator)
{
    return OnIoSession([&](IIoSession& s) {
        if (useReadTerminator) return s.ReadString(out, timeout);
        // The read terminator is a setting of the session and outlives this call, so it is copied
        // before it is replaced. A return added between the two SetReadTerminator calls would
        // leave later reads with the wrong terminator.
        const std::string saved = s.GetReadTerminator();
        s.SetReadTerminator("");
        const HRESULT hr = s.ReadString(out, timeout);
        s.SetReadTerminator(saved);
        return hr;
    });
}

HRESULT CNodeIo::Read(char* buffer, LONG count, LONG* actual, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.Read(buffer, count, actual, true, timeout); });
}

HRESULT CNodeIo::Write(SAFEARRAY* data, LONG count, LONG timeout)
{
    // This form has no output for the count written, so nullptr takes its place; the buffer
    // overload passes the caller's pointer instead.
    return OnIoSession([&](IIoSession& s) { return s.Write(data, count, nullptr, true, timeout); });
}

HRESULT CNodeIo::WriteString(const std::string& text, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteString(text, true, timeout); });
}

HRESULT CNodeIo::Write(const char* buffer, LONG count, LONG* actual, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.Write(buffer, count, actual, true, timeout); });
}

HRESULT CNodeIo::WriteNoPoll(SAFEARRAY* data, LONG count, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteNoPoll(data, count, nullptr, true, timeout); });
}

HRESULT CNodeIo::WriteStringNoPoll(const std::string& text, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteStringNoPoll(text, true, timeout); });
}

HRESULT CNodeIo::WriteNoPoll(const char* buffer, LONG count, LONG* actual, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteNoPoll(buffer, count, actual, true, timeout); });
}

HRESULT CNodeIo::Clear()
{
    return OnIoSession([&](IIoSession& s) { return s.Clear(); });
}

HRESULT CNodeIo::ReadStatusByte(LONG* out)
{
    return OnIoSession([&](IIoSession& s) {
        SHORT status = 0;
        const HRESULT hr = s.ReadStatusByte(&status);
        // A null out is accepted: the status byte is still read from the instrument and only the
        // value is dropped.
        if (SUCCEEDED(hr) && out != nullptr) *out = status;
        return hr;
    });
}

HRESULT CNodeIo::SetTimeout(LONG milliseconds)
{
    return OnIoSession([&](IIoSession& s) { return s.SetTimeout(milliseconds); });
}

HRESULT CNodeIo::GetTimeout(LONG* milliseconds)
{
    return OnIoSession([&](IIoSession& s) { return s.GetTimeout(milliseconds); });
}

// The template bodies are visible only in this source file, so other files link against these
// instantiations. A number type missing from DFW_IO_ELEMENT_TYPES would compile there and fail at
// link time. QueryInOneCall and QueryfInOneCall need no entry, since their callers above
// instantiate them.
#define DFW_NODE_INSTANTIATE_QUERY_NUMBER(T)                                                                \
    template HRESULT CNodeIo::QueryNumber<T>(T*, LONG);                                                      \
    template HRESULT CNodeIo::QueryNumber<T>(const std::string&, T*, LONG);                                  \
    template HRESULT CNodeIo::QueryfNumber<T>(const char*, T*, ...);
DFW_IO_ELEMENT_TYPES(DFW_NODE_INSTANTIATE_QUERY_NUMBER)
#undef DFW_NODE_INSTANTIATE_QUERY_NUMBER
