// The session core: life, terminators, buffer settings, flushes, the poll and the polled raw
// transfers.
#include "dfw/session/dfwiosession.h"

#include <new>

#include "dfw/session/dfwtimeoutoverride.h"
#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwio.h"

// Nothing is connected yet: m_pBuffer stays null until Initialize succeeds, and CheckInitialized
// takes that null for "not initialized".
CIoSession::CIoSession() = default;

CIoSession::~CIoSession() = default;

// The buffer gets a bare pointer to the exchange, which m_pExchange goes on owning, so the
// exchange must exist before this call. Running out of memory comes back as null, not as an
// exception; the caller reports it.
std::unique_ptr<CInstrBuffer> CIoSession::CreateBuffer(IErrorReporter* pErrorReporter)
{
    try {
        auto pBuffer = std::make_unique<CInstrBuffer>(
            m_pExchange.get(), pErrorReporter, m_readTerminator.data(), static_cast<LONG>(m_readTerminator.size()),
            m_writeTerminator.data(), static_cast<LONG>(m_writeTerminator.size()));
        // A buffer whose blocks could not be had would refuse every transfer: it is no buffer.
        LONG cbRead = 0, cbWrite = 0;
        // Both sizes start at 0, so a query that fails without writing one is refused just like an
        // empty block.
        pBuffer->GetReadBufferSize(&cbRead);
        pBuffer->GetWriteBufferSize(&cbWrite);
        if (cbRead <= 0 || cbWrite <= 0) return nullptr;
        return pBuffer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The arguments are checked before anything is torn down, so a null one leaves an existing
// connection as it was. Past that point the old connection is gone, even if the new one fails.
HRESULT CIoSession::Initialize(const std::string& /*resourceDescriptor*/, IInstrErrorPoller* pErrorPoller,
                               IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter)
{
    if (pErrorPoller == nullptr || pErrorReporter == nullptr || pEnumFormatter == nullptr) return E_POINTER;
    // The buffer goes before the exchange it was given a pointer to; Close keeps the same order.
    m_pBuffer.reset();
    m_pExchange.reset();
    try {
        // A new connection starts in step.
        m_pExchange = std::make_unique<CIoExchange>(*this, *this, *this, pErrorReporter);
        // The limit and the terminators live in the session, so values set before Initialize, or
        // under an earlier connection, reach the new exchange here.
        m_pExchange->SetMaxResponseSize(m_cbMaxResponse);
        m_pExchange->SetReadTerminatorLength(m_readTerminator.size());
        m_pBuffer = CreateBuffer(pErrorReporter);
    } catch (const std::bad_alloc&) {
        // CreateBuffer turns its own lack of memory into null, and a throw from making the
        // exchange lands here; both end in the one check below.
        m_pBuffer.reset();
    }
    if (!m_pBuffer)
        return pErrorReporter->ReportOutOfMemory("Failed to create the formatted I/O read and write buffers.");
    // The three pointers are stored only once the buffer exists, so a failure above reports
    // through the argument, not the member.
    m_pErrorPoller = pErrorPoller;
    m_pErrorReporter = pErrorReporter;
    m_pEnumFormatter = pEnumFormatter;
    return S_OK;
}

// A second call finds only nulls and returns S_OK again. The terminators and the response limit
// are kept for the next Initialize.
HRESULT CIoSession::Close()
{
    m_pBuffer.reset();
    m_pExchange.reset();
    m_pErrorPoller = nullptr;
    m_pErrorReporter = nullptr;
    m_pEnumFormatter = nullptr;
    return S_OK;
}

HRESULT CIoSession::CheckInitialized()
{
    // The buffer stands for the whole connection: where it exists, Initialize has also set the
    // exchange and the three pointers.
    if (m_pBuffer) return S_OK;
    if (m_pErrorReporter != nullptr) return m_pErrorReporter->ReportNotInitialized("");
    return E_IVI_NOT_INITIALIZED;
}

HRESULT CIoSession::ReportNullPointer(const char* pszParameter)
{
    // The reporter is used unchecked, so call this only after CheckInitialized has succeeded; the
    // same holds for ReportInvalidCount.
    return m_pErrorReporter->ReportNullPointer(pszParameter, "");
}

HRESULT CIoSession::ReportInvalidCount(const char* pszParameter, LONG value)
{
    return m_pErrorReporter->ReportInvalidValue(pszParameter, value, "%d", "");
}

// ---------------------------------------------------------------- terminators and buffer settings

void CIoSession::SetReadTerminator(const std::string& terminator)
{
    m_readTerminator = terminator;
    if (m_pBuffer) m_pBuffer->SetReadTerminator(terminator.data(), static_cast<LONG>(terminator.size()));
    // The exchange needs only the length. The write terminator is not passed on to it at all,
    // because it asks the session for that with each marker or probe it sends.
    if (m_pExchange) m_pExchange->SetReadTerminatorLength(terminator.size());
}

void CIoSession::SetWriteTerminator(const std::string& terminator)
{
    m_writeTerminator = terminator;
    if (m_pBuffer) m_pBuffer->SetWriteTerminator(terminator.data(), static_cast<LONG>(terminator.size()));
}

HRESULT CIoSession::SetMaxResponseSize(LONGLONG cbMax)
{
    // Below one read block no response could be read at all.
    if (cbMax < CInstrBuffer::kDefaultCapacity) {
        // Before Initialize there is no reporter, so the bare code goes back. Either way a refused
        // value leaves the old limit standing.
        if (m_pErrorReporter == nullptr) return E_INVALIDARG;
        return m_pErrorReporter->ReportInvalidValue("cbMax", static_cast<double>(cbMax), "%.0f", "");
    }
    m_cbMaxResponse = cbMax;
    if (m_pExchange) m_pExchange->SetMaxResponseSize(cbMax);
    return S_OK;
}

HRESULT CIoSession::ForgetResponse()
{
    if (!m_pBuffer) return S_OK;
    // Asked before the drop, so that DeviceCleared is told the state the clear met and not the one
    // DropResponse leaves.
    const bool bResponseOpen = m_pBuffer->ResponseOpen();
    m_pBuffer->DropResponse();
    return m_pExchange->DeviceCleared(bResponseOpen);
}

HRESULT CIoSession::RecoverBeforeDirectCommand(CIoExchange::DirectCommand command)
{
    if (!m_pBuffer) return S_OK;
    CIoCall call(*this, kIoKeepTimeout);
    // While the exchange is in step, the buffered response is kept.
    if (m_pExchange->IsOutOfStep()) m_pBuffer->DropResponse();
    return m_pExchange->BeforeDirectCommand(command);
}

HRESULT CIoSession::ReportCallTimeout()
{
    // Serves waits that run out between reads, where no failed transfer has left an error to pass
    // on.
    if (m_pErrorReporter == nullptr) return E_FAIL;
    return m_pErrorReporter->ReportIoError("The session's time-out expired before the response was complete.");
}

HRESULT CIoSession::ClearWithin(const IoDeadline& deadline)
{
    // The override has to be a named local: a temporary would be gone before Clear runs. With 300
    // ms left until the deadline, Clear runs under 300 ms.
    CTimeoutOverride timeout(this, deadline.WaitMs());
    return Clear();
}

bool CIoSession::GetInstrumentBigEndian()
{
    return m_pBuffer ? m_pBuffer->GetBigEndian() : true;
}

void CIoSession::SetInstrumentBigEndian(bool bBigEndian)
{
    // Unlike the terminators, the byte order is held by the buffer alone: without one the call has
    // no effect, and a new Initialize starts from the new buffer's own order.
    if (m_pBuffer) m_pBuffer->SetBigEndian(bBigEndian);
}

HRESULT CIoSession::SetBufferSize(LONG lMask, LONG lSize)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    const bool bKnownMask = lMask == IO_BUFFER_READ || lMask == IO_BUFFER_WRITE || lMask == IO_BUFFER_BOTH;
    // The size is judged only under a known mask. IO_BUFFER_READ with 0 is reported here as a bad
    // lSize, while an unknown mask with 0 goes on for the buffer to answer.
    if (bKnownMask && lSize < 1) return ReportInvalidCount("lSize", lSize);
    return m_pBuffer->SetBufferSize(lMask, lSize);
}

HRESULT CIoSession::GetReadBufferSize(LONG* plSize)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    // This check comes second because reporting it needs the reporter that CheckInitialized
    // vouches for.
    if (plSize == nullptr) return ReportNullPointer("plSize");
    return m_pBuffer->GetReadBufferSize(plSize);
}

