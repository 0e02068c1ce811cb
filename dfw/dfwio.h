#pragma once
// IIoSession: the driver's one I/O session as the driver core reaches it. A plain abstract class,
// not a COM interface: no reference counting. Only the members that opening, identifying and
// closing a session need are declared so far; the session layer adds the rest in this order.
// The last argument of a transfer is a time-out in milliseconds; below -1 (callers pass -2) the
// session's time-out is left alone.
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

class IInstrErrorPoller;
class IErrorReporter;
class IEnumFormatter;

class IIoSession {
public:
    // Opens the resource; the three pointers are kept (not owned) until Close. A null one fails
    // with E_POINTER and changes nothing.
    virtual HRESULT Initialize(const std::string& resourceDescriptor, IInstrErrorPoller* pErrorPoller,
                               IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter) = 0;
    // Always S_OK, also on a session that is not open.
    virtual HRESULT Close() = 0;
    virtual void SetReadTerminator(const std::string& terminator) = 0;
    virtual void SetWriteTerminator(const std::string& terminator) = 0;
    // Writes the command, ends the message and reads the whole reply; polls the instrument status.
    virtual HRESULT QueryString(const std::string& command, std::string& result, LONG timeout) = 0;
    // Writes text; with bFlush the message ends and the instrument status is polled.
    virtual HRESULT WriteString(const std::string& text, bool bFlush, LONG timeout) = 0;

protected:
    ~IIoSession() = default;
};
