/*
 * Answers instrument messages from state kept in memory. Handle records a message, checks it
 * against the planned refusals, splits it into commands and joins their replies. HandleOne answers
 * one command from scripted replies, then the calibration memory, then built-in answers and stored
 * settings. Errors gather in a queue, which SYST:ERR? empties one by one, and in event-status
 * bits, which *ESR? clears. QueueError, HandleOne, Joined and LineOf do not lock; they rely on the
 * caller holding m_mutex.
 */
#include "tests/instrument/instrumentlogic.h"

#include "tests/instrument/instrumentcommands.h"

#include <algorithm>
#include <chrono>
#include <cctype>

namespace tdcsim {

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks ends here; with b at npos, substr would throw.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// ":SOUR1:VOLT" and "SOUR1:VOLT" name the same setting.
std::string KeyOf(std::string header)
{
    header = Upper(Trim(header));
    if (!header.empty() && header[0] == ':') header.erase(0, 1);
    return header;
}

// The key a setting is stored under: the header's canonical form when the instrument knows it.
std::string SettingKey(const std::string& header)
{
    // Dropping the '?' lets "volt?" and "SOUR1:VOLT" both lead to "SOUR1:VOLT:LEV". A header that
    // is not known keeps its trimmed, upper-case text as the key.
    std::string key = KeyOf(header);
    if (!key.empty() && key.back() == '?') key.pop_back();
    return CanonicalHeader(key).value_or(key);
}

}  // namespace

InstrumentLogic::InstrumentLogic(std::string identity) : m_identity(std::move(identity)) {}

std::string InstrumentLogic::Identity() const
{
    std::lock_guard lock(m_mutex);
    return m_identity;
}

void InstrumentLogic::SetIdentity(std::string identity)
{
    std::lock_guard lock(m_mutex);
    m_identity = std::move(identity);
}

void InstrumentLogic::EndRepliesWithCarriageReturn(bool on)
{
    std::lock_guard lock(m_mutex);
    m_replyCarriageReturn = on;
}

void InstrumentLogic::SetOpcAnswer(OpcAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_opcAnswer = answer;
}

std::string InstrumentLogic::LineOf(std::string reply) const
{
    if (m_replyCarriageReturn) reply += '\r';
    return reply;
}

// The key is the spelling, not the canonical form: a reply for "MEAS1:VOLT?" does not answer
// "MEASure1:VOLTage?". The '?' must be included, since HandleOne looks here for queries only. The
// reply is not used up by an answer.
void InstrumentLogic::ScriptReply(const std::string& query, std::string reply)
{
    std::lock_guard lock(m_mutex);
    m_scripted[KeyOf(query)] = std::move(reply);
}

// Handle runs the maker with m_mutex held, so a slow one holds up other threads that need the
// lock.
void InstrumentLogic::ScriptReplyMaker(const std::string& query,
                                       std::function<std::string(const std::string& argument)> make)
{
    std::lock_guard lock(m_mutex);
    m_makers[KeyOf(query)] = std::move(make);
}

// Each entry refuses one message and is then removed, so refusing the same message twice takes two
// calls. The text must equal the whole message, letter case and blanks included.
void InstrumentLogic::Refuse(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_refused.push_back(message);
}

void InstrumentLogic::PushError(int code, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    QueueError(code, text);
}

// Command errors (-1xx) set the command-error bit, all others the execution-error bit.
void InstrumentLogic::QueueError(int code, const std::string& text)
{
    m_errors.emplace_back(code, text);
    // So -113 sets 0x20, while -221 sets 0x10. The bits add up until they are read or cleared.
    m_esr |= code <= -100 && code > -200 ? 0x20 : 0x10;
}

void InstrumentLogic::SetEventStatus(int esr)
{
    std::lock_guard lock(m_mutex);
    m_esr = esr;
}

