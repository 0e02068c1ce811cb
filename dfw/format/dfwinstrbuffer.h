#pragma once
// CInstrBuffer: the session's byte buffer between the formatted I/O engines and the session's raw
// transfers. The write side gathers one command and sends it in one transfer (in chunks of its
// capacity when longer; the last chunk carries the write terminator and END). The read side loads
// a response in chunks of its capacity, hides the read terminator at the end of the response and
// tells with every read whether more data bytes of the same response follow: when the loaded bytes
// run out while the response goes on, it loads ahead, so that a reply gives the same statuses
// however the device cut it into transfers.
//
// Out of step: a device read or write that fails, or a caller's operation that fails while its
// response was not read whole, leaves the exchange out of step, since the rest of that response,
// or all of it when nothing had come, may still arrive. Before the next command's first byte the
// buffer asks its owner to bring the device back in step (a device clear, or discarding what the
// transport holds, then on a stream line what still comes until the line is quiet); a read that
// instead resumes the response and reads it to its end puts the exchange back in step. Without an
// owner the buffer drains the response itself.
//
// The session never pipelines: each response is read before the next command goes. So before a
// command's first byte whatever is left of the last response is dropped, and a reply that no read
// has taken (one that came late, or one the device sent unasked) is stale: finding one puts the
// exchange out of step, and the command waits for the device to be back in step.
//
// Bounds: every device read belongs to the owner's current call, whose one deadline covers all of
// them, and a response may hold at most the maximum response size; past it the read fails, the
// rest of the response is discarded while the deadline allows, and memory stays bounded.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwiobuffer.h"
#include "dfw/shared/dfwlowlevelio.h"

// What the buffer needs of the session that owns it, beyond the raw transfers.
class IIoBufferOwner {
public:
    // Brings the device back in step before a new command: a device clear where the transport has
    // one, otherwise whatever the transport holds of earlier responses is discarded.
    virtual HRESULT ResynchronizeDevice() = 0;
    // The session's time-out in milliseconds (negative: none), which bounds each call as a whole.
    virtual HRESULT GetTimeout(LONG* plTimeout) = 0;
    // The failure of a call whose time-out ran out between two of its device reads.
    virtual HRESULT ReportCallTimeout() = 0;
    // The byte at which a read ends while the termination character is enabled.
    virtual HRESULT GetTerminationCharacter(BYTE* pcTermChar) = 0;
    // Bytes wait at this end of the line that no read has taken: a look that never waits, made only
    // where the transport holds bytes of its own.
    virtual bool InputWaiting() { return false; }
    // After the device is back in step, on a line that has no device clear: drops what arrives
    // until the line has been quiet for lTimeoutMs since `since` and since the last byte dropped,
    // waiting at most twice lTimeoutMs. A reply up to one time-out later than a failed exchange is
    // thus gone before the next command.
    virtual HRESULT AwaitQuietLine(std::chrono::steady_clock::time_point since, LONG lTimeoutMs)
    {
        (void)since;
        (void)lTimeoutMs;
        return S_OK;
    }

protected:
    ~IIoBufferOwner() = default;
};

class CInstrBuffer : public IIoBuffer {
public:
    static constexpr LONG kDefaultCapacity = 4096;
    static constexpr int64_t kDefaultMaxResponseSize = int64_t{64} << 20;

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
    // left to drain or resume, and the exchange is in step.
    void ForgetResponse();
    void SetOwner(IIoBufferOwner* pOwner) { m_pOwner = pOwner; }
    // The exchange cannot be trusted to be in step until the next command brings it back.
    void MarkOutOfStep() { LoseStep(); }
    bool IsOutOfStep() const { return m_bOutOfStep; }
    // Before a command that does not pass through the buffer (direct I/O): the device back in step
    // when the exchange is out of step; nothing otherwise.
    void RecoverIfOutOfStep()
    {
        if (m_bOutOfStep) Resynchronize();
    }
    // Bytes of the current response wait unread, or more of it may still come.
    bool ResponseOpen() const { return m_bOutOfStep || m_cbReadDataLoadedWithoutTrailing > 0 || !m_bEndOfResponse; }
    // The most bytes one response may bring (at least one block's capacity).
    void SetMaxResponseSize(int64_t cbMax) { m_cbMaxResponse = cbMax; }
    int64_t GetMaxResponseSize() const { return m_cbMaxResponse; }
    // The owner's call that the following device reads belong to: the owner's time-out, as it
    // stands when a call needs a second device read, bounds them all together from the call's
    // start. Calls nest; the outermost one's deadline holds.
    void BeginCall();
    void EndCall();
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
    using Clock = std::chrono::steady_clock;

    ILowLevelIo* m_pIo;
    IErrorReporter* m_pReporter;
    IIoBufferOwner* m_pOwner = nullptr;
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
    bool m_bOutOfStep = false;
    // When and under which time-out the exchange went out of step.
    Clock::time_point m_lossAt;
    LONG m_lLossTimeoutMs = 0;
    // The first byte of a command is written and the command not yet ended.
    bool m_bCommandOpen = false;
    // The size limit: bytes the device sent of the current response so far.
    int64_t m_cbMaxResponse = kDefaultMaxResponseSize;
    int64_t m_cbResponseSoFar = 0;
    bool m_bNextReadStartsResponse = true;
    // The current call's deadline, which holds from its second device read on, or from the
    // device clear that brought the device back in step before its command.
    int m_callDepth = 0;
    bool m_bCallHasRead = false;
    bool m_bCallDeadlineKnown = false;
    bool m_bCallHasDeadline = false;
    Clock::time_point m_callStart;
    Clock::time_point m_callDeadline;

    // What is left of the call's deadline for its next transfer: the session's time-out as it
    // stands (kIoKeepTimeout) until the deadline holds; a report of the call's time-out once it has passed.
    HRESULT CallTimeLeft(LONG* plTimeout);
    // One device read of the current response, within the call's deadline and the size limit.
    template <class Transfer> HRESULT DeviceRead(bool bCountTowardLimit, LONG* pcbRead, Transfer transfer);
    HRESULT ResponseTooLong();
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
    // Reads and drops the rest of the current response, at most cbBudget bytes of it.
    HRESULT DrainResponse(int64_t cbBudget, bool bReportTooLong);
    // The loaded bytes end with the termination character.
    bool LoadedEndAtTermChar();
    void DiscardInterruptedResponse();
    // The exchange out of step from now on, under the time-out now in force.
    void LoseStep();
    // Before the first byte of a command: the rest of the last response dropped, and the device
    // back in step when the exchange is out of step or a stale reply waits.
    void BeginCommand();
    void Resynchronize();
    HRESULT MissingBlock(bool bRead);
    HRESULT ReportOutOfMemoryFmt(const char* pszFormat, LONG value);
};
