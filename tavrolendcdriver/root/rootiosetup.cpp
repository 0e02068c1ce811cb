#include "tavrolendcdriver/root/rootiosetup.h"

#include <climits>
#include <cstdlib>
#include <regex>
#include <variant>

#include "dfw/core/dfwdriver.h"
#include "dfw/core/dfwoptions.h"
#include "platform/atl/comptr.h"

namespace {

constexpr const char* kCarriageReturn = "\r";

// One VISA attribute of a set-up, in the form the session sets it.
struct SessionAttribute {
    LONG id;
    std::variant<bool, USHORT, ULONG> value;
};

// A LAN session: plain messages ended by END, no DMA, Nagle off.
constexpr SessionAttribute kLanAttributes[] = {
    {0x3FFF0005 /* MAX_QUEUE_LENGTH */, ULONG{50}},  {0x3FFF0016 /* SEND_END_EN */, false},
    {0x3FFF0036 /* SUPPRESS_END_EN */, false},       {0x3FFF0018 /* TERMCHAR */, USHORT{10}},
    {0x3FFF0038 /* TERMCHAR_EN */, false},           {0x3FFF001C /* IO_PROT */, USHORT{1}},
    {0x3FFF001E /* DMA_ALLOW_EN */, false},          {0x3FFF0192 /* FILE_APPEND_EN */, false},
    {0x3FFF019A /* TCPIP_NODELAY */, true},          {0x3FFF019B /* TCPIP_KEEPALIVE */, false},
};

// A GPIB session: END with every write, reads ended by a carriage return.
constexpr SessionAttribute kGpibAttributes[] = {
    {0x3FFF0016 /* SEND_END_EN */, true},
    {0x3FFF0018 /* TERMCHAR */, USHORT{13}},
    {0x3FFF0038 /* TERMCHAR_EN */, true},
};

template <size_t N>
HRESULT SetAttributes(IVisaComSession& session, const SessionAttribute (&attributes)[N])
{
    for (const SessionAttribute& attribute : attributes) {
        const HRESULT hr =
            std::visit([&](auto value) { return session.SetAttribute(attribute.id, value); }, attribute.value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT SetSerialLine(ISerial& serial, LONG baudRate)
{
    HRESULT hr = serial.put_EndIn(ASRL_END_TERMCHAR);
    if (SUCCEEDED(hr)) hr = serial.put_EndOut(ASRL_END_NONE);
    if (SUCCEEDED(hr)) hr = serial.put_BaudRate(baudRate);
    if (SUCCEEDED(hr)) hr = serial.put_DataBits(8);
    if (SUCCEEDED(hr)) hr = serial.put_Parity(ASRL_PAR_NONE);
    if (SUCCEEDED(hr)) hr = serial.put_StopBits(ASRL_STOP_ONE);
    if (SUCCEEDED(hr)) hr = serial.put_FlowControl(ASRL_FLOW_NONE);
    return hr;
}

// A session without its VISA session or without the serial interface is E_NOINTERFACE; the line's
// own refusal keeps its HRESULT. The terminators are set in every case.
HRESULT SetUpSerial(CDriver& driver, IVisaComSession& session)
{
    CComPtr<IVisaSession> visa;
    HRESULT hr = session.get_DirectIo()->GetIVisaSessionPointer(&visa);
    if (SUCCEEDED(hr) && !visa) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        CComPtr<ISerial> serial;
        hr = visa->QueryInterface(IID_OF(ISerial), reinterpret_cast<void**>(&serial));
        if (SUCCEEDED(hr) && !serial) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = SetSerialLine(*serial, BaudRateFromDriverSetup(driver.GetDriverSetupOption("BaudRate")));
    }
    driver.SetReadTerminator(kCarriageReturn);
    driver.SetWriteTerminator(kCarriageReturn);
    return hr;
}

}  // namespace

LONG BaudRateFromDriverSetup(std::string_view text)
{
    const std::string trimmed = TrimWhiteSpace(text);
    if (trimmed.empty()) return kDefaultBaudRate;
    // A 32-bit strtol: out-of-range values saturate.
    const long long value = std::strtoll(trimmed.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(value);
}

HRESULT SetUpOpenedSession(CDriver& driver, IVisaComSession& session, VisaInterfaceType& kind)
{
    VisaInterfaceType opened = VisaInterfaceOther;
    HRESULT hr = session.get_SessionInfo()->GetInterfaceType(&opened);
    if (FAILED(hr)) return hr;
    kind = opened;
    hr = session.SetTimeout(kRootIoTimeout);
    if (FAILED(hr)) return hr;
    switch (opened) {
    case VisaInterfaceTcpip:
        return SetAttributes(session, kLanAttributes);
    case VisaInterfaceSerial:
        return SetUpSerial(driver, session);
    case VisaInterfaceGpib:
        hr = SetAttributes(session, kGpibAttributes);
        return FAILED(hr) ? hr : session.Clear();
    default:
        return hr;
    }
}

void ApplySerialTerminatorRule(CDriver& driver, VisaInterfaceType kind)
{
    if (kind != VisaInterfaceSerial) return;
    const std::string family = driver.GetInstrumentModel().substr(0, 3);
    if (family == "PKR" || family == "TVN") {
        driver.SetReadTerminator(kCarriageReturn);
        driver.SetWriteTerminator(kCarriageReturn);
    }
}

bool MatchesModelPattern(const std::string& model)
{
    static const std::regex pattern(R"(^\s*RW[ZUQP]\d{1,4}[/X]\w{1,4}-\w{4,}\s*$|(BKV)(.*))",
                                    std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    // The standard matcher recurses once per character, so a hostile identification reply with an
    // endless model name would overflow the stack; no model name comes near this length.
    if (model.size() > kMaxPatternModelLength) return false;
    try {
        return std::regex_match(model, pattern);
    } catch (const std::regex_error&) {
        return false;
    }
}