std::optional<std::string> InstrumentLogic::Setting(const std::string& header) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_settings.find(SettingKey(header));
    if (it == m_settings.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> InstrumentLogic::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<std::string> InstrumentLogic::AwaitReceived(size_t count) const
{
    std::unique_lock lock(m_mutex);
    // The wait gives up the lock, so Handle can add messages meanwhile. After a minute it returns
    // what there is, which may be fewer than `count`.
    m_receivedMore.wait_for(lock, std::chrono::minutes(1), [&] { return m_received.size() >= count; });
    return m_received;
}

void InstrumentLogic::ClearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

std::optional<std::string> InstrumentLogic::Handle(const std::string& message, char terminator)
{
    std::lock_guard lock(m_mutex);
    // Recorded as it came and before anything else, so refused and undefined messages show up in
    // Received too.
    m_received.push_back(message);
    m_receivedMore.notify_all();
    if (auto refused = std::find(m_refused.begin(), m_refused.end(), message); refused != m_refused.end()) {
        m_refused.erase(refused);
        QueueError(-221, "Settings conflict");
        // None of the message's commands is carried out. If it holds a '?', a single "0" goes
        // back, however many queries there are, so the sender still gets a line.
        if (message.find('?') == std::string::npos) return std::nullopt;
        return LineOf("0");
    }
    std::vector<std::string> replies;
    bool opcOnly = true;
    size_t start = 0;
    // Quoted strings may hold ';', so split outside quotes only.
    bool quoted = false;
    // Runs one step past the end so that the last command, which has no ';' after it, is handled
    // as well.
    for (size_t i = 0; i <= message.size(); ++i) {
        if (i < message.size() && message[i] == '"') quoted = !quoted;
        if (i == message.size() || (message[i] == ';' && !quoted)) {
            std::string command = Trim(message.substr(start, i - start));
            start = i + 1;
            if (command.empty()) continue;
            opcOnly = opcOnly && Upper(command) == "*OPC?";
            if (auto reply = HandleOne(command)) replies.push_back(std::move(*reply));
        }
    }
    // Joined may take replies.front(), so an empty list must not reach it.
    if (replies.empty()) return std::nullopt;
    return Joined(replies, opcOnly, terminator);
}

// IEEE 488.2 answers the queries of a message as one line; some instruments answer a message of
// "*OPC?" alone otherwise.
std::string InstrumentLogic::Joined(const std::vector<std::string>& replies, bool opcOnly, char terminator) const
{
    if (opcOnly && m_opcAnswer == OpcAnswer::FirstOnly) return LineOf(replies.front());
    const bool linePerQuery = opcOnly && m_opcAnswer == OpcAnswer::LinePerQuery;
    std::string joined;
    for (size_t i = 0; i < replies.size(); ++i) {
        // Two *OPC? queries give "1", the terminator and "1" in this mode, else "1;1". No
        // terminator follows the last line here.
        if (i > 0 && linePerQuery) joined += terminator;
        if (i > 0 && !linePerQuery) joined += ';';
        joined += linePerQuery ? LineOf(replies[i]) : replies[i];
    }
    return linePerQuery ? joined : LineOf(std::move(joined));
}

std::optional<std::string> InstrumentLogic::HandleOne(const std::string& command)
{
    size_t blank = command.find_first_of(" \t");
    std::string header = KeyOf(command.substr(0, blank));
    std::string argument = blank == std::string::npos ? std::string() : Trim(command.substr(blank + 1));
    bool query = !header.empty() && header.back() == '?';

    // Scripted answers come before the header check, so they can answer headers that are otherwise
    // undefined. They also replace built-in answers: a scripted "*ESR?" does not clear the
    // register. A fixed reply wins over a maker.
    if (query) {
        if (auto it = m_scripted.find(header); it != m_scripted.end()) return it->second;
        if (auto it = m_makers.find(header); it != m_makers.end()) return it->second(argument);
    }
    // An undefined header is refused as the instrument refuses it: a command error, no reply.
    std::optional<std::string> canonical = CanonicalHeader(query ? header.substr(0, header.size() - 1) : header);
    // An instrument without the query refuses it as any header it does not know.
    if (query && canonical == "*OPC" && m_opcAnswer == OpcAnswer::Never) canonical.reset();
    if (!canonical) {
        m_errors.emplace_back(-113, "Undefined header");
        m_esr |= 0x20;
        return std::nullopt;
    }
    const std::string& key = *canonical;
    // Calibration commands end here and never reach m_settings, so the clearing by *RST below does
    // not touch them.
    if (auto outcome = m_calibration.Handle(key, query, argument)) {
        if (outcome->error != 0) QueueError(outcome->error, outcome->errorText);
        return outcome->reply;
    }

    if (query) {
        // Tests the header as sent, because the canonical form of a bare "*IDN" is already
        // "*IDN1". With a number, "*IDN2?" answers "CH2".
        if (header == "*IDN?") return m_identity;
        if (key.rfind("*IDN", 0) == 0) return "CH" + key.substr(4);
        if (key == "*OPC") return std::string(m_opcAnswer == OpcAnswer::Signed ? "+1" : "1");
        if (key == "*ESR") {
            int esr = m_esr;
            m_esr = 0;
            return std::to_string(esr);
        }
        if (key == "*STB") return std::string(m_errors.empty() ? "0" : "4");
        if (key == "*TST") return std::string("0");
        if (key == "SYST:ERR:NEXT") {
            if (m_errors.empty()) return std::string("0,\"No error\"");
            // The oldest error goes first and is removed by being read, for example
            // -113,"Undefined header".
            auto [code, text] = m_errors.front();
            m_errors.erase(m_errors.begin());
            return std::to_string(code) + ",\"" + text + "\"";
        }
        if (auto it = m_settings.find(key); it != m_settings.end()) return it->second;
        if (!argument.empty()) {
            if (auto it = m_settings.find(key + " " + Upper(argument)); it != m_settings.end()) return it->second;
        }
        // A known header that has no stored value answers "0" and queues no error.
        return std::string("0");
    }
    if (key == "*CLS") {
        m_errors.clear();
        m_esr = 0;
    } else if (key == "*RST") {
        // Queued errors and the event status stay; *CLS clears those and in turn leaves the
        // settings.
        m_settings.clear();
    } else if (key != "*OPC" && key != "*TRG" && key.rfind("*WAI", 0) != 0) {
        // The argument is kept as text, unchecked: after "VOLT 5", "SOUR1:VOLT:LEV?" answers "5".
        // A command without an argument stores an empty string.
        m_settings[key] = argument;
    }
    return std::nullopt;
}

}  // namespace tdcsim
