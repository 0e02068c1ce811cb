// The formatted I/O buffer: its blocks, their sizes and the terminators; the read and write sides
// stand in files of their own.
#include "dfw/format/dfwinstrbuffer.h"

#include <cstdio>
#include <new>

namespace {

const char kReadAllocText[] = "Couldn't allocate formatted I/O read buffer with a capacity of %d bytes.";
const char kWriteAllocText[] = "Couldn't allocate formatted I/O write buffer with a capacity of %d bytes.";

}  // namespace

CInstrBuffer::CInstrBuffer(IIoExchange* pExchange, IErrorReporter* pReporter, const char* pReadTerm, LONG cbReadTerm,
                           const char* pWriteTerm, LONG cbWriteTerm)
    : m_pExchange(pExchange), m_pReporter(pReporter)
{
    // A null pointer or a length below one leaves the terminator empty, and TrailingTest then
    // hides nothing.
    if (pReadTerm && cbReadTerm > 0) m_readTerm.assign(pReadTerm, static_cast<size_t>(cbReadTerm));
    if (pWriteTerm && cbWriteTerm > 0) m_writeTerm.assign(pWriteTerm, static_cast<size_t>(cbWriteTerm));
    // A block that cannot be had stays missing; every operation needing it then refuses to run.
    NewReadBlock(kDefaultCapacity);
    // Must come after the terminators are assigned, since the write block's size includes the
    // write terminator.
    NewWriteBlock(kDefaultCapacity);
}

// The cast gives %d the int it expects; snprintf cuts a text that would outgrow the array.
HRESULT CInstrBuffer::ReportOutOfMemoryFmt(const char* pszFormat, LONG value)
{
    char text[160];
    std::snprintf(text, sizeof text, pszFormat, static_cast<int>(value));
    return m_pReporter->ReportOutOfMemory(text);
}

HRESULT CInstrBuffer::MissingBlock(bool bRead)
{
    return m_pReporter->ReportOutOfMemory(bRead ? "Formatted I/O read buffer is not allocated."
                                                : "Formatted I/O write buffer is not allocated.");
}

// ---------------------------------------------------------------- sizes and terminators

HRESULT CInstrBuffer::NewReadBlock(LONG cbSize)
{
    // The old block is let go before the new one is requested, so that both need not fit in memory
    // together. The capacity stays 0 until the allocation succeeds, and an empty block is what
    // makes the reads answer with MissingBlock.
    m_readBlock.clear();
    m_readBlock.shrink_to_fit();
    m_cbReadCapacity = 0;
    try {
        // One byte more: the byte read last before a load stays in front of the new chunk.
        m_readBlock.assign(static_cast<size_t>(cbSize) + 1, 0);
    } catch (const std::bad_alloc&) {
        ResetReadSide();
        return ReportOutOfMemoryFmt(kReadAllocText, cbSize);
    }
    m_cbReadCapacity = cbSize;
    // Position and counts referred to the old block, so they are reset after success as well as
    // after failure.
    ResetReadSide();
    return S_OK;
}

// Drops whatever the block still gathers, so a caller that wants those bytes sent must flush
// first, as SetBufferSize does.
HRESULT CInstrBuffer::NewWriteBlock(LONG cbSize)
{
    m_writeBlock.clear();
    m_writeBlock.shrink_to_fit();
    m_cbWriteCapacity = 0;
    m_cbWriteCount = 0;
    try {
        // The terminator gets room beyond the capacity: 4096 bytes and a two-byte terminator make
        // a block of 4098.
        m_writeBlock.assign(static_cast<size_t>(cbSize) + m_writeTerm.size(), 0);
    } catch (const std::bad_alloc&) {
        return ReportOutOfMemoryFmt(kWriteAllocText, cbSize);
    }
    m_cbWriteCapacity = cbSize;
    return S_OK;
}

// The read side goes first, and a failure there leaves the write side untouched. A kind that names
// neither side changes nothing and gives S_OK.
HRESULT CInstrBuffer::SetBufferSize(LONG lBufferKind, LONG cbSize)
{
    const bool bRead = lBufferKind == IO_BUFFER_READ || lBufferKind == IO_BUFFER_BOTH;
    const bool bWrite = lBufferKind == IO_BUFFER_WRITE || lBufferKind == IO_BUFFER_BOTH;
    // A block below one byte could never make progress.
    if ((bRead || bWrite) && cbSize < 1) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (bRead) {
        // The rest of an open response is discarded through the exchange before its block is
        // replaced.
        hr = FlushRead();
        if (SUCCEEDED(hr)) hr = NewReadBlock(cbSize);
    }
    if (SUCCEEDED(hr) && bWrite) {
        hr = FlushWrite(true);
        if (SUCCEEDED(hr)) hr = NewWriteBlock(cbSize);
    }
    // Other success codes from the steps above are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CInstrBuffer::GetReadBufferSize(LONG* pcbSize)
{
    if (pcbSize == nullptr) return E_POINTER;
    *pcbSize = m_cbReadCapacity;
    return S_OK;
}

HRESULT CInstrBuffer::GetWriteBufferSize(LONG* pcbSize)
{
    if (pcbSize == nullptr) return E_POINTER;
    *pcbSize = m_cbWriteCapacity;
    return S_OK;
}

// A length of zero, with or without a pointer, removes the terminator. The length is explicit, so
// a terminator may contain a zero byte. Counts of bytes already loaded are not worked out again
// here.
HRESULT CInstrBuffer::SetReadTerminator(const char* pTerm, LONG cbTerm)
{
    if (cbTerm < 0 || (pTerm == nullptr && cbTerm > 0)) return E_INVALIDARG;
    m_readTerm.assign(pTerm ? pTerm : "", static_cast<size_t>(cbTerm));
    return S_OK;
}

HRESULT CInstrBuffer::SetWriteTerminator(const char* pTerm, LONG cbTerm)
{
    if (cbTerm < 0 || (pTerm == nullptr && cbTerm > 0)) return E_INVALIDARG;
    m_writeTerm.assign(pTerm ? pTerm : "", static_cast<size_t>(cbTerm));
    // Without a write block only the terminator is kept; NewWriteBlock counts it in when a block
    // is next made.
    if (m_cbWriteCapacity == 0) return S_OK;
    try {
        // Resizing keeps the bytes gathered so far at the front, so the terminator can change in
        // the middle of a command.
        m_writeBlock.resize(static_cast<size_t>(m_cbWriteCapacity) + m_writeTerm.size(), 0);
    } catch (const std::bad_alloc&) {
        // Saved before the reset, because the error text names the capacity that could not be had.
        const LONG capacity = m_cbWriteCapacity;
        m_writeBlock.clear();
        m_cbWriteCapacity = 0;
        m_cbWriteCount = 0;
        return ReportOutOfMemoryFmt(kWriteAllocText, capacity);
    }
    return S_OK;
}
