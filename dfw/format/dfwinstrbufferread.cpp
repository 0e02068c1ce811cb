// The read side of the formatted I/O buffer: loading a response under the call's one deadline,
// handing its bytes out, giving one back, definite-length blocks, and what a failed or interrupted
// call leaves behind.
#include "dfw/format/dfwinstrbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/win32/debugassert.h"

namespace {

constexpr LONG kDrainChunk = 1000;
// The most one device read puts straight into a caller's memory: what the transport holds for one
// read stays bounded (a VXI-11 reply, for one, arrives whole before any of it is handed on).
constexpr int64_t kMostReadStraight = int64_t{256} << 10;

}  // namespace

LONG CInstrBuffer::TrailingTest() const
{
    const LONG n = static_cast<LONG>(m_readTerm.size());
    if (m_bEndOfResponse && n > 0 && m_cbReadDataLoaded >= n &&
        std::memcmp(&m_readBlock[static_cast<size_t>(m_lReadPos + m_cbReadDataLoaded - n)], m_readTerm.data(),
                    static_cast<size_t>(n)) == 0) {
        return m_cbReadDataLoaded - n;
    }
    return m_cbReadDataLoaded;
}

void CInstrBuffer::BeginCall()
{
    if (m_callDepth++ > 0) return;
    m_bCallHasRead = false;
    m_bCallDeadlineKnown = false;
    m_bCallHasDeadline = false;
    m_callStart = Clock::now();
}

void CInstrBuffer::EndCall()
{
    if (m_callDepth > 0) --m_callDepth;
}

HRESULT CInstrBuffer::ResponseTooLong()
{
    char text[160];
    std::snprintf(text, sizeof text, "The response is longer than the session's maximum response size of %lld bytes.",
                  static_cast<long long>(m_cbMaxResponse));
    return m_pReporter->ReportIoError(text);
}

void CInstrBuffer::LoseStep()
{
    m_lossAt = Clock::now();
    // A failure on top of one not yet recovered from: the line must be quiet from now on.
    if (m_bOutOfStep) return;
    m_bOutOfStep = true;
    // The time-out of the exchange that failed says how late its reply may still come. Reading it
    // must not replace the description of that failure.
    m_lLossTimeoutMs = 0;
    if (m_pOwner == nullptr) return;
    IErrorInfo* pFailure = nullptr;
    GetErrorInfo(0, &pFailure);
    LONG lTimeout = 0;
    if (SUCCEEDED(m_pOwner->GetTimeout(&lTimeout)) && lTimeout > 0) m_lLossTimeoutMs = lTimeout;
    SetErrorInfo(0, pFailure);
    if (pFailure != nullptr) pFailure->Release();
}

// The first device read of a call runs under the session's time-out as it stands, which the call
// began with; every later one gets only what is left of it.
HRESULT CInstrBuffer::CallTimeLeft(LONG* plTimeout)
{
    *plTimeout = kIoKeepTimeout;
    if (m_callDepth == 0 || !m_bCallHasRead) return S_OK;
    if (!m_bCallDeadlineKnown) {
        // Most calls read once; the deadline is settled only for those that read again.
        m_bCallDeadlineKnown = true;
        LONG lCallTimeout = -1;
        if (m_pOwner != nullptr && SUCCEEDED(m_pOwner->GetTimeout(&lCallTimeout)) && lCallTimeout >= 0) {
            m_bCallHasDeadline = true;
            m_callDeadline = m_callStart + std::chrono::milliseconds(lCallTimeout);
        }
    }
    if (!m_bCallHasDeadline) return S_OK;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_callDeadline - Clock::now()).count();
    if (left <= 0) {
        LoseStep();
        return m_pOwner ? m_pOwner->ReportCallTimeout() : E_FAIL;
    }
    *plTimeout = static_cast<LONG>(std::min<int64_t>(left, INT32_MAX));
    return S_OK;
}

