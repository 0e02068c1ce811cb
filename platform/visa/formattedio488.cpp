/*
 * Passes formatted reads and writes on to an attached message interface and reports failures as
 * COM error information. The attached interface and the byte-order flag are shared state, read and
 * written under the object's lock. An interface has to be attached with putref_IO before strings
 * are moved; until then Io fails for both WriteString and ReadString.
 */
#include "platform/visa/formattedio488.h"

#include <string>

#include "platform/atl/combstr.h"
#include "platform/visa/visacomerror.h"

namespace visa {

namespace {

constexpr LONG kReadChunk = 4096;
constexpr HRESULT kMaxCountStatus = 0x00040006;

}  // namespace

HRESULT FormattedIO488::NotProvided(const char* member)
{
    return SetVisaComError(E_NOTIMPL, std::string(member) + " is not provided by this formatted I/O component.",
                           IID_OF(IFormattedIO488), kFormattedIOProgId);
}

// Hands out a counted copy taken under the lock. The lock ends on return, so a slow transfer does
// not hold it, and the interface stays alive even if another one is attached meanwhile.
HRESULT FormattedIO488::Io(CComPtr<IMessage>& io)
{
    ObjectLock lock(this);
    io = m_io;
    if (io) return S_OK;
    return SetVisaComError(HResultFromVisa(VI_ERROR_INV_SETUP), "No message interface is attached (IO).",
                           IID_OF(IFormattedIO488), kFormattedIOProgId);
}

// Any size from 0 up is accepted but not stored; ReadString keeps to kReadChunk.
HRESULT FormattedIO488::SetBufferSize(BufferMask, LONG size)
{
    if (size >= 0) return S_OK;
    return SetVisaComError(E_INVALIDARG, "The buffer size must not be negative.", IID_OF(IFormattedIO488),
                           kFormattedIOProgId);
}

HRESULT FormattedIO488::get_IO(IMessage** pVal)
{
    if (!pVal) return NullPointerError(IID_OF(IFormattedIO488), kFormattedIOProgId);
    ObjectLock lock(this);
    *pVal = m_io;
    // The caller receives a reference of its own and must release it; with nothing attached it
    // gets null and S_OK.
    if (*pVal) (*pVal)->AddRef();
    return S_OK;
}

HRESULT FormattedIO488::putref_IO(IMessage* val)
{
    ObjectLock lock(this);
    m_io = val;
    return S_OK;
}

HRESULT FormattedIO488::get_InstrumentBigEndian(VARIANT_BOOL* pVal)
{
    if (!pVal) return NullPointerError(IID_OF(IFormattedIO488), kFormattedIOProgId);
    ObjectLock lock(this);
    *pVal = m_bigEndian ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT FormattedIO488::put_InstrumentBigEndian(VARIANT_BOOL val)
{
    ObjectLock lock(this);
    // Any nonzero value counts as true, so 1 reads back as VARIANT_TRUE, which is -1.
    m_bigEndian = val != 0;
    return S_OK;
}

HRESULT FormattedIO488::WriteString(BSTR data, VARIANT_BOOL)
{
    CComPtr<IMessage> io;
    HRESULT hr = Io(io);
    if (FAILED(hr)) return hr;
    LONG written = 0;
    hr = io->WriteString(data, &written);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT FormattedIO488::ReadString(BSTR* pData)
{
    if (!pData) return NullPointerError(IID_OF(IFormattedIO488), kFormattedIOProgId);
    *pData = nullptr;
    CComPtr<IMessage> io;
    HRESULT hr = Io(io);
    if (FAILED(hr)) return hr;
    try {
        CComBSTR text;
        do {
            // Declared inside the loop so that each read starts with an empty string to fill.
            CComBSTR chunk;
            hr = io->ReadString(kReadChunk, &chunk);
            if (FAILED(hr)) return hr;
            // kMaxCountStatus is a success code, so it passes the FAILED test and makes the loop
            // read on, adding each piece to text. An error in a later piece discards the earlier
            // ones and leaves the result null.
            if (FAILED(text.AppendBSTR(chunk))) return E_OUTOFMEMORY;
        } while (hr == kMaxCountStatus);
        // An empty response becomes an empty string, so that a null after Detach can only mean
        // that memory ran out.
        if (!text) text = u"";
        *pData = text.Detach();
        return *pData ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace visa
