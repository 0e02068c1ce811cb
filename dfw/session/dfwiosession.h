#pragma once
// CIoSession: every session operation that does not depend on the I/O library, over the session's
// byte buffer, the formatted I/O engines, the driver's error reporter and its instrument-status
// poller. The I/O library's part (status byte, device clear, time-out, termination character, END,
// locking, the unpolled raw transfers of ILowLevelIo) is left to the VISA sessions built on it.
//
// A session is initialized exactly while it owns a buffer. Every operation of a session without one
// answers message 12 and does no I/O: reported through the stored reporter when a failed repeated
// Initialize left one, otherwise (never initialized, closed) as message 12's HRESULT alone.
//
// The session has no lock: it is used only under the driver's one object lock, so that no two
// threads interleave a query's write and read.
//
// Every operation is one call of the session's exchange (CIoExchange), which stands between the
// buffer and the raw transfers: all the device transfers of a call share one deadline, the
// session's time-out from the call's start, and no response may exceed the maximum response size.
// A read operation that fails while its response was not read whole leaves the exchange out of
// step, and the exchange brings the device back before the next command (the I/O library's device
// clear, or on a line without one a marker query), so that no rest of that response, and no late
// reply, answers a later command.
#include <memory>
#include <string>
#include <type_traits>

#include "dfw/format/dfwinstrbuffer.h"
#include "dfw/session/dfwioexchange.h"
#include "dfw/shared/dfwio.h"
#include "dfw/shared/dfwlowlevelio.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "dfw/shared/dfwutil.h"
#include "platform/com/safearray.h"

class IEnumFormatter;
class IErrorReporter;
class IInstrErrorPoller;

// The HRESULT of message 12, the IVI inherent "not initialized" error.
constexpr HRESULT E_IVI_NOT_INITIALIZED = H_(0x8004701D);

class CIoSession : public virtual IIoSession, public virtual ILowLevelIo, public IExchangeLine {
public:
    CIoSession();
    virtual ~CIoSession();
    CIoSession(const CIoSession&) = delete;
    CIoSession& operator=(const CIoSession&) = delete;

    // The last step of Initialize; the I/O library's sessions complete their set-up here.
    virtual HRESULT FinalizeInitialize() { return S_OK; }

    // Session life: the resource descriptor is the I/O library's business.
    HRESULT Initialize(const std::string& resourceDescriptor, IInstrErrorPoller* pErrorPoller,
                       IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter) override;
    HRESULT Close() override;

    std::string GetReadTerminator() override { return m_readTerminator; }
    void SetReadTerminator(const std::string& terminator) override;
    std::string GetWriteTerminator() override { return m_writeTerminator; }
    void SetWriteTerminator(const std::string& terminator) override;
    // Without a buffer: true (what a new buffer starts with), and a set is dropped.
    bool GetInstrumentBigEndian() override;
    void SetInstrumentBigEndian(bool bBigEndian) override;
    HRESULT SetBufferSize(LONG lMask, LONG lSize) override;
    HRESULT GetReadBufferSize(LONG* plSize) override;
    HRESULT GetWriteBufferSize(LONG* plSize) override;
    HRESULT FlushWrite(bool bEnd, LONG lTimeout) override;
    HRESULT FlushRead(LONG lTimeout) override;
    HRESULT PollInstrErrors() override;

    // The most bytes one response may hold (CIoExchange::kDefaultMaxResponseSize at first); a
    // longer response fails its read with message 45. Kept across Initialize, as the terminators.
    HRESULT SetMaxResponseSize(LONGLONG cbMax);
    LONGLONG GetMaxResponseSize() const { return m_cbMaxResponse; }

    // IExchangeLine: what the exchange asks of its session beyond the raw transfers.
    HRESULT ReportCallTimeout() override;
    bool InputWaiting() override { return false; }
    bool CountsInput() override { return false; }
    bool IsTimeout(HRESULT) override { return false; }
    // Clear under what is left of the deadline as the session's time-out, for a session whose I/O
    // library takes no deadline.
    HRESULT ClearWithin(const IoDeadline& deadline) override;

    // Formatted I/O (dfwiosessionformatted.cpp).
    HRESULT Formatted(IoFormatted shape, bool bPoll, const char* pszFormat, const char* pszReadFormat, va_list* pArgs,
                      LONG lTimeout) override;

