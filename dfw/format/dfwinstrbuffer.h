#pragma once
// CInstrBuffer: the session's byte buffer between the formatted I/O engines and the session's raw
// transfers. The write side gathers one command and sends it in one transfer (in chunks of its
// capacity when longer; the last chunk carries the write terminator and END). The read side loads
// a response in chunks of its capacity, hides the read terminator at the end of the response and
// tells with every read whether more bytes of the same response follow.
//
// A device read that fails (time-out, lost connection) leaves the response interrupted: its rest,
// or all of it when nothing had come, may still arrive. The next command's first write or the next
// read flush drains that response, so that a late reply never answers a later command; a later
// read that succeeds resumes the response instead.
#include <string>
#include <vector>

#include "dfw/core/dfwerrorreporter.h"
#include "dfw/format/dfwiobuffer.h"
#include "dfw/session/dfwlowlevelio.h"

class CInstrBuffer : public IIoBuffer {
public:
    static constexpr LONG kDefaultCapacity = 4096;

    // The terminators are copied. Both blocks start at the default capacity.
    CInstrBuffer(ILowLevelIo* pIo, IErrorReporter* pReporter, const char* pReadTerm, LONG cbReadTerm,
                 const char* pWriteTerm, LONG cbWriteTerm);
    virtual ~CInstrBuffer() = default;
    CInstrBuffer(const CInstrBuffer&) = delete;
    CInstrBuffer& operator=(const CInstrBuffer&) = delete;

    HRESULT Read(char* pch) override;
    HRESULT Read(BSTR* pbstrBuf, LONG cbCount, bool bFlush) override;
    HRESULT Read(SAFEARRAY** ppsaBuf, LONG cElements, bool bFlush) override;
    HRESULT Read(BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) override;
    HRESULT Read(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) override;
    HRESULT UngetChar() override;
    HRESULT ReadBinaryBlockData(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) override;
    HRESULT Write(char ch, bool bFlush) override;
    HRESULT Write(BSTR bstr, LONG* pcbActual, bool bFlush) override;
    HRESULT Write(SAFEARRAY* psa, LONG cbCount, LONG* pcbActual, bool bFlush) override;
    HRESULT Write(const char* psz, LONG* pcbActual, bool bFlush) override;
    HRESULT Write(const BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) override;
    HRESULT FlushRead() override;
    // After a device clear: the device holds nothing more of the current response, so nothing is
    // left to drain or resume.
    void ForgetResponse();
    HRESULT FlushWrite(bool bEnd) override;
    HRESULT SetBufferSize(LONG lBufferKind, LONG cbSize) override;
    HRESULT GetReadBufferSize(LONG* pcbSize) override;
    HRESULT GetWriteBufferSize(LONG* pcbSize) override;
    bool GetBigEndian() override { return m_bBigEndian; }
    void SetBigEndian(bool bBigEndian) override { m_bBigEndian = bBigEndian; }

    // One byte for the input scanners: inline while more data follow it in the block, else the
    // one-byte read. The same result as Read(pch, 1, pcbActual, false).
    HRESULT ReadScanChar(char* pch, LONG* pcbActual)
    {
        if (m_cbReadDataLoadedWithoutTrailing > 1) {
            *pch = m_readBlock[static_cast<size_t>(m_lReadPos++)];
            --m_cbReadDataLoaded;
            --m_cbReadDataLoadedWithoutTrailing;
            m_cbTrailingSkipped = 0;
            *pcbActual = 1;
            return S_IO_MORE_DATA;
        }
        return CInstrBuffer::Read(pch, 1, pcbActual, false);
    }

    HRESULT SetReadTerminator(const char* pTerm, LONG cbTerm);
    HRESULT SetWriteTerminator(const char* pTerm, LONG cbTerm);

private:
    ILowLevelIo* m_pIo;
    IErrorReporter* m_pReporter;
    std::vector<char> m_readBlock;
    std::vector<char> m_writeBlock;  // write capacity + write terminator length
    LONG m_cbReadCapacity = 0;
    LONG m_cbWriteCapacity = 0;
    LONG m_cbReadDataLoaded = 0;
    LONG m_cbReadDataLoadedWithoutTrailing = 0;
    LONG m_cbWriteCount = 0;
    LONG m_lReadPos = 0;
    LONG m_cbTrailingSkipped = 0;  // terminator bytes the last copy-out stepped over
    bool m_bEndOfResponse = true;
    bool m_bEndOfResponseSaved = true;
    std::string m_writeTerm;
    std::string m_readTerm;
    bool m_bBigEndian = true;
    bool m_bResponseInterrupted = false;

    HRESULT Load();
    LONG TrailingTest() const;
    void CopyOut(char* pDest, LONG cbDesired, bool bRemoveTrailing);
    LONG AppendWriteTerminator();
    HRESULT NewReadBlock(LONG cbSize);
    HRESULT NewWriteBlock(LONG cbSize);
    void ResetReadSide();
    // Reads and drops the rest of the current response from the device; the last status.
    HRESULT DrainResponse();
    void DiscardInterruptedResponse();
    HRESULT MissingBlock(bool bRead);
    HRESULT ReportOutOfMemoryFmt(const char* pszFormat, LONG value);
};
