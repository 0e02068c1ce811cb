/*
 * Expands a printf-style command template into a caller's string. FormatCommand collects its
 * arguments and passes them to FormatCommandV, which runs the output engine over a CCStringWriter.
 * The writer's Write overloads turn their input into a byte range and end in the one taking a BYTE
 * pointer, which appends it. As bytes reach the string at once, flushing has nothing left to do.
 */
#include "dfw/format/dfwcommandstringwriter.h"

#include <cstring>
#include <new>

#include "dfw/format/dfwprintf.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

namespace CFormattedIo {

namespace {

// Shared by the operations a write-only string has no meaning for. It asserts, then still returns
// a result for callers that carry on.
HRESULT NotSupported()
{
    TDC_ASSERT_MSG(false, "Not supported.");
    return E_NOTIMPL;
}

}  // namespace

HRESULT CCStringWriter::Read(char*) { return NotSupported(); }
HRESULT CCStringWriter::Read(BSTR*, LONG, bool) { return NotSupported(); }
HRESULT CCStringWriter::Read(SAFEARRAY**, LONG, bool) { return NotSupported(); }
HRESULT CCStringWriter::Read(BYTE*, LONG, LONG*, bool) { return NotSupported(); }
HRESULT CCStringWriter::Read(char*, LONG, LONG*, bool) { return NotSupported(); }
HRESULT CCStringWriter::UngetChar() { return NotSupported(); }
HRESULT CCStringWriter::ReadBinaryBlockData(char*, LONG, LONG*, bool) { return NotSupported(); }
HRESULT CCStringWriter::FlushRead() { return NotSupported(); }
HRESULT CCStringWriter::SetBufferSize(LONG, LONG) { return NotSupported(); }
HRESULT CCStringWriter::GetReadBufferSize(LONG*) { return NotSupported(); }
HRESULT CCStringWriter::GetWriteBufferSize(LONG*) { return NotSupported(); }

bool CCStringWriter::GetBigEndian()
{
    NotSupported();
    // Just a value to return; no byte order is kept here.
    return false;
}

void CCStringWriter::SetBigEndian(bool)
{
    NotSupported();
}

HRESULT CCStringWriter::Write(char ch, bool bFlush)
{
    const BYTE b = static_cast<BYTE>(ch);
    return Write(&b, 1, nullptr, bFlush);
}

HRESULT CCStringWriter::Write(BSTR bstr, LONG* pcbActual, bool bFlush)
{
    const std::string text = NarrowFromBstr(bstr);
    const HRESULT hr =
        Write(reinterpret_cast<const BYTE*>(text.data()), static_cast<LONG>(text.size()), pcbActual, bFlush);
    if (bFlush && SUCCEEDED(hr)) return FlushWrite(true);
    return hr;
}

// The data pointer is valid only between lock and unlock, so the append happens inside that pair,
// and the unlock runs even when the append failed. A write error takes precedence over an unlock
// error.
HRESULT CCStringWriter::Write(SAFEARRAY* psa, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    if (psa == nullptr) return E_POINTER;
    void* data = nullptr;
    LONG available = 0;
    HRESULT hr = LockSafeArrayBytes(psa, &data, &available);
    if (FAILED(hr)) return hr;
    // The caller vouches for the count; it is still kept inside the array.
    if (cbCount > available) cbCount = available;
    hr = Write(static_cast<const BYTE*>(data), cbCount, pcbActual, bFlush);
    const HRESULT hrUnlock = UnlockSafeArrayData(psa);
    if (FAILED(hr)) return hr;
    if (FAILED(hrUnlock)) return hrUnlock;
    return bFlush ? FlushWrite(true) : hr;
}

HRESULT CCStringWriter::Write(const char* psz, LONG* pcbActual, bool bFlush)
{
    if (psz == nullptr) return E_POINTER;
    return Write(reinterpret_cast<const BYTE*>(psz), static_cast<LONG>(std::strlen(psz)), pcbActual, bFlush);
}

HRESULT CCStringWriter::Write(const BYTE* pBuf, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    // A negative count would turn into an enormous size_t in the append below.
    if (cbCount < 0) return E_INVALIDARG;
    // A null buffer is accepted when there is nothing to copy.
    if (pBuf == nullptr && cbCount > 0) return E_POINTER;
    if (m_pTarget == nullptr) return E_POINTER;
    try {
        // Append either completes or leaves the string unchanged, so running out of memory adds no
        // partial piece, and pcbActual is set only after success.
        m_pTarget->append(reinterpret_cast<const char*>(pBuf), static_cast<size_t>(cbCount));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (pcbActual) *pcbActual = cbCount;
    return bFlush ? FlushWrite(true) : S_OK;
}

HRESULT CCStringWriter::FlushWrite(bool)
{
    return S_OK;
}

}  // namespace CFormattedIo

HRESULT FormatCommandV(std::string& strOut, IEnumFormatter* pEnumFormatter, const char* pszFormat, va_list args)
{
    if (pszFormat == nullptr) return E_POINTER;
    CFormattedIo::CCStringWriter writer(&strOut);
    va_list cursor;
    // The engine takes a pointer to the list. Where va_list is an array type, the parameter args
    // has decayed to a pointer and &args would have the wrong type; a local copy avoids this and
    // leaves the caller's list unconsumed.
    va_copy(cursor, args);
    HRESULT hr;
    try {
        hr = CFormattedIo::VPrintf(&writer, pEnumFormatter, pszFormat, &cursor);
    } catch (const std::bad_alloc&) {
        // Turns an allocation failure inside the engine into a result code. Text appended before a
        // failure stays in strOut.
        hr = E_OUTOFMEMORY;
    }
    va_end(cursor);
    return hr;
}

HRESULT FormatCommand(std::string& strOut, IEnumFormatter* pEnumFormatter, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const HRESULT hr = FormatCommandV(strOut, pEnumFormatter, pszFormat, args);
    va_end(args);
    return hr;
}