    // Raw and string reads and queries (dfwiosessionread.cpp).
    HRESULT QueryStringNoPoll(const std::string& command, BSTR* pbstrResult, LONG lTimeout) override;
    HRESULT QueryStringNoPoll(const std::string& command, std::string& result, LONG lTimeout) override;
    HRESULT ReadNoPoll(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout) override;
    HRESULT ReadNoPoll(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) override;
    HRESULT ReadNoPoll(char* pch, LONG lTimeout) override;
    HRESULT ReadStringNoPoll(BSTR* pbstrResult, LONG lTimeout) override;
    HRESULT ReadStringNoPoll(std::string& result, LONG lTimeout) override;

    // Raw and string writes (dfwiosessionwrite.cpp).
    HRESULT WriteNoPoll(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) override;
    HRESULT WriteNoPoll(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout) override;
    HRESULT WriteNoPoll(char ch, bool bFlush, LONG lTimeout) override;
    HRESULT WriteStringNoPoll(const char* pszBuf, bool bFlush, LONG lTimeout) override;
    HRESULT WriteStringNoPoll(BSTR bstrBuf, bool bFlush, LONG lTimeout) override;
    HRESULT WriteStringNoPoll(const std::string& buf, bool bFlush, LONG lTimeout) override;

    // Numbers (dfwiosessionwrite.cpp, dfwiosessionread.cpp).
    HRESULT WriteNumberOf(IoNumber value, bool bFlush, LONG lTimeout) override;
    HRESULT ReadNumberOf(IoElements pValue, bool bFlush, LONG lTimeout) override;
    HRESULT QueryNumberOf(const std::string& command, IoElements pValue, bool bFlush, LONG lTimeout) override;

    // Lists (dfwiosessionlist.cpp, dfwiosessionlistread.cpp).
    using IIoSession::QueryListNoPoll;
    using IIoSession::ReadListNoPoll;
    using IIoSession::WriteListNoPoll;
    HRESULT WriteListOf(IoConstElements pValues, LONG lCount, const std::string& separator, bool bFlush,
                        LONG lTimeout) override;
    HRESULT ReadListOf(IoElements pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                       LONG lTimeout) override;
    HRESULT QueryListOf(const std::string& command, IoElements pData, LONG lCapacity, LONG* plActual,
                        const std::string& delimiters, LONG lTimeout) override;
    HRESULT WriteListNoPoll(SAFEARRAY* psaValues, const std::string& separator, bool bFlush, LONG lTimeout) override;
    HRESULT ReadListNoPoll(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters, LONG lTimeout) override;
    HRESULT ReadListNoPoll(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                           LONG lTimeout) override;
    HRESULT QueryListNoPoll(const std::string& command, SAFEARRAY** ppsaData, LONG eType,
                            const std::string& delimiters, LONG lTimeout) override;
    HRESULT QueryListNoPoll(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                            const std::string& delimiters, LONG lTimeout) override;

    // IEEE 488.2 definite-length blocks (dfwiosessionblock.cpp).
    using IIoSession::ReadBinaryBlockNoPoll;
    using IIoSession::WriteBinaryBlockNoPoll;
    HRESULT WriteBinaryBlockOf(IoConstElements pValues, LONG lCount, bool bFlush, LONG lTimeout) override;
    HRESULT ReadBinaryBlockOf(IoElements pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,
                              LONG lTimeout) override;
    HRESULT WriteBinaryBlockNoPoll(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout) override;
    HRESULT ReadBinaryBlockNoPoll(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush, LONG lTimeout) override;

    // Reads an IEEE 488.2 definite-length block header, "#", the digit count n and n digits: the
    // block's byte count. With bSeek every byte before the first "#" is dropped. A header that is
    // malformed, or that the response ends before or within, is message 23 "Binary block header
    // not found."; the result is otherwise the status of the last read (S_OK: the response ended
    // with the header).
    HRESULT ReadBinaryBlockHeader(bool bSeek, ULONG* pcbBlock);

