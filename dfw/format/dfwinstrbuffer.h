#pragma once
// CInstrBuffer: the session's byte buffer between the formatted I/O engines and the device. The
// write side gathers one command and sends it in one transfer (in chunks of its capacity when
// longer; the last chunk carries the write terminator and END). The read side loads a response in
// chunks of its capacity, hides the read terminator at the end of the response and tells with
// every read whether more data bytes of the same response follow: when the loaded bytes run out
// while the response goes on, it loads ahead, so that a reply gives the same statuses however the
// device cut it into transfers.
//
// The buffer only holds and moves bytes. Every transfer goes through the session's exchange
// (IIoExchange), which bounds the call by its deadline and a response by its maximum size, and
// keeps the device in step with the session: before a command's first byte the buffer hands it
// what is left of the last response, and the exchange decides what that costs.
#include <cstdint>
#include <string>
#include <vector>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwiobuffer.h"
#include "dfw/shared/dfwiioexchange.h"

class CInstrBuffer : public IIoBuffer {
public:
    static constexpr LONG kDefaultCapacity = 4096;

    // The terminators are copied. Both blocks start at the default capacity.
    CInstrBuffer(IIoExchange* pExchange, IErrorReporter* pReporter, const char* pReadTerm, LONG cbReadTerm,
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
    // The loaded bytes and the rest of the current response are forgotten (the device dropped
    // them, or they are stale).
    void DropResponse() { ResetReadSide(); }
    // Bytes of the current response wait unread, or more of it may still come.
    bool ResponseOpen() const { return m_cbReadDataLoadedWithoutTrailing > 0 || !m_bEndOfResponse; }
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

    // The loaded data bytes not yet read (the hidden terminator left out), for scanners that look
    // at them in place, and a step over n of them (n below that count).
    const char* LoadedData(LONG* pcb) const
    {
        *pcb = m_cbReadDataLoadedWithoutTrailing;
        return m_readBlock.data() + m_lReadPos;
    }
    void SkipLoaded(LONG n)
    {
        m_lReadPos += n;
        m_cbReadDataLoaded -= n;
        m_cbReadDataLoadedWithoutTrailing -= n;
        m_cbTrailingSkipped = 0;
    }

    HRESULT SetReadTerminator(const char* pTerm, LONG cbTerm);
    HRESULT SetWriteTerminator(const char* pTerm, LONG cbTerm);

private:
    IIoExchange* m_pExchange;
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
    // The first byte of a command is written and the command not yet ended.
    bool m_bCommandOpen = false;

    // Loads the next chunk of the response. The byte read last stays in front of it, so that it
    // can still be given back.
    HRESULT Load();
    // A load's first and last steps: the block emptied of what the last response left, and the
    // counts and the end of the response after the device read.
    void BeginLoad();
    HRESULT EndLoad(HRESULT hr, LONG cbKept, LONG cbLoaded);
    // Load for a read that wants cbWanted more bytes at pDest: the whole chunks it takes go straight
    // there in one device read, and the last chunk that arrives is loaded into the block as Load
    // would have loaded it, so that the hidden terminator, a push-back and the statuses are those
    // of chunk-by-chunk loads. *pcbDelivered: the bytes put at pDest, after a failure too.
    HRESULT LoadFor(char* pDest, LONG cbWanted, LONG* pcbDelivered);
    // After a read that used up the loaded bytes while the response goes on: loads ahead, so that
    // the read's status says whether data follow.
    HRESULT LoadAhead();
    LONG TrailingTest() const;
    void CopyOut(char* pDest, LONG cbDesired, bool bRemoveTrailing);
    LONG AppendWriteTerminator();
    HRESULT NewReadBlock(LONG cbSize);
    HRESULT NewWriteBlock(LONG cbSize);
    void ResetReadSide();
    // The loaded bytes end with the termination character.
    bool LoadedEndAtTermChar();
    HRESULT MissingBlock(bool bRead);
    HRESULT ReportOutOfMemoryFmt(const char* pszFormat, LONG value);
};
