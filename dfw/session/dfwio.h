#pragma once
// IIoSession: the driver's one I/O session with the instrument, as the driver core and the method
// implementations see it: settings, formatted I/O, typed writes, reads and queries of strings,
// numbers, lists and IEEE 488.2 binary blocks. A plain abstract class (no reference counting).
//
// Every transfer exists twice with the same arguments: the NoPoll form only does the I/O; the plain
// form runs it and, when it succeeded, returns the instrument-status poll's result instead (for most
// forms with a flush flag only when that flag is true).
//
// The last argument of each timed operation is a time-out in milliseconds: below -1 (callers pass
// -2) leaves the session's time-out alone; -1 or more is in force for the length of the call.
// Strings are 8-bit text (std::string); the element types of the typed families are, always in this
// order, BYTE, SHORT, LONG, float and double.
#include <cstdarg>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;
class CComBSTR;
class IEnumFormatter;
class IErrorReporter;
class IInstrErrorPoller;

// The element types of the typed session families, in their overload order.
#define DFW_IO_ELEMENT_TYPES(X) X(BYTE) X(SHORT) X(LONG) X(float) X(double)

// Access mode of Lock.
enum VisaAccessMode : LONG { VisaExclusiveLock = 0, VisaSharedLock = 1 };

// The typed overloads of one family, declared as pure operations of the interface.
#define DFW_IO_DECLARE_QUERY_NUMBER(T)                                                                    \
    virtual HRESULT QueryNumber(const std::string& command, T* pValue, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_QUERY_NUMBER_NOPOLL(T)                                                             \
    virtual HRESULT QueryNumberNoPoll(const std::string& command, T* pValue, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_QUERY_LIST(T)                                                                      \
    virtual HRESULT QueryList(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,        \
                              const std::string& delimiters, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_QUERY_LIST_NOPOLL(T)                                                               \
    virtual HRESULT QueryListNoPoll(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,  \
                                    const std::string& delimiters, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_NUMBER_COMMAND(T)                                                            \
    virtual HRESULT WriteNumber(const std::string& command, T value, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_NUMBER(T) virtual HRESULT WriteNumber(T value, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_NUMBER_NOPOLL_COMMAND(T)                                                     \
    virtual HRESULT WriteNumberNoPoll(const std::string& command, T value, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_NUMBER_NOPOLL(T)                                                             \
    virtual HRESULT WriteNumberNoPoll(T value, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_LIST_COMMAND(T)                                                              \
    virtual HRESULT WriteList(const std::string& command, const T* pValues, LONG lCount,                  \
                              const std::string& separator, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_LIST(T)                                                                      \
    virtual HRESULT WriteList(const T* pValues, LONG lCount, const std::string& separator, bool bFlush,   \
                              LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_LIST_NOPOLL_COMMAND(T)                                                       \
    virtual HRESULT WriteListNoPoll(const std::string& command, const T* pValues, LONG lCount,            \
                                    const std::string& separator, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_LIST_NOPOLL(T)                                                               \
    virtual HRESULT WriteListNoPoll(const T* pValues, LONG lCount, const std::string& separator,          \
                                    bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_BLOCK_COMMAND(T)                                                             \
    virtual HRESULT WriteBinaryBlock(const std::string& command, const T* pValues, LONG lCount,           \
                                     bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_BLOCK(T)                                                                     \
    virtual HRESULT WriteBinaryBlock(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_BLOCK_NOPOLL_COMMAND(T)                                                      \
    virtual HRESULT WriteBinaryBlockNoPoll(const std::string& command, const T* pValues, LONG lCount,     \
                                           bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_WRITE_BLOCK_NOPOLL(T)                                                              \
    virtual HRESULT WriteBinaryBlockNoPoll(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_NUMBER(T) virtual HRESULT ReadNumber(T* pValue, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_NUMBER_NOPOLL(T)                                                              \
    virtual HRESULT ReadNumberNoPoll(T* pValue, bool bFlush, LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_LIST(T)                                                                       \
    virtual HRESULT ReadList(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,    \
                             LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_LIST_NOPOLL(T)                                                                \
    virtual HRESULT ReadListNoPoll(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, \
                                   LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_BLOCK(T)                                                                      \
    virtual HRESULT ReadBinaryBlock(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,   \
                                    LONG lTimeout) = 0;
#define DFW_IO_DECLARE_READ_BLOCK_NOPOLL(T)                                                               \
    virtual HRESULT ReadBinaryBlockNoPoll(T* pData, LONG lCapacity, LONG* plActual, bool bSeek,          \
                                          bool bFlush, LONG lTimeout) = 0;

class IIoSession {
public:
    // Session life. Initialize opens the resource (the I/O library's business); the three pointers
    // are kept, not owned, until Close. A null one fails with E_POINTER and changes nothing. Close
    // is S_OK also on a session that is not open.
    virtual HRESULT Initialize(const std::string& resourceDescriptor, IInstrErrorPoller* pErrorPoller,
                               IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter) = 0;
    virtual HRESULT Close() = 0;

    // Settings and control.
    virtual HRESULT ReadStatusByte(SHORT* psStatusByte) = 0;
    virtual HRESULT Clear() = 0;
    virtual std::string GetReadTerminator() = 0;
    virtual void SetReadTerminator(const std::string& terminator) = 0;
    virtual std::string GetWriteTerminator() = 0;
    virtual void SetWriteTerminator(const std::string& terminator) = 0;
    virtual bool GetInstrumentBigEndian() = 0;
    virtual void SetInstrumentBigEndian(bool bBigEndian) = 0;
    virtual HRESULT SetTimeout(LONG lTimeout) = 0;
    virtual HRESULT GetTimeout(LONG* plTimeout) = 0;
    virtual HRESULT SetTerminationCharacter(BYTE cTermChar) = 0;
    virtual HRESULT GetTerminationCharacter(BYTE* pcTermChar) = 0;
    virtual HRESULT SetTerminationCharacterEnabled(bool bEnabled) = 0;
    virtual HRESULT GetTerminationCharacterEnabled(bool* pbEnabled) = 0;
    // Mask 0 the read buffer, 1 the write buffer, 2 both.
    virtual HRESULT SetBufferSize(LONG lMask, LONG lSize) = 0;
    virtual HRESULT GetReadBufferSize(LONG* plSize) = 0;
    virtual HRESULT GetWriteBufferSize(LONG* plSize) = 0;
    // With bEnd the write ends the message: write terminator, END with the last byte.
    virtual HRESULT FlushWrite(bool bEnd, LONG lTimeout) = 0;
    // Discards the rest of the current response.
    virtual HRESULT FlushRead(LONG lTimeout) = 0;
    virtual HRESULT Lock(VisaAccessMode eMode, LONG lLockTimeout, const std::string& requestedKey,
                         std::string& accessKey) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT PollInstrErrors() = 0;

    // Formatted I/O. A query hands one argument list to both engines: the write format's values
    // first, then the read format's output pointers.
    virtual HRESULT Printf(const char* pszFormat, ...) = 0;
    virtual HRESULT PrintfNoPoll(const char* pszFormat, ...) = 0;
    virtual HRESULT VPrintf(const char* pszFormat, va_list* pArgs, LONG lTimeout) = 0;
    virtual HRESULT VPrintfNoPoll(const char* pszFormat, va_list* pArgs, LONG lTimeout) = 0;
    virtual HRESULT Scanf(const char* pszFormat, ...) = 0;
    virtual HRESULT ScanfNoPoll(const char* pszFormat, ...) = 0;
    virtual HRESULT ScanfWithTimeout(const char* pszFormat, LONG lTimeout, ...) = 0;
    virtual HRESULT ScanfWithTimeoutNoPoll(const char* pszFormat, LONG lTimeout, ...) = 0;
    virtual HRESULT VScanf(const char* pszFormat, va_list* pArgs, LONG lTimeout) = 0;
    virtual HRESULT VScanfNoPoll(const char* pszFormat, va_list* pArgs, LONG lTimeout) = 0;
    virtual HRESULT Queryf(const char* pszWriteFormat, const char* pszReadFormat, ...) = 0;
    virtual HRESULT QueryfNoPoll(const char* pszWriteFormat, const char* pszReadFormat, ...) = 0;
    virtual HRESULT QueryfWithTimeout(const char* pszWriteFormat, const char* pszReadFormat, LONG lTimeout, ...) = 0;
    virtual HRESULT QueryfWithTimeoutNoPoll(const char* pszWriteFormat, const char* pszReadFormat, LONG lTimeout,
                                            ...) = 0;
    virtual HRESULT VQueryf(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs,
                            LONG lTimeout) = 0;
    virtual HRESULT VQueryfNoPoll(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs,
                                  LONG lTimeout) = 0;

    // Typed queries: the command as one message, then its reply.
    virtual HRESULT QueryString(const std::string& command, BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT QueryString(const std::string& command, std::string& result, LONG lTimeout) = 0;
    virtual HRESULT QueryStringNoPoll(const std::string& command, BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT QueryStringNoPoll(const std::string& command, std::string& result, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_QUERY_NUMBER)
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_QUERY_NUMBER_NOPOLL)
    // List queries: eType 0 BYTE, 1 short, 2 long, 4 float, 5 double, 6 BSTR.
    virtual HRESULT QueryList(const std::string& command, SAFEARRAY** ppsaData, LONG eType,
                              const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT QueryList(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                              const std::string& delimiters, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_QUERY_LIST)
    virtual HRESULT QueryListNoPoll(const std::string& command, SAFEARRAY** ppsaData, LONG eType,
                                    const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT QueryListNoPoll(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                                    const std::string& delimiters, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_QUERY_LIST_NOPOLL)

    // Raw, string and number writes. With bFlush the write ends the command.
    virtual HRESULT Write(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT Write(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT Write(char ch, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteNoPoll(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteNoPoll(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteNoPoll(char ch, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteString(const char* pszBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteString(BSTR bstrBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteString(const std::string& buf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(const char* pszBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(BSTR bstrBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(const std::string& buf, bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_NUMBER_COMMAND)
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_NUMBER)
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_NUMBER_NOPOLL_COMMAND)
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_NUMBER_NOPOLL)

    // List writes: the values as decimal text with the separator between them.
    virtual HRESULT WriteList(const std::string& command, SAFEARRAY* psaValues, const std::string& separator,
                              bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_LIST_COMMAND)
    virtual HRESULT WriteList(SAFEARRAY* psaValues, const std::string& separator, bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_LIST)
    virtual HRESULT WriteListNoPoll(const std::string& command, SAFEARRAY* psaValues, const std::string& separator,
                                    bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_LIST_NOPOLL_COMMAND)
    virtual HRESULT WriteListNoPoll(SAFEARRAY* psaValues, const std::string& separator, bool bFlush,
                                    LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_LIST_NOPOLL)

    // IEEE 488.2 definite-length binary block writes.
    virtual HRESULT WriteBinaryBlock(const std::string& command, SAFEARRAY* psaValues, bool bFlush,
                                     LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_BLOCK_COMMAND)
    virtual HRESULT WriteBinaryBlock(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_BLOCK)
    virtual HRESULT WriteBinaryBlockNoPoll(const std::string& command, SAFEARRAY* psaValues, bool bFlush,
                                           LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_BLOCK_NOPOLL_COMMAND)
    virtual HRESULT WriteBinaryBlockNoPoll(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_WRITE_BLOCK_NOPOLL)

    // Raw, string and number reads. With bFlush the rest of the response is discarded afterwards.
    virtual HRESULT Read(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT Read(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT Read(char* pch, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(char* pch, LONG lTimeout) = 0;
    virtual HRESULT ReadString(BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT ReadString(std::string& result, LONG lTimeout) = 0;
    virtual HRESULT ReadStringNoPoll(BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT ReadStringNoPoll(std::string& result, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_NUMBER)
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_NUMBER_NOPOLL)

    // List reads: one response split at any character of the delimiter set.
    virtual HRESULT ReadList(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT ReadList(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                             LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_LIST)
    virtual HRESULT ReadListNoPoll(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters,
                                   LONG lTimeout) = 0;
    virtual HRESULT ReadListNoPoll(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                                   LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_LIST_NOPOLL)

    // Binary block reads. With bSeek everything before the first "#" is skipped.
    virtual HRESULT ReadBinaryBlock(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush, LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_BLOCK)
    virtual HRESULT ReadBinaryBlockNoPoll(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush,
                                          LONG lTimeout) = 0;
    DFW_IO_ELEMENT_TYPES(DFW_IO_DECLARE_READ_BLOCK_NOPOLL)

protected:
    ~IIoSession() = default;
};