template <class Transfer> HRESULT CInstrBuffer::DeviceRead(bool bCountTowardLimit, LONG* pcbRead, Transfer transfer)
{
    *pcbRead = 0;
    if (m_bNextReadStartsResponse) m_cbResponseSoFar = 0;
    // The maximum counts data: the terminator of a response of the maximum size is still taken.
    const int64_t cbLimit = m_cbMaxResponse + static_cast<int64_t>(m_readTerm.size());
    if (bCountTowardLimit && m_cbResponseSoFar >= cbLimit) {
        // The rest is read and dropped while the call's deadline allows; what cannot be waited
        // for is left to the next command's resynchronization.
        m_bOutOfStep = false;
        if (FAILED(DrainResponse(m_cbMaxResponse, false))) {
            LoseStep();
            SetErrorInfo(0, nullptr);
        }
        return ResponseTooLong();
    }
    LONG lTimeout = kIoKeepTimeout;
    HRESULT hr = CallTimeLeft(&lTimeout);
    if (FAILED(hr)) return hr;
    m_bCallHasRead = true;
    hr = transfer(lTimeout, pcbRead);
    if (FAILED(hr)) {
        // The response's rest, or all of it, is still to come.
        LoseStep();
        *pcbRead = 0;
        return hr;
    }
    m_cbResponseSoFar += std::max<LONG>(*pcbRead, 0);
    m_bNextReadStartsResponse = hr != S_IO_MORE_DATA;
    // A response read to its end leaves nothing behind that could answer a later command.
    if (m_bNextReadStartsResponse) m_bOutOfStep = false;
    // One that ended past the limit within this read is too long all the same.
    if (bCountTowardLimit && m_bNextReadStartsResponse && m_cbResponseSoFar > cbLimit) {
        *pcbRead = 0;
        return ResponseTooLong();
    }
    return hr;
}

void CInstrBuffer::BeginLoad()
{
    // A load that brought only the terminator of an ended response leaves that terminator behind
    // (no data byte was taken to step over it); it is no data, and the next response replaces it.
    if (m_bEndOfResponse && m_cbReadDataLoadedWithoutTrailing == 0) m_cbReadDataLoaded = 0;
    TDC_ASSERT(m_cbReadDataLoaded == 0);
    TDC_ASSERT(m_cbReadDataLoadedWithoutTrailing == 0);
}

HRESULT CInstrBuffer::EndLoad(HRESULT hr, LONG cbKept, LONG cbLoaded)
{
    m_lReadPos = cbKept;
    m_cbTrailingSkipped = 0;
    if (FAILED(hr)) {
        // Nothing of a failed load is trusted: stale counts would let a later copy run past the
        // block.
        m_cbReadDataLoaded = 0;
        m_cbReadDataLoadedWithoutTrailing = 0;
        return hr;
    }
    m_cbReadDataLoaded = cbLoaded;
    m_bEndOfResponse = m_bEndOfResponseSaved = (hr != S_IO_MORE_DATA);
    m_cbReadDataLoadedWithoutTrailing = TrailingTest();
    return hr;
}

HRESULT CInstrBuffer::Load()
{
    BeginLoad();
    // The byte read last moves to the front of the block, where a push-back still finds it.
    const LONG cbKept = m_lReadPos > 0 && !m_bEndOfResponse ? 1 : 0;
    if (cbKept) m_readBlock[0] = m_readBlock[static_cast<size_t>(m_lReadPos - 1)];
    LONG cbRead = 0;
    const HRESULT hr = DeviceRead(true, &cbRead, [&](LONG lTimeout, LONG* pcbRead) {
        return m_pIo->LowLevelReadNoPoll(m_readBlock.data() + cbKept, m_cbReadCapacity, pcbRead, lTimeout);
    });
    return EndLoad(hr, cbKept, std::clamp<LONG>(cbRead, 0, m_cbReadCapacity));
}

