#pragma once
// A session core over a scripted instrument that answers by command: each command sent as a whole
// message gets the next reply scripted for it (the last one again once they run out), and the
// device's log keeps every command in order.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/dfw/session/scriptedsession.h"

class ScriptedInstrument : public ScriptedSession {
public:
    std::map<std::string, std::deque<std::string>> replies{{"*ESR?", {"0\n"}}, {"*RST;*OPC?", {"1\n"}}};
    std::vector<std::string> commands;

    // The commands sent so far that equal `command`.
    size_t Count(const std::string& command) const
    {
        size_t n = 0;
        for (const auto& c : commands) n += c == command;
        return n;
    }

    // A device clear is logged among the device's events.
    HRESULT Clear() override
    {
        device.events.push_back("clear");
        return S_OK;
    }

    HRESULT LowLevelWriteNoPoll(const char* p, LONG n, LONG* a, LONG t) override
    {
        m_pending.append(p, static_cast<size_t>(n));
        const HRESULT hr = ScriptedSession::LowLevelWriteNoPoll(p, n, a, t);
        if (FAILED(hr) || !device.sendEnd) return hr;
        std::string command = m_pending;
        m_pending.clear();
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        commands.push_back(command);
        auto it = replies.find(command);
        if (it != replies.end() && !it->second.empty()) {
            device.responses.push_back(it->second.front());
            if (it->second.size() > 1) it->second.pop_front();
        }
        return hr;
    }

private:
    std::string m_pending;
};
