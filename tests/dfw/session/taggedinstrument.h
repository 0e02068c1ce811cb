#pragma once
// The simulated instrument on VXI-11, a raw socket or a serial line (a pseudo-terminal), its
// replies tagged with the last word of their query, and the scripted query "TAG? <n>" whose answer
// "<n>|0" tells whose answer it is.
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/com/errorinfo.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/unhurried.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

enum class Line { RawSocket, Serial, Vxi11 };

inline const char* LineName(Line line)
{
    switch (line) {
    case Line::RawSocket: return "RawSocket";
    case Line::Serial: return "Serial";
    case Line::Vxi11: return "Vxi11";
    }
    return "";
}

// A test's name for a row of a table over lines: the line, then the row's words with every other
// character an underscore.
inline std::string LineRowName(Line line, const char* words)
{
    std::string name = std::string(LineName(line)) + "_";
    for (const char* p = words; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// One simulated instrument on one transport, with tagged replies.
class TaggedInstrument {
public:
    explicit TaggedInstrument(bool vxi11) : TaggedInstrument(vxi11 ? Line::Vxi11 : Line::RawSocket) {}
    explicit TaggedInstrument(Line line) : m_line(line)
    {
        switch (line) {
        case Line::Vxi11:
            m_vxi11 = std::make_unique<tdcsim::Vxi11Instrument>();
            visa::Vxi11Transport::SetPortmapperPortForTesting(m_vxi11->Port());
            break;
        case Line::RawSocket: m_tcp = std::make_unique<tdcsim::TcpInstrument>(); break;
        case Line::Serial:
            // The session's own terminators, a line feed each way.
            m_pty = std::make_unique<tdcsim::PtyInstrument>("Tavrolen Instruments,PKR20-10,SN000002,1.00", '\n');
            break;
        }
        Replies().TagReplies(true);
        // The query whose tagged answers tell the replies apart.
        Logic().ScriptReply("TAG?", "0");
    }
    // The thread's error object goes too: the description of a call that failed on this
    // instrument must not become the insert of a later test's report.
    ~TaggedInstrument()
    {
        if (m_vxi11) visa::Vxi11Transport::SetPortmapperPortForTesting(0);
        SetErrorInfo(0, nullptr);
    }
    Line Kind() const { return m_line; }
    bool Vxi11() const { return m_line == Line::Vxi11; }
    // The VXI-11 device itself, null on the other lines.
    tdcsim::Vxi11Instrument* Vxi11Device() { return m_vxi11.get(); }
    std::string ResourceName() const
    {
        return m_vxi11 ? m_vxi11->ResourceName() : m_tcp ? m_tcp->ResourceName() : m_pty->ResourceName();
    }
    tdcsim::ReplyFaults& Replies() { return m_vxi11 ? m_vxi11->Replies() : m_tcp ? m_tcp->Replies() : m_pty->Replies(); }
    tdcsim::InstrumentLogic& Logic() { return m_vxi11 ? m_vxi11->Logic() : m_tcp ? m_tcp->Logic() : m_pty->Logic(); }
    // Every reply handed to the wire (a late one included), or given up by a device clear: the
    // instrument's own count says so.
    bool AllRepliesOut() { return Replies().AwaitAllSent(std::chrono::seconds(5)); }
    // Messages the instrument received, in order.
    std::vector<std::string> Received() { return Logic().Received(); }
    void QueueFault(tdcsim::Fault fault)
    {
        if (m_vxi11)
            m_vxi11->QueueFault(std::move(fault));
        else if (m_tcp)
            m_tcp->QueueFault(std::move(fault));
        else
            m_pty->QueueFault(std::move(fault));
    }

private:
    Line m_line;
    std::unique_ptr<tdcsim::Vxi11Instrument> m_vxi11;
    std::unique_ptr<tdcsim::TcpInstrument> m_tcp;
    std::unique_ptr<tdcsim::PtyInstrument> m_pty;
};

// The session's first exchanges: "*IDN?", as the driver's Initialize asks it (a raw socket or
// serial line keeps the identity to come back in step by; bIdentify false where it was asked
// already), and a first query, "TAG? 0", each given a minute so that a busy machine cannot fail
// them. Tests of what follows a fault settle it first.
inline HRESULT SettleOpening(CVisaComSession& session, bool bIdentify = true)
{
    LONG timeoutMs = 0;
    HRESULT hr = session.GetTimeout(&timeoutMs);
    if (SUCCEEDED(hr)) hr = session.SetTimeout(tdcsim::kUnhurriedMs);
    std::string identity;
    if (SUCCEEDED(hr) && bIdentify) hr = session.QueryString("*IDN?", identity, -2);
    LONG tag = -1;
    if (SUCCEEDED(hr)) hr = session.QueryNumber("TAG? 0", &tag, true, -2);
    if (SUCCEEDED(hr) && tag != 0) hr = E_UNEXPECTED;
    const HRESULT hrBack = session.SetTimeout(timeoutMs);
    return FAILED(hr) ? hr : hrBack;
}

// The driver's VISA-COM session on a tagged instrument, without an instrument-status poll.
struct TaggedSession {
    class NoPoll : public IInstrErrorPoller {
    public:
        HRESULT PollInstrErrors() override { return S_OK; }
    };
    // Opens the session and, as the driver's Initialize does, asks the instrument's identity (a raw
    // socket or serial line keeps it to come back in step by), given a minute so that a busy
    // machine cannot fail it; bIdentify false leaves it unasked.
    HRESULT Open(TaggedInstrument& instrument, LONG lTimeoutMs, LONGLONG cbMaxResponse, bool bIdentify = true)
    {
        HRESULT hr = session.Initialize(instrument.ResourceName(), &poller, &reporter, &enums);
        if (SUCCEEDED(hr)) hr = session.SetMaxResponseSize(cbMaxResponse);
        std::string identity;
        if (SUCCEEDED(hr) && bIdentify) hr = session.SetTimeout(tdcsim::kUnhurriedMs);
        if (SUCCEEDED(hr) && bIdentify) hr = session.QueryString("*IDN?", identity, -2);
        if (SUCCEEDED(hr)) hr = session.SetTimeout(lTimeoutMs);
        return hr;
    }
    HRESULT Settle() { return SettleOpening(session, false); }
    // A failed call's description leaves with the session, as with the instrument.
    ~TaggedSession()
    {
        session.Close();
        SetErrorInfo(0, nullptr);
    }
    // Bytes have reached the driver's end of a raw socket or serial line (a pseudo-terminal hands
    // them on a little after the instrument wrote them); false after five seconds without.
    bool AwaitInputAtDriver()
    {
        constexpr LONG kBytesAvailable = 0x3FFF00AC;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        ULONG count = 0;
        while (SUCCEEDED(session.GetAttribute(kBytesAvailable, &count)) && count == 0) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return count > 0;
    }

    FakeReporter reporter;
    FakeEnumFormatter enums;
    NoPoll poller;
    CVisaComSession session;
};