HRESULT CInstrBuffer::LoadFor(char* pDest, LONG cbWanted, LONG* pcbDelivered)
{
    *pcbDelivered = 0;
    const int64_t cbChunk = m_cbReadCapacity;
    // No further past the maximum response size than chunk-by-chunk loads would go.
    const int64_t cbLimit = m_cbMaxResponse + static_cast<int64_t>(m_readTerm.size());
    const int64_t cbSoFar = m_bNextReadStartsResponse ? 0 : m_cbResponseSoFar;
    const int64_t chunks = std::min({int64_t{cbWanted} / cbChunk, (cbLimit - cbSoFar + cbChunk - 1) / cbChunk,
                                     kMostReadStraight / cbChunk});
    if (chunks < 2) return Load();

    BeginLoad();
    // The byte Load would keep in front of the block when nothing reaches the caller's memory.
    const bool bKeepLast = m_lReadPos > 0 && !m_bEndOfResponse;
    const char lastByte = bKeepLast ? m_readBlock[static_cast<size_t>(m_lReadPos - 1)] : 0;
    const LONG cbAsked = static_cast<LONG>(chunks * cbChunk);
    LONG cbArrived = 0;
    bool bTransferred = false;
    HRESULT hrTransfer = S_OK;
    LONG cbRead = 0;
    const HRESULT hr = DeviceRead(true, &cbRead, [&](LONG lTimeout, LONG* pcbRead) {
        bTransferred = true;
        hrTransfer = m_pIo->LowLevelReadArrivedNoPoll(pDest, cbAsked, pcbRead, lTimeout);
        cbArrived = std::clamp<LONG>(*pcbRead, 0, cbAsked);
        return hrTransfer;
    });
    // What chunk-by-chunk loads would have handed out: every chunk before the last one that
    // arrived; after a failed transfer, every chunk that arrived whole.
    const LONG cbLastStart = cbArrived > 0 ? static_cast<LONG>((cbArrived - 1) / cbChunk * cbChunk) : 0;
    const LONG cbDelivered =
        !bTransferred ? 0 : FAILED(hrTransfer) ? static_cast<LONG>(cbArrived / cbChunk * cbChunk) : cbLastStart;
    const LONG cbKept = cbDelivered > 0 || bKeepLast ? 1 : 0;
    if (cbKept) m_readBlock[0] = cbDelivered > 0 ? pDest[cbDelivered - 1] : lastByte;
    *pcbDelivered = cbDelivered;
    // The last chunk is the block's, as if Load had read it.
    const LONG cbLast = SUCCEEDED(hr) ? cbArrived - cbLastStart : 0;
    if (cbLast > 0) std::memcpy(m_readBlock.data() + cbKept, pDest + cbLastStart, static_cast<size_t>(cbLast));
    return EndLoad(hr, cbKept, cbLast);
}

HRESULT CInstrBuffer::LoadAhead()
{
    if (m_cbReadDataLoadedWithoutTrailing > 0 || m_bEndOfResponse) return S_OK;
    return Load();
}

void CInstrBuffer::CopyOut(char* pDest, LONG cbDesired, bool bRemoveTrailing)
{
    const LONG available = bRemoveTrailing ? m_cbReadDataLoadedWithoutTrailing : m_cbReadDataLoaded;
    if (cbDesired > available || cbDesired < 0) {
        TDC_ASSERT_MSG(false,
                       "cbDesired <= (bRemoveTrailing ? m_cbReadDataLoadedWithoutTrailing : m_cbReadDataLoaded)");
        return;
    }
    TDC_ASSERT(m_lReadPos <= m_cbReadCapacity + 1);
    if (cbDesired > 0) std::memcpy(pDest, &m_readBlock[static_cast<size_t>(m_lReadPos)], static_cast<size_t>(cbDesired));
    m_cbReadDataLoaded -= cbDesired;
    m_cbReadDataLoadedWithoutTrailing = std::max<LONG>(0, m_cbReadDataLoadedWithoutTrailing - cbDesired);
    m_lReadPos += cbDesired;
    m_cbTrailingSkipped = 0;
    const LONG n = static_cast<LONG>(m_readTerm.size());
    if (bRemoveTrailing && m_bEndOfResponse && n > 0 && m_cbReadDataLoaded == n &&
        std::memcmp(&m_readBlock[static_cast<size_t>(m_lReadPos)], m_readTerm.data(), static_cast<size_t>(n)) == 0) {
        m_cbReadDataLoaded -= n;
        m_lReadPos += n;
        m_cbTrailingSkipped = n;
    }
    TDC_ASSERT(m_cbReadDataLoaded >= 0);
    TDC_ASSERT(m_cbReadDataLoadedWithoutTrailing >= 0);
}

