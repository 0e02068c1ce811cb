// The write side of the formatted I/O buffer: collecting a command and sending it, with its
// terminator, when it is flushed or the buffer is full.
#include "dfw/format/dfwinstrbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

HRESULT CInstrBuffer::Write(char ch, bool bFlush)
{
    const BYTE b = static_cast<BYTE>(ch);
    return Write(&b, 1, nullptr, bFlush);
}

HRESULT CInstrBuffer::Write(BSTR bstr, LONG* pcbActual, bool bFlush)
{
    std::string text;
    try {
        text = NarrowFromBstr(bstr);
    } catch (const std::bad_alloc&) {
        return m_pReporter->ReportOutOfMemory("");
    }
    return Write(reinterpret_cast<const BYTE*>(text.data()), static_cast<LONG>(text.size()), pcbActual, bFlush);
}

HRESULT CInstrBuffer::Write(const char* psz, LONG* pcbActual, bool bFlush)
{
    if (psz == nullptr) return m_pReporter->ReportNullPointer("psz", "");
    return Write(reinterpret_cast<const BYTE*>(psz), static_cast<LONG>(std::strlen(psz)), pcbActual, bFlush);
}

HRESULT CInstrBuffer::Write(const BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    if (pBuf == nullptr) return m_pReporter->ReportNullPointer("pBuf", "");
    if (cbCount < 0) return E_INVALIDARG;
    if (m_writeBlock.empty()) return MissingBlock(false);
    // A new command: what is left of the last response answers nothing now, and the exchange
    // decides whether the command may go out.
    if (!m_bCommandOpen) {
        const HRESULT hrBegin = m_pExchange->BeginCommand(!m_bEndOfResponseSaved);
        ResetReadSide();
        if (FAILED(hrBegin)) return hrBegin;
        m_bCommandOpen = true;
    }

    HRESULT hr = S_OK;
    LONG total = 0;
    while (total < cbCount) {
        // A full block is sent only when more bytes follow, so the last chunk of a command always
        // waits for the closing flush and gets the terminator and END.
        if (m_cbWriteCount == m_cbWriteCapacity) {
            hr = FlushWrite(false);
            if (FAILED(hr)) return hr;
        }
        const LONG n = std::min(cbCount - total, m_cbWriteCapacity - m_cbWriteCount);
        std::memcpy(&m_writeBlock[static_cast<size_t>(m_cbWriteCount)], pBuf + total, static_cast<size_t>(n));
        total += n;
        m_cbWriteCount += n;
    }
    if (bFlush) hr = FlushWrite(true);
    if (SUCCEEDED(hr) && pcbActual) *pcbActual = total;
    return hr;
}

LONG CInstrBuffer::AppendWriteTerminator()
{
    const LONG n = static_cast<LONG>(m_writeTerm.size());
    if (n == 0) return 0;
    if (m_cbWriteCount >= n &&
        std::memcmp(&m_writeBlock[static_cast<size_t>(m_cbWriteCount - n)], m_writeTerm.data(), static_cast<size_t>(n)) == 0) {
        return 0;
    }
    std::memcpy(&m_writeBlock[static_cast<size_t>(m_cbWriteCount)], m_writeTerm.data(), static_cast<size_t>(n));
    return n;
}

HRESULT CInstrBuffer::FlushWrite(bool bEnd)
{
    if (bEnd) m_bCommandOpen = false;
    if (m_cbWriteCount == 0) return S_OK;
    bool bEndSwitchedOff = false;
    if (!bEnd) {
        bool bSendEnd = false;
        HRESULT hr = m_pExchange->GetSendEndEnabled(&bSendEnd);
        if (FAILED(hr)) return hr;
        if (bSendEnd) {
            hr = m_pExchange->SetSendEndEnabled(false);
            if (FAILED(hr)) return hr;
            bEndSwitchedOff = true;
        }
    }
    const LONG cbCount = m_cbWriteCount + (bEnd ? AppendWriteTerminator() : 0);
    LONG cbSent = 0;
    HRESULT hr = m_pExchange->WriteCommand(m_writeBlock.data(), cbCount, &cbSent);
    if (SUCCEEDED(hr) && cbSent < cbCount) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Flush of formatted I/O write buffer only successfully sent %d of %d bytes to the device.",
                      static_cast<int>(cbSent), static_cast<int>(cbCount));
        hr = m_pReporter->ReportIoError(text);
    }
    // Also after a failed transfer: its failure has been reported, and the same bytes must not
    // go out again in front of the next command, which finds the device holding part of this one.
    if (FAILED(hr)) m_bCommandOpen = false;
    // Only the bytes gathered are ever sent, so the block is not cleared.
    m_cbWriteCount = 0;
    if (bEndSwitchedOff) {
        const HRESULT hrOn = m_pExchange->SetSendEndEnabled(true);
        if (SUCCEEDED(hr)) hr = hrOn;
    }
    return hr;
}
