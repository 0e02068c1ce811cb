// Raw, string and number writes. They only fill the buffer's write block; a write with the flush
// flag ends the command, which the buffer then sends with the write terminator and END.
#include <cstring>
#include <type_traits>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwiosession.h"

namespace {

// A C string's length as a transfer count; text beyond what a count can say is not sent.
LONG TextLength(const char* psz)
{
    const size_t length = std::strlen(psz);
    return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<LONG>(length);
}

}  // namespace

HRESULT CIoSession::WriteNoPoll(SAFEARRAY* psa, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) {
        if (lCount < 0) return ReportInvalidCount("lCount", lCount);
        return buffer.Write(psa, lCount, plActual, bFlush);
    });
}

HRESULT CIoSession::WriteNoPoll(const char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) {
        if (lCount < 0) return ReportInvalidCount("lCount", lCount);
        return buffer.Write(reinterpret_cast<const BYTE*>(pBuf), lCount, plActual, bFlush);
    });
}

HRESULT CIoSession::WriteNoPoll(char ch, bool bFlush, LONG lTimeout)
{
    return WriteNoPoll(&ch, 1, nullptr, bFlush, lTimeout);
}

HRESULT CIoSession::WriteStringNoPoll(const char* pszBuf, bool bFlush, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) {
        if (pszBuf == nullptr) return ReportNullPointer("pszBuf");
        return buffer.Write(reinterpret_cast<const BYTE*>(pszBuf), TextLength(pszBuf), nullptr, bFlush);
    });
}

HRESULT CIoSession::WriteStringNoPoll(BSTR bstrBuf, bool bFlush, LONG lTimeout)
{
    // A null BSTR is the empty string.
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) { return buffer.Write(bstrBuf, nullptr, bFlush); });
}

HRESULT CIoSession::WriteStringNoPoll(const std::string& buf, bool bFlush, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) {
        const LONG cb = buf.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<LONG>(buf.size());
        return buffer.Write(reinterpret_cast<const BYTE*>(buf.data()), cb, nullptr, bFlush);
    });
}

// "%d" for the integer types, "%f" for the real ones, in the C locale.
template <class T> HRESULT CIoSession::WriteNumberNoPollT(T value, bool bFlush, LONG lTimeout)
{
    std::string text;
    HRESULT hr;
    if constexpr (std::is_integral_v<T>)
        hr = CrtFormatInteger("%d", static_cast<int64_t>(value), text);
    else
        hr = CrtFormatReal("%f", static_cast<double>(value), text);
    if (FAILED(hr)) return hr;
    return WriteStringNoPoll(text, bFlush, lTimeout);
}

HRESULT CIoSession::WriteNumberOf(IoNumber value, bool bFlush, LONG lTimeout)
{
    return std::visit([&](auto v) { return WriteNumberNoPollT(v, bFlush, lTimeout); }, value);
}
