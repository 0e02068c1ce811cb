#pragma once
// IIoSession: the driver's one I/O session with the instrument, as the driver core and the method
// implementations see it: settings, formatted I/O, typed writes, reads and queries of strings,
// numbers, lists and IEEE 488.2 binary blocks. A plain abstract class (no reference counting).
//
// A session implements a small set of virtual primitives: the settings, one entry for formatted
// I/O, the unpolled raw and string transfers, and one unpolled primitive per typed family that
// takes its element type as a variant. Every other operation is written once here over them.
//
// Every transfer exists twice with the same arguments: the NoPoll form only does the I/O; the plain
// form runs it and, when it succeeded, returns the instrument-status poll's result instead (for most
// forms with a flush flag only when that flag is true).
//
// The last argument of each timed operation is a time-out in milliseconds: below -1 (callers pass
// kIoKeepTimeout) leaves the session's time-out alone; -1 or more is in force for the length of the
// call.
// Strings are 8-bit text (std::string); the element types of the typed families are BYTE, SHORT,
// LONG, float and double.
#include <cstdarg>
#include <string>
#include <type_traits>
#include <variant>

#include "dfw/shared/dfwlowlevelio.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;
class CComBSTR;
class CIoCall;
class IEnumFormatter;
class IErrorReporter;

// The instrument-status check after I/O; the driver implements it, a repeated capability forwards.
class IInstrErrorPoller {
public:
    virtual HRESULT PollInstrErrors() = 0;

protected:
    ~IInstrErrorPoller() = default;
};

// The element types of the typed session families.
#define DFW_IO_ELEMENT_TYPES(X) X(BYTE) X(SHORT) X(LONG) X(float) X(double)

template <class T>
concept IoElement = std::is_same_v<T, BYTE> || std::is_same_v<T, SHORT> || std::is_same_v<T, LONG> ||
                    std::is_same_v<T, float> || std::is_same_v<T, double>;

// One number of an element type, a pointer to one or to an array of them, and an array to write.
using IoNumber = std::variant<BYTE, SHORT, LONG, float, double>;
using IoElements = std::variant<BYTE*, SHORT*, LONG*, float*, double*>;
using IoConstElements = std::variant<const BYTE*, const SHORT*, const LONG*, const float*, const double*>;

// The element type codes (eType) of the SAFEARRAY list and block reads; 3 is none, and only lists
// take BSTR.
enum : LONG {
    IO_ELEMENT_BYTE = 0,
    IO_ELEMENT_SHORT = 1,
    IO_ELEMENT_LONG = 2,
    IO_ELEMENT_FLOAT = 4,
    IO_ELEMENT_DOUBLE = 5,
    IO_ELEMENT_BSTR = 6,
};

// The shapes of formatted I/O. Printf and Scanf run under the session's time-out; the
// WithTimeout forms keep the given one in force for the whole call and its poll; the V forms run
// the engine under it and poll after it has been restored. A query drops unread input first.
enum class IoFormatted { Printf, VPrintf, Scanf, ScanfWithTimeout, VScanf, QueryfWithTimeout, VQueryf };

// Access mode of Lock.
enum VisaAccessMode : LONG { VisaExclusiveLock = 0, VisaSharedLock = 1 };

class IIoSession {
public:
    // ================================================================ primitives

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

    // Formatted I/O of one shape; with bPoll the plain form (the message or response ended, then
    // the poll). Printf, VPrintf and the scans use pszFormat only. A query hands one argument list
    // to both engines: the write format's values first, then the read format's output pointers.
    virtual HRESULT Formatted(IoFormatted shape, bool bPoll, const char* pszFormat, const char* pszReadFormat,
                              va_list* pArgs, LONG lTimeout) = 0;

