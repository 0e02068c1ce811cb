// Raw transfers over the session's IMessage: the unpolled reads and writes under the byte buffer,
// and the whole-response direct I/O that the driver offers its clients.
#include <cstring>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwiobuffer.h"
#include "dfw/session/dfwtimeoutoverride.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/errorinfo.h"

namespace {

// IMessage's read statuses.
constexpr HRESULT kVisaTermCharReached = H_(0x00040005);
constexpr HRESULT kVisaCountReached = H_(0x00040006);
constexpr LONG kWholeResponseChunk = 4096;

// To the framework a read either ended the response (S_OK) or left more of it (more data).
HRESULT TranslateReadStatus(HRESULT hr)
{
    if (hr == kVisaCountReached) return S_IO_MORE_DATA;
    if (hr == kVisaTermCharReached) return S_OK;
    return hr;
}

LONG ElementCount(SAFEARRAY* psa)
{
    LONG lower = 0;
    LONG upper = -1;
    if (psa == nullptr || FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper)))
        return 0;
    return upper - lower + 1;
}

}  // namespace

HRESULT CVisaComSession::LowLevelReadNoPoll(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    LONG cbArrived = 0;
    const HRESULT hr = LowLevelReadArrivedNoPoll(pBuf, cbCount, &cbArrived, lTimeout);
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = cbArrived;
    return hr;
}

