// The set-up that follows every open of a VISA session.
#include "dfw/session/dfwvisasession.h"

#include <algorithm>
#include <cctype>

#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"

namespace {

// VISA's count of the bytes waiting at this end of a serial line (VI_ATTR_ASRL_AVAIL_NUM).
constexpr LONG kAttrBytesAvailable = 0x3FFF00AC;

}  // namespace

HRESULT CVisaSession::FinalizeInitialize()
{
    VisaInterfaceType kind = VisaInterfaceOther;
    HRESULT hr = GetInterfaceType(&kind);
    if (FAILED(hr)) return hr;
    std::string sessionType;
    if (FAILED(GetSessionType(sessionType))) sessionType = "OTHER";
    std::string resourceName;
    if (FAILED(GetResourceName(resourceName))) resourceName = "UNKNOWN";
    std::transform(resourceName.begin(), resourceName.end(), resourceName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (kind == VisaInterfaceTcpip && resourceName.find("::SOCKET") != std::string::npos) sessionType = "SOCKET";

    // A serial line or raw socket: a byte stream with no device clear.
    const bool bStreamLine = kind == VisaInterfaceSerial || (kind == VisaInterfaceTcpip && sessionType == "SOCKET");
    m_bCountsInput = bStreamLine;
    if (bStreamLine && Exchange() != nullptr) Exchange()->SetRecovery(CIoExchange::Recovery::Identity);
    if (bStreamLine) {
        // Reads end where the formatted reads expect a response to end: at the read terminator's
        // last byte (a line feed unless the driver chose otherwise).
        const std::string terminator = GetReadTerminator();
        const BYTE termChar = terminator.empty() ? BYTE{'\n'} : static_cast<BYTE>(terminator.back());
        hr = SetTerminationCharacter(termChar);
        if (SUCCEEDED(hr)) hr = static_cast<IIoSession*>(this)->SetTerminationCharacterEnabled(true);
        if (SUCCEEDED(hr)) hr = SetSendEndEnabled(true);
        if (FAILED(hr)) return hr;
    }
    return CIoSession::FinalizeInitialize();
}

bool CVisaSession::InputWaiting()
{
    if (!m_bCountsInput) return false;
    ULONG count = 0;
    if (SUCCEEDED(GetAttribute(kAttrBytesAvailable, &count))) return count > 0;
    // A library that does not count them for this line is not asked again.
    m_bCountsInput = false;
    SetErrorInfo(0, nullptr);
    return false;
}

HRESULT CSafeArrayHolder::Attach(SAFEARRAY* psa)
{
    HRESULT hr = Destroy();
    m_psa = psa;
    return hr;
}

HRESULT CSafeArrayHolder::Destroy()
{
    SAFEARRAY* psa = Detach();
    return psa != nullptr ? SafeArrayDestroy(psa) : S_OK;
}