    // Raw and string transfers. With bFlush a write ends the command; a read discards the rest of
    // the response afterwards. A query sends its command as one message, then reads its reply.
    virtual HRESULT WriteNoPoll(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteNoPoll(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteNoPoll(char ch, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(const char* pszBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(BSTR bstrBuf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteStringNoPoll(const std::string& buf, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNoPoll(char* pch, LONG lTimeout) = 0;
    virtual HRESULT ReadStringNoPoll(BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT ReadStringNoPoll(std::string& result, LONG lTimeout) = 0;
    virtual HRESULT QueryStringNoPoll(const std::string& command, BSTR* pbstrResult, LONG lTimeout) = 0;
    virtual HRESULT QueryStringNoPoll(const std::string& command, std::string& result, LONG lTimeout) = 0;

    // The typed families, unpolled, for any element type. Numbers are written as decimal text;
    // lists have the separator between their values and are split at any character of the
    // delimiter set; blocks are IEEE 488.2 definite-length blocks. With bSeek a block read skips
    // everything before the first "#".
    virtual HRESULT WriteNumberOf(IoNumber value, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadNumberOf(IoElements pValue, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT QueryNumberOf(const std::string& command, IoElements pValue, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT WriteListOf(IoConstElements pValues, LONG lCount, const std::string& separator, bool bFlush,
                                LONG lTimeout) = 0;
    virtual HRESULT ReadListOf(IoElements pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                               LONG lTimeout) = 0;
    virtual HRESULT QueryListOf(const std::string& command, IoElements pData, LONG lCapacity, LONG* plActual,
                                const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT WriteBinaryBlockOf(IoConstElements pValues, LONG lCount, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadBinaryBlockOf(IoElements pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,
                                      LONG lTimeout) = 0;

    // The array and string forms of lists and blocks, unpolled. eType: an IO_ELEMENT_ code.
    virtual HRESULT WriteListNoPoll(SAFEARRAY* psaValues, const std::string& separator, bool bFlush,
                                    LONG lTimeout) = 0;
    virtual HRESULT ReadListNoPoll(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters,
                                   LONG lTimeout) = 0;
    virtual HRESULT ReadListNoPoll(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                                   LONG lTimeout) = 0;
    virtual HRESULT QueryListNoPoll(const std::string& command, SAFEARRAY** ppsaData, LONG eType,
                                    const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT QueryListNoPoll(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                                    const std::string& delimiters, LONG lTimeout) = 0;
    virtual HRESULT WriteBinaryBlockNoPoll(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout) = 0;
    virtual HRESULT ReadBinaryBlockNoPoll(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush,
                                          LONG lTimeout) = 0;

    // ================================================================ over the primitives

    // Formatted I/O.
    template <class... Args> HRESULT Printf(const char* pszFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::Printf, true, pszFormat, nullptr, kIoKeepTimeout, args...);
    }
    template <class... Args> HRESULT PrintfNoPoll(const char* pszFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::Printf, false, pszFormat, nullptr, kIoKeepTimeout, args...);
    }
    HRESULT VPrintf(const char* pszFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VPrintf, true, pszFormat, nullptr, pArgs, lTimeout);
    }
    HRESULT VPrintfNoPoll(const char* pszFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VPrintf, false, pszFormat, nullptr, pArgs, lTimeout);
    }
    template <class... Args> HRESULT Scanf(const char* pszFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::Scanf, true, pszFormat, nullptr, kIoKeepTimeout, args...);
    }
    template <class... Args> HRESULT ScanfNoPoll(const char* pszFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::Scanf, false, pszFormat, nullptr, kIoKeepTimeout, args...);
    }
    template <class... Args> HRESULT ScanfWithTimeout(const char* pszFormat, LONG lTimeout, Args... args)
    {
        return FormattedArgs(IoFormatted::ScanfWithTimeout, true, pszFormat, nullptr, lTimeout, args...);
    }
    template <class... Args> HRESULT ScanfWithTimeoutNoPoll(const char* pszFormat, LONG lTimeout, Args... args)
    {
        return FormattedArgs(IoFormatted::ScanfWithTimeout, false, pszFormat, nullptr, lTimeout, args...);
    }
    HRESULT VScanf(const char* pszFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VScanf, true, pszFormat, nullptr, pArgs, lTimeout);
    }
    HRESULT VScanfNoPoll(const char* pszFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VScanf, false, pszFormat, nullptr, pArgs, lTimeout);
    }
    template <class... Args> HRESULT Queryf(const char* pszWriteFormat, const char* pszReadFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::QueryfWithTimeout, true, pszWriteFormat, pszReadFormat, kIoKeepTimeout,
                             args...);
    }
    template <class... Args> HRESULT QueryfNoPoll(const char* pszWriteFormat, const char* pszReadFormat, Args... args)
    {
        return FormattedArgs(IoFormatted::QueryfWithTimeout, false, pszWriteFormat, pszReadFormat, kIoKeepTimeout,
                             args...);
    }
    template <class... Args>
    HRESULT QueryfWithTimeout(const char* pszWriteFormat, const char* pszReadFormat, LONG lTimeout, Args... args)
    {
        return FormattedArgs(IoFormatted::QueryfWithTimeout, true, pszWriteFormat, pszReadFormat, lTimeout, args...);
    }
    template <class... Args>
    HRESULT QueryfWithTimeoutNoPoll(const char* pszWriteFormat, const char* pszReadFormat, LONG lTimeout,
                                    Args... args)
    {
        return FormattedArgs(IoFormatted::QueryfWithTimeout, false, pszWriteFormat, pszReadFormat, lTimeout,
                             args...);
    }
    HRESULT VQueryf(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VQueryf, true, pszWriteFormat, pszReadFormat, pArgs, lTimeout);
    }
    HRESULT VQueryfNoPoll(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs, LONG lTimeout)
    {
        return Formatted(IoFormatted::VQueryf, false, pszWriteFormat, pszReadFormat, pArgs, lTimeout);
    }

    // Raw and string transfers, polled. A single-character read polls although it never ends the
    // response; a string read or query always polls.
    HRESULT Write(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteNoPoll(psa, lCount, plActual, bFlush, lTimeout), bFlush);
    }
    HRESULT Write(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteNoPoll(pBuf, lCount, plActual, bFlush, lTimeout), bFlush);
    }
    HRESULT Write(char ch, bool bFlush, LONG lTimeout) { return ThenPoll(WriteNoPoll(ch, bFlush, lTimeout), bFlush); }
    HRESULT WriteString(const char* pszBuf, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteStringNoPoll(pszBuf, bFlush, lTimeout), bFlush);
    }
    HRESULT WriteString(BSTR bstrBuf, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteStringNoPoll(bstrBuf, bFlush, lTimeout), bFlush);
    }
    HRESULT WriteString(const std::string& buf, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteStringNoPoll(buf, bFlush, lTimeout), bFlush);
    }
    HRESULT Read(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(ReadNoPoll(ppsa, lCount, bFlush, lTimeout), bFlush);
    }
    HRESULT Read(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(ReadNoPoll(pBuf, lCount, plActual, bFlush, lTimeout), bFlush);
    }
    HRESULT Read(char* pch, LONG lTimeout) { return ThenPoll(ReadNoPoll(pch, lTimeout), true); }
    HRESULT ReadString(BSTR* pbstrResult, LONG lTimeout) { return ThenPoll(ReadStringNoPoll(pbstrResult, lTimeout), true); }
    HRESULT ReadString(std::string& result, LONG lTimeout) { return ThenPoll(ReadStringNoPoll(result, lTimeout), true); }
    HRESULT QueryString(const std::string& command, BSTR* pbstrResult, LONG lTimeout)
    {
        return ThenPoll(QueryStringNoPoll(command, pbstrResult, lTimeout), true);
    }
    HRESULT QueryString(const std::string& command, std::string& result, LONG lTimeout)
    {
        return ThenPoll(QueryStringNoPoll(command, result, lTimeout), true);
    }

    // Numbers. The command forms write the command without ending it, then the number.
    template <IoElement T> HRESULT WriteNumberNoPoll(T value, bool bFlush, LONG lTimeout)
    {
        return WriteNumberOf(value, bFlush, lTimeout);
    }
    template <IoElement T> HRESULT WriteNumber(T value, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteNumberNoPoll(value, bFlush, lTimeout), bFlush);
    }
    template <IoElement T> HRESULT WriteNumberNoPoll(const std::string& command, T value, bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteNumberNoPoll(value, bFlush, lTimeout); });
    }
    template <IoElement T> HRESULT WriteNumber(const std::string& command, T value, bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteNumber(value, bFlush, lTimeout); });
    }
    template <IoElement T> HRESULT ReadNumberNoPoll(T* pValue, bool bFlush, LONG lTimeout)
    {
        return ReadNumberOf(pValue, bFlush, lTimeout);
    }
    template <IoElement T> HRESULT ReadNumber(T* pValue, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(ReadNumberNoPoll(pValue, bFlush, lTimeout), bFlush);
    }
    template <IoElement T> HRESULT QueryNumberNoPoll(const std::string& command, T* pValue, bool bFlush, LONG lTimeout)
    {
        return QueryNumberOf(command, pValue, bFlush, lTimeout);
    }
    template <IoElement T> HRESULT QueryNumber(const std::string& command, T* pValue, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(QueryNumberNoPoll(command, pValue, bFlush, lTimeout), bFlush);
    }

    // Lists: into a caller's array (a read or query always polls), from one, or as a SAFEARRAY.
    // The command forms of a write send the command without ending it, then the list.
    template <IoElement T>
    HRESULT ReadListNoPoll(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, LONG lTimeout)
    {
        return ReadListOf(pData, lCapacity, plActual, delimiters, lTimeout);
    }
    template <IoElement T>
    HRESULT ReadList(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, LONG lTimeout)
    {
        return ThenPoll(ReadListNoPoll(pData, lCapacity, plActual, delimiters, lTimeout), true);
    }
    HRESULT ReadList(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, LONG lTimeout)
    {
        return ThenPoll(ReadListNoPoll(pData, lCapacity, plActual, delimiters, lTimeout), true);
    }
    HRESULT ReadList(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters, LONG lTimeout)
    {
        return ThenPoll(ReadListNoPoll(ppsaData, eType, delimiters, lTimeout), true);
    }
    template <IoElement T>
    HRESULT QueryListNoPoll(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,
                            const std::string& delimiters, LONG lTimeout)
    {
        return QueryListOf(command, pData, lCapacity, plActual, delimiters, lTimeout);
    }
    template <IoElement T>
    HRESULT QueryList(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,
                      const std::string& delimiters, LONG lTimeout)
    {
        return ThenPoll(QueryListNoPoll(command, pData, lCapacity, plActual, delimiters, lTimeout), true);
    }
    HRESULT QueryList(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                      const std::string& delimiters, LONG lTimeout)
    {
        return ThenPoll(QueryListNoPoll(command, pData, lCapacity, plActual, delimiters, lTimeout), true);
    }
    HRESULT QueryList(const std::string& command, SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters,
                      LONG lTimeout)
    {
        return ThenPoll(QueryListNoPoll(command, ppsaData, eType, delimiters, lTimeout), true);
    }
    template <IoElement T>
    HRESULT WriteListNoPoll(const T* pValues, LONG lCount, const std::string& separator, bool bFlush, LONG lTimeout)
    {
        return WriteListOf(pValues, lCount, separator, bFlush, lTimeout);
    }
    template <IoElement T>
    HRESULT WriteList(const T* pValues, LONG lCount, const std::string& separator, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteListNoPoll(pValues, lCount, separator, bFlush, lTimeout), bFlush);
    }
    HRESULT WriteList(SAFEARRAY* psaValues, const std::string& separator, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteListNoPoll(psaValues, separator, bFlush, lTimeout), bFlush);
    }
    template <IoElement T>
    HRESULT WriteListNoPoll(const std::string& command, const T* pValues, LONG lCount, const std::string& separator,
                            bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout,
                        [&] { return WriteListNoPoll(pValues, lCount, separator, bFlush, lTimeout); });
    }
    template <IoElement T>
    HRESULT WriteList(const std::string& command, const T* pValues, LONG lCount, const std::string& separator,
                      bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteList(pValues, lCount, separator, bFlush, lTimeout); });
    }
    HRESULT WriteListNoPoll(const std::string& command, SAFEARRAY* psaValues, const std::string& separator,
                            bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteListNoPoll(psaValues, separator, bFlush, lTimeout); });
    }
    HRESULT WriteList(const std::string& command, SAFEARRAY* psaValues, const std::string& separator, bool bFlush,
                      LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteList(psaValues, separator, bFlush, lTimeout); });
    }

    // IEEE 488.2 definite-length blocks. A read of float or double into a caller's array polls
    // whatever the flush flag says; every other block transfer polls only with it.
    template <IoElement T> HRESULT WriteBinaryBlockNoPoll(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout)
    {
        return WriteBinaryBlockOf(pValues, lCount, bFlush, lTimeout);
    }
    template <IoElement T> HRESULT WriteBinaryBlock(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteBinaryBlockNoPoll(pValues, lCount, bFlush, lTimeout), bFlush);
    }
    HRESULT WriteBinaryBlock(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(WriteBinaryBlockNoPoll(psaValues, bFlush, lTimeout), bFlush);
    }
    template <IoElement T>
    HRESULT WriteBinaryBlockNoPoll(const std::string& command, const T* pValues, LONG lCount, bool bFlush,
                                   LONG lTimeout)
    {
        return SendThen(command, false, lTimeout,
                        [&] { return WriteBinaryBlockNoPoll(pValues, lCount, bFlush, lTimeout); });
    }
    template <IoElement T>
    HRESULT WriteBinaryBlock(const std::string& command, const T* pValues, LONG lCount, bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteBinaryBlock(pValues, lCount, bFlush, lTimeout); });
    }
    HRESULT WriteBinaryBlockNoPoll(const std::string& command, SAFEARRAY* psaValues, bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteBinaryBlockNoPoll(psaValues, bFlush, lTimeout); });
    }
    HRESULT WriteBinaryBlock(const std::string& command, SAFEARRAY* psaValues, bool bFlush, LONG lTimeout)
    {
        return SendThen(command, false, lTimeout, [&] { return WriteBinaryBlock(psaValues, bFlush, lTimeout); });
    }
    template <IoElement T>
    HRESULT ReadBinaryBlockNoPoll(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush, LONG lTimeout)
    {
        return ReadBinaryBlockOf(pData, lCapacity, plActual, bSeek, bFlush, lTimeout);
    }
    template <IoElement T>
    HRESULT ReadBinaryBlock(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(ReadBinaryBlockNoPoll(pData, lCapacity, plActual, bSeek, bFlush, lTimeout),
                        bFlush || std::is_floating_point_v<T>);
    }
    HRESULT ReadBinaryBlock(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush, LONG lTimeout)
    {
        return ThenPoll(ReadBinaryBlockNoPoll(ppsaData, eType, bSeek, bFlush, lTimeout), bFlush);
    }

