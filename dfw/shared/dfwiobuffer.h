#pragma once
// IIoBuffer: the byte buffer through which the formatted I/O engines read responses and write
// commands. A plain abstract class (no reference counting); implemented by the session's
// CInstrBuffer and by the command string writer CFormattedIo::CCStringWriter.
//
// bFlush on a read: this read ends the response, whose rest is discarded.
// bFlush on a write: this write ends the command, which is sent now.
// Reads return S_OK when the response ended with the last byte delivered, S_IO_MORE_DATA when
// more bytes of the same response follow.
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;

// The success status of a read that stopped before the end of the response.
constexpr HRESULT S_IO_MORE_DATA = H_(0x00040102);

class IIoBuffer {
public:
    virtual HRESULT Read(char* pch) = 0;
    virtual HRESULT Read(BSTR* pbstrBuf, LONG cbCount, bool bFlush) = 0;
    virtual HRESULT Read(SAFEARRAY** ppsaBuf, LONG cElements, bool bFlush) = 0;
    virtual HRESULT Read(BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT Read(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT UngetChar() = 0;
    virtual HRESULT ReadBinaryBlockData(char* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT Write(char ch, bool bFlush) = 0;
    virtual HRESULT Write(BSTR bstr, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT Write(SAFEARRAY* psa, LONG cbCount, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT Write(const char* psz, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT Write(const BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush) = 0;
    virtual HRESULT FlushRead() = 0;
    virtual HRESULT FlushWrite(bool bEnd) = 0;
    // Buffer kind: 0 read, 1 write, 2 both.
    virtual HRESULT SetBufferSize(LONG lBufferKind, LONG cbSize) = 0;
    virtual HRESULT GetReadBufferSize(LONG* pcbSize) = 0;
    virtual HRESULT GetWriteBufferSize(LONG* pcbSize) = 0;
    virtual bool GetBigEndian() = 0;
    virtual void SetBigEndian(bool bBigEndian) = 0;

protected:
    ~IIoBuffer() = default;
};

enum : LONG { IO_BUFFER_READ = 0, IO_BUFFER_WRITE = 1, IO_BUFFER_BOTH = 2 };