HRESULT CInstrBuffer::Read(char* pch)
{
    return Read(pch, 1, nullptr, false);
}

HRESULT CInstrBuffer::Read(BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    return Read(reinterpret_cast<char*>(pBuf), cbCount, pcbActual, bFlush);
}

HRESULT CInstrBuffer::Read(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    if (pBuf == nullptr) return m_pReporter->ReportNullPointer("pBuf", "");
    if (cbCount < 0) return E_INVALIDARG;
    // The scanners' usual read: a byte with more data behind it in the block. Nothing to load and
    // no trailing terminator to step over, so the loop below would do just this.
    if (cbCount < m_cbReadDataLoadedWithoutTrailing && !bFlush) {
        const char* pFrom = &m_readBlock[static_cast<size_t>(m_lReadPos)];
        if (cbCount == 1)
            *pBuf = *pFrom;
        else
            std::memcpy(pBuf, pFrom, static_cast<size_t>(cbCount));
        m_lReadPos += cbCount;
        m_cbReadDataLoaded -= cbCount;
        m_cbReadDataLoadedWithoutTrailing -= cbCount;
        m_cbTrailingSkipped = 0;
        if (pcbActual) *pcbActual = cbCount;
        return S_IO_MORE_DATA;
    }
    if (m_readBlock.empty()) return MissingBlock(true);

    HRESULT hr = S_OK;
    LONG total = 0;
    LONG cbDelivered = 0;
    if (cbCount > 0 && m_cbReadDataLoadedWithoutTrailing == 0) {
        hr = LoadFor(pBuf, cbCount, &cbDelivered);
        total += cbDelivered;
    }
    while (SUCCEEDED(hr)) {
        if (m_cbReadDataLoadedWithoutTrailing > 0) {
            const LONG n = std::min(cbCount - total, m_cbReadDataLoadedWithoutTrailing);
            CopyOut(pBuf + total, n, true);
            total += n;
        }
        if (m_cbReadDataLoadedWithoutTrailing < cbCount - total && !m_bEndOfResponse) {
            hr = LoadFor(pBuf + total, cbCount - total, &cbDelivered);
            total += cbDelivered;
        }
        if (!(total < cbCount && m_cbReadDataLoadedWithoutTrailing > 0)) break;
    }
    if (SUCCEEDED(hr) && !bFlush && cbCount > 0) hr = LoadAhead();
    if (pcbActual) *pcbActual = total;
    if (FAILED(hr)) return hr;
    if (bFlush) return FlushRead();
    if (m_cbReadDataLoadedWithoutTrailing > 0) return S_IO_MORE_DATA;
    return m_bEndOfResponse ? S_OK : S_IO_MORE_DATA;
}

HRESULT CInstrBuffer::Read(BSTR* pbstrBuf, LONG cbCount, bool bFlush)
{
    if (pbstrBuf == nullptr) return m_pReporter->ReportNullPointer("pbstrBuf", "");
    *pbstrBuf = nullptr;
    if (cbCount < 0) return E_INVALIDARG;
    static const char kText[] = "Could not allocate BSTR memory for Read.";
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<size_t>(cbCount) + 1);
    } catch (const std::bad_alloc&) {
        return m_pReporter->ReportOutOfMemory(kText);
    }
    LONG cbRead = 0;
    const HRESULT hr = Read(bytes.data(), cbCount, &cbRead, bFlush);
    if (FAILED(hr)) return hr;
    BSTR bstr = SysAllocStringByteLen(bytes.data(), static_cast<UINT>(cbRead));
    if (bstr == nullptr) return m_pReporter->ReportOutOfMemory(kText);
    *pbstrBuf = bstr;
    return hr;
}