protected:
    ~IIoSession() = default;

    // One session call around several operations, such as a query's command and its reply (CIoCall
    // holds one for a scope): their device transfers share one deadline, lTimeout milliseconds
    // (kIoKeepTimeout: the session's time-out) from the call's first transfer, and a realignment
    // that the command needs first counts toward it. Calls nest; the outermost one's time-out
    // holds, so that an operation inside with a time-out of its own keeps the call's deadline.
    friend class CIoCall;
    virtual void BeginCall(LONG lTimeout) = 0;
    virtual void EndCall() = 0;

    // The plain form's rule: a failure as it is; after a success the poll's result when bPoll.
    HRESULT ThenPoll(HRESULT hr, bool bPoll) { return FAILED(hr) || !bPoll ? hr : PollInstrErrors(); }
    // The command written (with bEnd as one whole message), then the next step after its success.
    template <class Next> HRESULT SendThen(const std::string& command, bool bEnd, LONG lTimeout, Next next)
    {
        HRESULT hr = WriteStringNoPoll(command, bEnd, lTimeout);
        return FAILED(hr) ? hr : next();
    }

private:
    HRESULT FormattedArgs(IoFormatted shape, bool bPoll, const char* pszFormat, const char* pszReadFormat,
                          LONG lTimeout, ...)
    {
        va_list args;
        va_start(args, lTimeout);
        const HRESULT hr = Formatted(shape, bPoll, pszFormat, pszReadFormat, &args, lTimeout);
        va_end(args);
        return hr;
    }
};

// One call of a session for the length of a scope (IIoSession::BeginCall).
class CIoCall {
public:
    CIoCall(IIoSession& session, LONG lTimeout) : m_session(session) { m_session.BeginCall(lTimeout); }
    ~CIoCall() { m_session.EndCall(); }
    CIoCall(const CIoCall&) = delete;
    CIoCall& operator=(const CIoCall&) = delete;

private:
    IIoSession& m_session;
};
