// The read side of the formatted I/O buffer: loading a response through the exchange, handing its
// bytes out, giving one back, definite-length blocks, and dropping what a response left behind.
#include "dfw/format/dfwinstrbuffer.h"

#include <algorithm>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

namespace {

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
    const HRESULT hr = m_pExchange->ReadResponse(m_readBlock.data() + cbKept, m_cbReadCapacity, &cbRead);
    return EndLoad(hr, cbKept, std::clamp<LONG>(cbRead, 0, m_cbReadCapacity));
}

HRESULT CInstrBuffer::LoadFor(char* pDest, LONG cbWanted, LONG* pcbDelivered)
{
    *pcbDelivered = 0;
    const int64_t cbChunk = m_cbReadCapacity;
    // No further past the maximum response size than chunk-by-chunk loads would go.
    const int64_t chunks = std::min({int64_t{cbWanted} / cbChunk, (m_pExchange->ResponseRoom() + cbChunk - 1) / cbChunk,
                                     kMostReadStraight / cbChunk});
    if (chunks < 2) return Load();

    BeginLoad();
    // The byte Load would keep in front of the block when nothing reaches the caller's memory.
    const bool bKeepLast = m_lReadPos > 0 && !m_bEndOfResponse;
    const char lastByte = bKeepLast ? m_readBlock[static_cast<size_t>(m_lReadPos - 1)] : 0;
    const LONG cbAsked = static_cast<LONG>(chunks * cbChunk);
    LONG cbArrived = 0;
    const HRESULT hr = m_pExchange->ReadResponse(pDest, cbAsked, &cbArrived);
    cbArrived = std::clamp<LONG>(cbArrived, 0, cbAsked);
    // What chunk-by-chunk loads would have handed out: every chunk before the last one that
    // arrived; after a failed read, every chunk that arrived whole.
    const LONG cbLastStart = cbArrived > 0 ? static_cast<LONG>((cbArrived - 1) / cbChunk * cbChunk) : 0;
    const LONG cbDelivered = FAILED(hr) ? static_cast<LONG>(cbArrived / cbChunk * cbChunk) : cbLastStart;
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
    BYTE termChar = 0;
    if (FAILED(m_pExchange->GetTerminationCharacter(&termChar))) return false;
    return static_cast<BYTE>(m_readBlock[static_cast<size_t>(m_lReadPos + m_cbReadDataLoaded - 1)]) == termChar;
}

HRESULT CInstrBuffer::ReadBinaryBlockData(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    if (pBuf == nullptr) return m_pReporter->ReportNullPointer("pBuf", "");
    if (cbCount < 0) return E_INVALIDARG;
    if (m_readBlock.empty()) return MissingBlock(true);

    // The payload may hold the termination character: reads must not stop at it.
    bool bTermCharEnabled = false;
    HRESULT hr = m_pExchange->GetTerminationCharacterEnabled(&bTermCharEnabled);
    if (FAILED(hr)) return hr;
    if (bTermCharEnabled) {
        hr = m_pExchange->SetTerminationCharacterEnabled(false);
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
        m_pExchange->ContinueResponse();
    }
    const LONG rest = cbCount - n;
    CopyOut(pBuf, n, false);
    LONG total = n;
    hr = S_OK;
    if (rest > 0 && !bResponseEnded) {
        LONG cbRead = 0;
        hr = m_pExchange->ReadResponse(pBuf + n, rest, &cbRead);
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
        const HRESULT hrOn = m_pExchange->SetTerminationCharacterEnabled(true);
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
}

HRESULT CInstrBuffer::FlushRead()
{
    const HRESULT hr = m_bEndOfResponseSaved ? S_OK : m_pExchange->DiscardResponse();
    ResetReadSide();
    return hr;
}