HRESULT CIoSession::GetWriteBufferSize(LONG* plSize)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (plSize == nullptr) return ReportNullPointer("plSize");
    return m_pBuffer->GetWriteBufferSize(plSize);
}

// ---------------------------------------------------------------- flushes and the poll

HRESULT CIoSession::FlushWrite(bool bEnd, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) { return buffer.FlushWrite(bEnd); });
}

HRESULT CIoSession::FlushRead(LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) { return buffer.FlushRead(); });
}

HRESULT CIoSession::PollInstrErrors()
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    return m_pErrorPoller->PollInstrErrors();
}

// ---------------------------------------------------------------- polled raw transfers

HRESULT CIoSession::LowLevelRead(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout)
{
    // The arguments pass through unchecked, here and in the transfers below; judging them is left
    // to the NoPoll form. The exchange's markers and probes go out by a NoPoll call too, outside
    // this wrapper.
    return PolledTransfer([&] { return LowLevelReadNoPoll(ppsaBuf, cbCount, lTimeout); });
}

HRESULT CIoSession::LowLevelRead(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelReadNoPoll(pBuf, cbCount, pcbActual, lTimeout); });
}

HRESULT CIoSession::LowLevelReadString(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelReadStringNoPoll(pbstrBuf, cbCount, lTimeout); });
}

HRESULT CIoSession::LowLevelReadString(std::string& strBuf, LONG cbCount, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelReadStringNoPoll(strBuf, cbCount, lTimeout); });
}

HRESULT CIoSession::LowLevelWrite(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelWriteNoPoll(psaBuf, cbCount, pcbActual, lTimeout); });
}

HRESULT CIoSession::LowLevelWrite(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelWriteNoPoll(pBuf, cbCount, pcbActual, lTimeout); });
}

HRESULT CIoSession::LowLevelWriteString(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout)
{
    return PolledTransfer([&] { return LowLevelWriteStringNoPoll(bstrBuf, pcbActual, lTimeout); });
}

HRESULT CIoSession::LowLevelWriteString(const std::string& strBuf, LONG* pcbActual, LONG lTimeout)
{
    // The string is captured by reference, not copied, so the transfer has to run before
    // PolledTransfer returns.
    return PolledTransfer([&] { return LowLevelWriteStringNoPoll(strBuf, pcbActual, lTimeout); });
}
