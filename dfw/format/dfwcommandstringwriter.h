#pragma once
// The command string writer: an IIoBuffer whose write side appends every byte to a string owned
// by the caller (zero bytes included); every other operation is unsupported. FormatCommand runs
// the formatted output engine over one, to expand a method's SCPI command template.
#include <cstdarg>
#include <string>

#include "dfw/shared/dfwenumformatter.h"
#include "dfw/shared/dfwiobuffer.h"

namespace CFormattedIo {

class CCStringWriter : public IIoBuffer {
public:
    // What the string holds before stays in front of the appended bytes.
    explicit CCStringWriter(std::string* pTarget) : m_pTarget(pTarget) {}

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
    HRESULT FlushWrite(bool bEnd) override;
    HRESULT SetBufferSize(LONG lBufferKind, LONG cbSize) override;
    HRESULT GetReadBufferSize(LONG* pcbSize) override;
    HRESULT GetWriteBufferSize(LONG* pcbSize) override;
    bool GetBigEndian() override;
    void SetBigEndian(bool bBigEndian) override;

private:
    std::string* m_pTarget;
};

}  // namespace CFormattedIo

// Appends the expansion of the template to strOut. The enumeration formatter may be null when the
// template holds no enumeration placeholder. Returns the engine's result.
HRESULT FormatCommand(std::string& strOut, IEnumFormatter* pEnumFormatter, const char* pszFormat, ...);
HRESULT FormatCommandV(std::string& strOut, IEnumFormatter* pEnumFormatter, const char* pszFormat, va_list args);