HRESULT CInstrBuffer::UngetChar()
{
    if (m_lReadPos <= 0) {
        return m_pReporter->ReportOutOfMemory(
            "Can't push character back into read buffer.  Buffer has not been read from.");
    }
    if (m_cbReadDataLoadedWithoutTrailing == 0) {
        m_bEndOfResponse = m_bEndOfResponseSaved;
        // The read that took the last data byte also stepped over the hidden terminator: give back
        // the data byte, so that the terminator stays hidden behind it.
        if (m_cbTrailingSkipped > 0 && m_lReadPos > m_cbTrailingSkipped) {
            m_lReadPos -= m_cbTrailingSkipped;
            m_cbReadDataLoaded += m_cbTrailingSkipped;
        }
    }
    m_cbTrailingSkipped = 0;
    m_lReadPos -= 1;
    m_cbReadDataLoaded += 1;
    m_cbReadDataLoadedWithoutTrailing += 1;
    return S_OK;
}

bool CInstrBuffer::LoadedEndAtTermChar()
{
    if (m_cbReadDataLoaded <= 0) return false;
    BYTE termChar = m_readTerm.empty() ? BYTE{'\n'} : static_cast<BYTE>(m_readTerm.back());
    if (m_pOwner != nullptr && FAILED(m_pOwner->GetTerminationCharacter(&termChar))) return false;
    return static_cast<BYTE>(m_readBlock[static_cast<size_t>(m_lReadPos + m_cbReadDataLoaded - 1)]) == termChar;
}

HRESULT CInstrBuffer::ReadBinaryBlockData(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    if (pBuf == nullptr) return m_pReporter->ReportNullPointer("pBuf", "");
    if (cbCount < 0) return E_INVALIDARG;
    if (m_readBlock.empty()) return MissingBlock(true);

    // The payload may hold the termination character: reads must not stop at it.
    bool bTermCharEnabled = false;
    HRESULT hr = m_pIo->GetTerminationCharacterEnabled(&bTermCharEnabled);
    if (FAILED(hr)) return hr;
    if (bTermCharEnabled) {
        hr = m_pIo->SetTerminationCharacterEnabled(false);
        if (FAILED(hr)) return hr;
    }

    // Bytes loaded with the end of the response are all there is of it: the device is asked for
    // more only while the response goes on, or when nothing of a response is loaded yet. An end at
    // the termination character inside the payload is no end: the byte is data, and the rest of
    // the payload follows it.
    bool bResponseEnded = m_bEndOfResponse && m_cbReadDataLoaded > 0;
    const LONG n = std::min(cbCount, m_cbReadDataLoaded);
    if (bResponseEnded && n < cbCount && bTermCharEnabled && LoadedEndAtTermChar()) {
        bResponseEnded = false;
        m_bEndOfResponse = m_bEndOfResponseSaved = false;
        m_bNextReadStartsResponse = false;
    }
    const LONG rest = cbCount - n;
    CopyOut(pBuf, n, false);
    LONG total = n;
    hr = S_OK;
    if (rest > 0 && !bResponseEnded) {
        LONG cbRead = 0;
        hr = DeviceRead(true, &cbRead, [&](LONG lTimeout, LONG* pcbRead) {
            return m_pIo->LowLevelReadNoPoll(pBuf + n, rest, pcbRead, lTimeout);
        });
        if (SUCCEEDED(hr)) {
            total += std::clamp<LONG>(cbRead, 0, rest);
            m_bEndOfResponse = m_bEndOfResponseSaved = (hr != S_IO_MORE_DATA);
        }
    }
    if (pcbActual) *pcbActual = total;
    if (SUCCEEDED(hr) && total == cbCount && cbCount > 0 && !bFlush) hr = LoadAhead();
    // Like every read, the payload read tells whether the response goes on.
    if (SUCCEEDED(hr))
        hr = (m_cbReadDataLoadedWithoutTrailing > 0 || !m_bEndOfResponse) ? S_IO_MORE_DATA : S_OK;
    if (SUCCEEDED(hr) && bFlush) hr = FlushRead();

    if (bTermCharEnabled) {
        const HRESULT hrOn = m_pIo->SetTerminationCharacterEnabled(true);
        if (SUCCEEDED(hr) && FAILED(hrOn)) hr = hrOn;
    }
    return hr;
}