HRESULT CVisaComSession::LowLevelReadArrivedNoPoll(char* pBuf, LONG cbCount, LONG* pcbArrived, LONG lTimeout)
{
    *pcbArrived = 0;
    if (pBuf == nullptr) return ReportNullPointer("LowLevelReadNoPoll", "pBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    CTimeoutOverride timeout(this, lTimeout);
    if (m_pInPlace != nullptr)
        return TranslateReadStatus(m_pInPlace->ReadInto(reinterpret_cast<BYTE*>(pBuf), cbCount, pcbArrived));
    SAFEARRAY* psa = nullptr;
    const HRESULT hrRead = m_pMessage->Read(cbCount, &psa);
    HRESULT hr = hrRead;
    if (SUCCEEDED(hrRead)) {
        const LONG n = ElementCount(psa);
        void* data = nullptr;
        hr = SafeArrayAccessData(psa, &data);
        if (SUCCEEDED(hr)) {
            if (n > cbCount) {
                hr = ReportIoError("Read function failed to copy data into the user buffer.");
            } else {
                if (n > 0) std::memcpy(pBuf, data, static_cast<size_t>(n));
                *pcbArrived = n;
            }
            HRESULT hrUnaccess = SafeArrayUnaccessData(psa);
            if (SUCCEEDED(hr)) hr = hrUnaccess;
        }
        HRESULT hrDestroy = SafeArrayDestroy(psa);
        if (SUCCEEDED(hr)) hr = FAILED(hrDestroy) ? hrDestroy : hrRead;
    } else if (psa != nullptr) {
        SafeArrayDestroy(psa);
    }
    return TranslateReadStatus(hr);
}

HRESULT CVisaComSession::LowLevelReadNoPoll(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout)
{
    if (ppsaBuf == nullptr) return ReportNullPointer("LowLevelReadNoPoll", "ppsaBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    CTimeoutOverride timeout(this, lTimeout);
    return TranslateReadStatus(m_pMessage->Read(cbCount, ppsaBuf));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout)
{
    if (pbstrBuf == nullptr) return ReportNullPointer("LowLevelReadStringNoPoll", "pbstrBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    CTimeoutOverride timeout(this, lTimeout);
    return TranslateReadStatus(m_pMessage->ReadString(cbCount, pbstrBuf));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(std::string& strBuf, LONG cbCount, LONG lTimeout)
{
    CComBSTR text;
    HRESULT hr = LowLevelReadStringNoPoll(&text, cbCount, lTimeout);
    if (SUCCEEDED(hr)) strBuf = NarrowFromBstr(text);
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteNoPoll(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    if (psaBuf == nullptr) return ReportNullPointer("LowLevelWriteNoPoll", "psaBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    CTimeoutOverride timeout(this, lTimeout);
    LONG written = 0;
    HRESULT hr = m_pMessage->Write(&psaBuf, cbCount, &written);
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteNoPoll(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    if (pBuf == nullptr) return ReportNullPointer("LowLevelWriteNoPoll", "pBuf");
    if (m_pInPlace != nullptr && cbCount >= 0) {
        CTimeoutOverride timeout(this, lTimeout);
        LONG written = 0;
        const HRESULT hr = m_pInPlace->WriteFrom(reinterpret_cast<const BYTE*>(pBuf), cbCount, &written);
        if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = written;
        return hr;
    }
    return TransferFromBuffer(VT_UI1, pBuf, cbCount, 1, "Write could not allocate SAFEARRAY.", false,
                              "Write could not copy data to SAFEARRAY.",
                              [&](SAFEARRAY* psa) { return LowLevelWriteNoPoll(psa, cbCount, pcbActual, lTimeout); });
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout)
{
    if (bstrBuf == nullptr) return ReportNullPointer("LowLevelWriteStringNoPoll", "bstrBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    CTimeoutOverride timeout(this, lTimeout);
    LONG written = 0;
    HRESULT hr = m_pMessage->WriteString(bstrBuf, &written);
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(const std::string& strBuf, LONG* pcbActual, LONG lTimeout)
{
    CComBSTR text(strBuf);
    if (!text && !strBuf.empty()) return ReportOutOfMemory("Could not allocate the string to write.");
    // An empty command still goes out as an empty string, not as a null one.
    if (!text) text = CComBSTR(u"");
    return LowLevelWriteStringNoPoll(static_cast<BSTR>(text), pcbActual, lTimeout);
}

// ---------------------------------------------------------------- whole-response direct I/O

// Direct I/O keeps VISA's rules: a read takes what comes, a write sends at once, and a late reply
// stays readable. Only a failed read puts the exchange out of step, and the next command, the
// driver's own or a direct one, then waits for the device to be back in step; when it cannot be
// brought back, that command fails as the driver's own would.
//
// A response longer than the maximum is not kept: the device is cleared, so that its rest does
// not answer the next read, and the read fails.
template <class Chunk, class Append>
HRESULT CVisaComSession::ReadWholeResponse(Chunk readChunk, Append append)
{
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message) return E_UNEXPECTED;
    HRESULT hr;
    LONGLONG total = 0;
    do {
        hr = readChunk(message.p);
        if (SUCCEEDED(hr)) {
            LONGLONG appended = 0;
            HRESULT hrAppend = append(appended);
            if (FAILED(hrAppend)) return hrAppend;
            total += appended;
            // The maximum counts data: room is left for the termination character.
            if (total > GetMaxResponseSize() + 1) {
                Clear();
                // On a stream line the rest may still be coming.
                if (Exchange() != nullptr) Exchange()->MarkOutOfStep();
                SetErrorInfo(0, nullptr);
                IErrorReporter* reporter = ErrorReporter();
                const std::string text = "The response is longer than the maximum response size of " +
                                         std::to_string(GetMaxResponseSize()) + " bytes";
                return reporter != nullptr ? reporter->ReportMessage(MSG_IO_GENERAL, text) : E_FAIL;
            }
        }
    } while (hr == kVisaCountReached);
    if (FAILED(hr) && Exchange() != nullptr) Exchange()->MarkOutOfStep();
    return hr;
}

HRESULT CVisaComSession::ReadBytes(SAFEARRAY** ppsaData)
{
    if (ppsaData == nullptr) return ReportNullPointer("ReadBytes", "ppsaData");
    *ppsaData = nullptr;
    std::string bytes;
    SAFEARRAY* chunk = nullptr;
    HRESULT hr = ReadWholeResponse([&](IMessage* message) { return message->Read(kWholeResponseChunk, &chunk); },
                                   [&](LONGLONG& appended) {
                                       void* data = nullptr;
                                       const LONG n = ElementCount(chunk);
                                       appended = n;
                                       HRESULT h = SafeArrayAccessData(chunk, &data);
                                       if (SUCCEEDED(h)) {
                                           bytes.append(static_cast<const char*>(data), static_cast<size_t>(n));
                                           h = SafeArrayUnaccessData(chunk);
                                       }
                                       HRESULT hDestroy = SafeArrayDestroy(chunk);
                                       chunk = nullptr;
                                       return FAILED(h) ? h : hDestroy;
                                   });
    if (chunk != nullptr) SafeArrayDestroy(chunk);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (psa == nullptr) return ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(psa, &data))) {
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(psa);
    }
    *ppsaData = psa;
    return hr;
}

HRESULT CVisaComSession::ReadString(BSTR* pbstrData)
{
    if (pbstrData == nullptr) return ReportNullPointer("ReadString", "pbstrData");
    *pbstrData = nullptr;
    CComBSTR whole(u"");
    CComBSTR chunk;
    HRESULT hr = ReadWholeResponse(
        [&](IMessage* message) {
            chunk.Empty();
            return message->ReadString(kWholeResponseChunk, &chunk);
        },
        [&](LONGLONG& appended) {
            appended = chunk.Length();
            return whole.Append(chunk);
        });
    if (SUCCEEDED(hr)) *pbstrData = whole.Detach();
    return hr;
}

HRESULT CVisaComSession::WriteBytes(SAFEARRAY** ppsaData, LONGLONG* pcbActual)
{
    if (pcbActual == nullptr) return ReportNullPointer("WriteBytes", "pcbActual");
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message || ppsaData == nullptr) return E_UNEXPECTED;
    HRESULT hr = RecoverBeforeDirectCommand();
    if (FAILED(hr)) return hr;
    LONG upper = 0;
    hr = SafeArrayGetUBound(*ppsaData, 1, &upper);
    if (FAILED(hr)) return hr;
    LONG written = 0;
    hr = message->Write(ppsaData, upper + 1, &written);
    if (SUCCEEDED(hr)) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::WriteString(BSTR bstrData)
{
    if (bstrData == nullptr) return ReportNullPointer("WriteString", "bstrData");
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message) return E_UNEXPECTED;
    const HRESULT hr = RecoverBeforeDirectCommand();
    if (FAILED(hr)) return hr;
    LONG written = 0;
    return message->WriteString(bstrData, &written);
}

// The string-object forms are the session's own buffered transfers of one complete message.
HRESULT CVisaComSession::ReadString(std::string& data) { return CIoSession::ReadString(data, kIoKeepTimeout); }

HRESULT CVisaComSession::WriteString(const std::string& data) { return CIoSession::WriteString(data, true, kIoKeepTimeout); }
