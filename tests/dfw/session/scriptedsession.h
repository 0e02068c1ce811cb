#pragma once
// A session core over a scripted device: the raw transfers go to a FakeLowLevelIo (responses in
// chosen loads, writes recorded with their END flag), the time-out is a plain field, and one event
// log shows the order of transfers, time-out changes and instrument-status polls.
#include <memory>
#include <string>
#include <vector>

#include "dfw/session/dfwiosession.h"
#include "dfw/core/dfwnode.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/session/fakelowlevelio.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/stubiosession.h"

// Counts the polls in the device's event log; with a session, asks "*ESR?" through it as the
// driver's poller does and fails with message 3 when an error bit is set.
class ScriptedPoller : public IInstrErrorPoller {
public:
    ScriptedPoller(std::vector<std::string>* events, IErrorReporter* reporter) : m_events(events), m_reporter(reporter)
    {
    }
    int polls = 0;
    IIoSession* esrSession = nullptr;

    HRESULT PollInstrErrors() override
    {
        ++polls;
        m_events->push_back("poll");
        if (esrSession == nullptr) return S_OK;
        HRESULT hr = esrSession->WriteStringNoPoll("*ESR?", true, -2);
        std::string reply;
        if (SUCCEEDED(hr)) hr = esrSession->ReadStringNoPoll(reply, -2);
        if (FAILED(hr)) return m_reporter->ReportInstrumentStatus("");
        return (std::atoi(reply.c_str()) & 0x3C) != 0 ? m_reporter->ReportInstrumentStatus("") : S_OK;
    }

private:
    std::vector<std::string>* m_events;
    IErrorReporter* m_reporter;
};

class ScriptedSession : public StubIoLibraryPart<CIoSession> {
public:
    FakeLowLevelIo device;
    FakeReporter reporter;
    FakeEnumFormatter enums;
    ScriptedPoller poller{&device.events, &reporter};
    LONG timeout = 2000;
    HRESULT failGetTimeout = S_OK;
    bool failBufferCreation = false;

    HRESULT Start() { return Initialize("TCPIP::scripted::INSTR", &poller, &reporter, &enums); }
    // The device's events from `first` on.
    std::vector<std::string> Events(size_t first = 0) const
    {
        return {device.events.begin() + static_cast<std::ptrdiff_t>(first), device.events.end()};
    }
    // What the device received, one string per transfer, "|END" marking END on the last byte.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> sent;
        for (const auto& t : device.transfers) sent.push_back(t.bytes + (t.end ? "|END" : ""));
        return sent;
    }

    // The I/O library's settings.
    HRESULT SetTimeout(LONG t) override
    {
        device.events.push_back("timeout " + std::to_string(t));
        timeout = t;
        return S_OK;
    }
    HRESULT GetTimeout(LONG* p) override
    {
        device.events.push_back("get timeout");
        if (FAILED(failGetTimeout)) return failGetTimeout;
        *p = timeout;
        return S_OK;
    }
    // A device clear: the device drops what it had for the session.
    HRESULT Clear() override
    {
        device.events.push_back("clear");
        device.responses.clear();
        ForgetResponse();
        return S_OK;
    }
    HRESULT SetTerminationCharacterEnabled(bool b) override { return device.SetTerminationCharacterEnabled(b); }
    HRESULT GetTerminationCharacterEnabled(bool* p) override { return device.GetTerminationCharacterEnabled(p); }

    // The unpolled raw transfers.
    HRESULT SetSendEndEnabled(bool b) override { return device.SetSendEndEnabled(b); }
    HRESULT GetSendEndEnabled(bool* p) override { return device.GetSendEndEnabled(p); }
    HRESULT LowLevelReadNoPoll(SAFEARRAY** p, LONG n, LONG t) override { return device.LowLevelReadNoPoll(p, n, t); }
    HRESULT LowLevelReadNoPoll(char* p, LONG n, LONG* a, LONG t) override
    {
        return device.LowLevelReadNoPoll(p, n, a, t);
    }
    HRESULT LowLevelReadStringNoPoll(BSTR* p, LONG n, LONG t) override
    {
        return device.LowLevelReadStringNoPoll(p, n, t);
    }
    HRESULT LowLevelReadStringNoPoll(std::string& s, LONG n, LONG t) override
    {
        return device.LowLevelReadStringNoPoll(s, n, t);
    }
    HRESULT LowLevelWriteNoPoll(SAFEARRAY* p, LONG n, LONG* a, LONG t) override
    {
        return device.LowLevelWriteNoPoll(p, n, a, t);
    }
    HRESULT LowLevelWriteNoPoll(const char* p, LONG n, LONG* a, LONG t) override
    {
        return device.LowLevelWriteNoPoll(p, n, a, t);
    }
    HRESULT LowLevelWriteStringNoPoll(BSTR b, LONG* a, LONG t) override
    {
        return device.LowLevelWriteStringNoPoll(b, a, t);
    }
    HRESULT LowLevelWriteStringNoPoll(const std::string& s, LONG* a, LONG t) override
    {
        return device.LowLevelWriteStringNoPoll(s, a, t);
    }

protected:
    std::unique_ptr<CInstrBuffer> CreateBuffer(IErrorReporter* r) override
    {
        return failBufferCreation ? nullptr : CIoSession::CreateBuffer(r);
    }
};