void CInstrBuffer::ResetReadSide()
{
    // The block's bytes are not cleared: only loaded ones are ever read.
    m_cbReadDataLoaded = 0;
    m_cbReadDataLoadedWithoutTrailing = 0;
    m_lReadPos = 0;
    m_cbTrailingSkipped = 0;
    m_bEndOfResponse = m_bEndOfResponseSaved = true;
    m_bNextReadStartsResponse = true;
}

HRESULT CInstrBuffer::DrainResponse(int64_t cbBudget, bool bReportTooLong)
{
    HRESULT hr;
    int64_t cbDrained = 0;
    do {
        if (cbDrained > cbBudget) {
            LoseStep();
            return bReportTooLong ? ResponseTooLong() : E_FAIL;
        }
        LONG cbRead = 0;
        hr = DeviceRead(false, &cbRead, [&](LONG lTimeout, LONG* pcbRead) {
            BSTR discarded = nullptr;
            const HRESULT hrRead = m_pIo->LowLevelReadStringNoPoll(&discarded, kDrainChunk, lTimeout);
            *pcbRead = static_cast<LONG>(SysStringLen(discarded));
            SysFreeString(discarded);
            return hrRead;
        });
        cbDrained += cbRead;
    } while (hr == S_IO_MORE_DATA);
    return hr;
}

HRESULT CInstrBuffer::FlushRead()
{
    if (m_bOutOfStep) {
        // The next command brings the device back in step; nothing is waited for here.
        if (m_pOwner == nullptr)
            DiscardInterruptedResponse();
        else
            ResetReadSide();
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (!m_bEndOfResponseSaved) {
        hr = DrainResponse(std::max<int64_t>(0, m_cbMaxResponse - m_cbResponseSoFar), true);
    }
    ResetReadSide();
    return hr;
}

void CInstrBuffer::ForgetResponse()
{
    m_bOutOfStep = false;
    ResetReadSide();
}

void CInstrBuffer::DiscardInterruptedResponse()
{
    m_bOutOfStep = false;
    // A drain that finds nothing (a reply that never came) fails as the read before it did; that
    // failure has been returned already and its description must not become a later report's.
    if (FAILED(DrainResponse(m_cbMaxResponse, false))) SetErrorInfo(0, nullptr);
    m_bOutOfStep = false;
    ResetReadSide();
}

void CInstrBuffer::BeginCommand()
{
    if (!m_bOutOfStep && (m_cbReadDataLoaded > 0 || !m_bEndOfResponseSaved)) {
        // The rest of the last response, unread or still on its way, answers nothing now.
        if (FAILED(FlushRead())) {
            LoseStep();
            SetErrorInfo(0, nullptr);
        }
    }
    if (!m_bOutOfStep && m_pOwner != nullptr && m_pOwner->InputWaiting()) LoseStep();
    if (m_bOutOfStep) Resynchronize();
}

void CInstrBuffer::Resynchronize()
{
    if (m_pOwner == nullptr) {
        DiscardInterruptedResponse();
        return;
    }
    ResetReadSide();
    m_bOutOfStep = false;
    // The device clear counts toward the call's deadline, so the command after it gets only what
    // is left; the wait for a quiet line comes on top of it.
    m_bCallHasRead = true;
    // A device that cannot be brought back now is tried again before the command after this one;
    // the command's own transfer reports what is wrong with the connection.
    if (FAILED(m_pOwner->ResynchronizeDevice())) {
        m_bOutOfStep = true;
        SetErrorInfo(0, nullptr);
        return;
    }
    const auto waitStart = Clock::now();
    const HRESULT hrQuiet = m_pOwner->AwaitQuietLine(m_lossAt, m_lLossTimeoutMs);
    m_callStart += Clock::now() - waitStart;
    if (FAILED(hrQuiet)) {
        m_bOutOfStep = true;
        SetErrorInfo(0, nullptr);
    }
}