    // The polled raw transfers: the I/O library's NoPoll form, then the poll.
    HRESULT LowLevelRead(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelRead(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelReadString(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelReadString(std::string& strBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelWrite(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWrite(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWriteString(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWriteString(const std::string& strBuf, LONG* pcbActual, LONG lTimeout) override;

protected:
    // The session's byte buffer over this session's raw transfers and the given reporter; null
    // when it cannot be had.
    virtual std::unique_ptr<CInstrBuffer> CreateBuffer(IErrorReporter* pErrorReporter);

    // S_OK while the session has a buffer; otherwise message 12.
    HRESULT CheckInitialized();
    // Message 22 for the running method and the parameter.
    HRESULT ReportNullPointer(const char* pszParameter);
    // Message 8 for a count or size that cannot be.
    HRESULT ReportInvalidCount(const char* pszParameter, LONG value);

    // An initialized session's transfer, then the poll after its success.
    template <class Transfer> HRESULT PolledTransfer(Transfer transfer)
    {
        HRESULT hr = CheckInitialized();
        return FAILED(hr) ? hr : ThenPoll(transfer(), true);
    }

    // The session's calls are its exchange's, while it has one.
    void BeginCall(LONG lTimeout) override
    {
        if (m_pExchange) m_pExchange->BeginCall(lTimeout);
    }
    void EndCall() override
    {
        if (m_pExchange) m_pExchange->EndCall();
    }

    // An initialized session's buffer operation as one call under the time-out.
    template <class Operation> HRESULT BufferOperation(LONG lTimeout, Operation operation)
    {
        HRESULT hr = CheckInitialized();
        if (FAILED(hr)) return hr;
        CIoCall call(*this, lTimeout);
        return operation(*m_pBuffer);
    }
    // The same for an operation that reads a response: when it fails before the response was
    // read whole, the rest must not answer a later command.
    template <class Operation> HRESULT ReadOperation(LONG lTimeout, Operation operation)
    {
        return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) { return EndRead(operation(buffer)); });
    }
    HRESULT EndRead(HRESULT hr)
    {
        if (m_pBuffer) m_pExchange->ReadOperationEnded(hr, m_pBuffer->ResponseOpen());
        return hr;
    }
    // A device clear succeeded: what the buffer holds of a response is gone, and the exchange knows
    // what the device may still owe.
    HRESULT ForgetResponse();
    // Before a command that does not pass through the buffer (direct I/O): the device back in step
    // when the exchange is out of step. A failure is reported; the command must not go out.
    HRESULT RecoverBeforeDirectCommand(CIoExchange::DirectCommand command);

    CInstrBuffer* Buffer() { return m_pBuffer.get(); }
    // Null while the session is not initialized.
    CIoExchange* Exchange() { return m_pExchange.get(); }
    IErrorReporter* ErrorReporter() { return m_pErrorReporter; }

private:
    // A number of a response is read as a double ("%e") of at most this many characters.
    static constexpr LONG kNumberWidth = 100;

    IInstrErrorPoller* m_pErrorPoller = nullptr;
    IErrorReporter* m_pErrorReporter = nullptr;
    IEnumFormatter* m_pEnumFormatter = nullptr;
    // The buffer's transfers go through the exchange: it is made first and goes last.
    std::unique_ptr<CIoExchange> m_pExchange;
    std::unique_ptr<CInstrBuffer> m_pBuffer;
    std::string m_readTerminator = "\n";
    std::string m_writeTerminator = "\n";
    LONGLONG m_cbMaxResponse = CIoExchange::kDefaultMaxResponseSize;
    // The length of the last whole response read as a string that went on past its first chunk:
    // the room a new result takes once its reply goes on too.
    size_t m_cbLastLongResponse = 0;

    // The formatted operations' shared steps: the initialized test and the pointer checks (a read
    // format of "" when there is none), the engine, and with bEnd the plain form's end of the
    // message and poll.
    HRESULT CheckFormats(const char* pszFormat, const char* pszFormatName, const char* pszReadFormat,
                         const void* pArgs);
    HRESULT PrintfArgs(const char* pszFormat, va_list* pArgs, bool bEndMessage);
    HRESULT ScanfArgs(const char* pszFormat, va_list* pArgs, bool bEndResponse);
    // The engines of the V forms under the given time-out, without the end of message or poll.
    HRESULT VPrintfArgs(const char* pszFormat, va_list* pArgs, LONG lTimeout);
    HRESULT VScanfArgs(const char* pszFormat, va_list* pArgs, LONG lTimeout);
    HRESULT VQueryfArgs(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs, LONG lTimeout);

    // The initialized test and the BSTR output's check; the output is then null.
    HRESULT CheckBstrResult(BSTR* pbstrResult);
    template <class T> HRESULT QueryNumberNoPollT(const std::string& command, T* pValue, bool bFlush, LONG lTimeout);
    template <class T> HRESULT WriteNumberNoPollT(T value, bool bFlush, LONG lTimeout);
    template <class T> HRESULT ReadNumberNoPollT(T* pValue, bool bFlush, LONG lTimeout);
    template <class Query> HRESULT QueryStringT(const std::string& command, Query readReply, LONG lTimeout);

    // Lists and blocks: one template per family over the element type.
    template <class T>
    HRESULT WriteListNoPollT(const T* pValues, LONG lCount, const std::string& separator, bool bFlush, LONG lTimeout);
    template <class T>
    HRESULT ReadListNoPollT(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, LONG lTimeout);
    // Up to lCapacity numbers of the current response from where the last call stopped, each
    // delimiter consumed; *pbEnded tells that the list cannot go on (end of response, a byte that
    // delimits nothing, a failure). The rest of the response stays.
    template <class T>
    HRESULT ReadListElements(T* pData, LONG lCapacity, LONG* pcRead, const std::string& delimiters, bool* pbEnded);
    HRESULT ReadStringElements(CComBSTR* pData, LONG lCapacity, LONG* pcRead, const std::string& delimiters,
                               bool* pbEnded);
    // A caller's array for a list: S_OK, or the refusal of its capacity or of a missing array. The
    // query forms check it before their command goes out, so that no reply is left unread.
    HRESULT CheckListArray(const void* pData, LONG lCapacity)
    {
        HRESULT hr = CheckInitialized();
        if (FAILED(hr)) return hr;
        if (lCapacity < 0) return ReportInvalidCount("lCapacity", lCapacity);
        if (pData == nullptr && lCapacity > 0) return ReportNullPointer("pData");
        return S_OK;
    }
    // A list read into a caller's array: the array checked, read(&count, &ended) run, the count
    // reported and the rest of the response discarded after its success.
    template <class Read>
    HRESULT ReadListIntoArray(const void* pData, LONG lCapacity, LONG* plActual, LONG lTimeout, Read read)
    {
        return ReadOperation(lTimeout, [&](CInstrBuffer&) {
            HRESULT hrArray = CheckListArray(pData, lCapacity);
            if (FAILED(hrArray)) return hrArray;
            LONG count = 0;
            bool ended = true;
            HRESULT hr = read(&count, &ended);
            if (FAILED(hr)) return hr;
            if (plActual != nullptr) *plActual = count;
            return FlushRead(kIoKeepTimeout);
        });
    }
    template <class T> HRESULT ReadListSafeArrayT(SAFEARRAY** ppsaData, const std::string& delimiters, LONG lTimeout);
    template <class T> HRESULT WriteBinaryBlockNoPollT(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout);
    template <class T>
    HRESULT ReadBinaryBlockNoPollT(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush, LONG lTimeout);
    HRESULT ReadBlockBytes(char* pDest, LONG cbWanted, LONG* pcbReceived, HRESULT* pStatus);
    HRESULT EndBinaryBlock(int64_t cbRemaining, HRESULT status, bool bFlush);
    template <class T> HRESULT ReadBinaryBlockSafeArrayT(SAFEARRAY** ppsaData, bool bSeek, bool bFlush, LONG lTimeout);
    // The SAFEARRAY forms' shared steps: the element type of an array to write, and the new
    // array's output (null check, the old array destroyed).
    template <class Typed> HRESULT WriteSafeArrayAs(SAFEARRAY* psaValues, Typed write)
    {
        HRESULT hr = CheckInitialized();
        if (FAILED(hr)) return hr;
        hr = CheckSafeArray(psaValues, VT_NULL, ErrorReporter());
        if (FAILED(hr)) return hr;
        VARTYPE vt = VT_EMPTY;
        hr = SafeArrayGetVartype(psaValues, &vt);
        if (FAILED(hr)) return hr;
        void* pData = nullptr;
        LONG cElements = 0;
        hr = LockSafeArrayData(psaValues, &pData, &cElements);
        if (FAILED(hr)) return hr;
        switch (vt) {
        case VT_UI1: hr = write(static_cast<const BYTE*>(pData), cElements); break;
        case VT_I2: hr = write(static_cast<const SHORT*>(pData), cElements); break;
        case VT_I4: hr = write(static_cast<const LONG*>(pData), cElements); break;
        case VT_R4: hr = write(static_cast<const float*>(pData), cElements); break;
        case VT_R8: hr = write(static_cast<const double*>(pData), cElements); break;
        default: hr = ReportUnknownArrayType(); break;
        }
        const HRESULT hrUnlock = UnlockSafeArrayData(psaValues);
        return FAILED(hr) ? hr : hrUnlock;
    }
    HRESULT ReportUnknownArrayType();
    HRESULT PrepareSafeArrayOutput(SAFEARRAY** ppsaData);
    // The new array's output prepared and its element type code checked.
    HRESULT PrepareListOutput(SAFEARRAY** ppsaData, LONG eType);
};

