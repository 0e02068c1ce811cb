#pragma once
// The command interpreter of the simulated power supply: it takes one message (a line without its
// terminator) and returns the reply, if the message held a query. Transports (TCP, pty, VXI-11)
// feed it and apply the scripted faults to what it answers.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/instrument/calibrationmemory.h"

namespace tdcsim {

// How the instrument answers "*OPC?", alone and in a message of such queries alone (what a client
// sends to find where the answers it waits for end). IEEE 488.2 answers the queries of one message
// as one line; instruments in the field do not all do so.
enum class OpcAnswer {
    Standard,      // "1"; "*OPC?;*OPC?;*OPC?" gets "1;1;1"
    Signed,        // every answer signed, as some instruments give their NR1 numbers: "+1", "+1;+1;+1"
    LinePerQuery,  // a message of "*OPC?" alone gets a line per query: "1" LF "1" LF "1" LF
    FirstOnly,     // a message of "*OPC?" alone gets its first query's answer only: "1" LF
    Never,         // "*OPC?" is an undefined header: refused with -113 and not answered
};

class InstrumentLogic {
public:
    explicit InstrumentLogic(std::string identity = "Tavrolen Instruments,TVN40-15,SN000001,1.00");

    // Handles one message; commands inside it are separated by ';'. Returns the replies of its
    // queries joined by ';', or nothing when it held no query. `terminator` ends the lines of a
    // reply of several lines (all but the last, whose terminator the transport adds).
    std::optional<std::string> Handle(const std::string& message, char terminator = '\n');

    void SetIdentity(std::string identity);
    std::string Identity() const;
    // Every reply ends with a carriage return, which the transport's line feed follows: an
    // instrument that ends its lines with CR LF.
    void EndRepliesWithCarriageReturn(bool on);
    // How "*OPC?" is answered from now on (Standard at first).
    void SetOpcAnswer(OpcAnswer answer);
    // An exact reply for a query header, replacing the built-in answer (compared without case).
    void ScriptReply(const std::string& query, std::string reply);
    // A reply made afresh for each such query from the query's argument (what follows the header),
    // for a client that chooses each reply's length; a scripted exact reply comes first.
    void ScriptReplyMaker(const std::string& query, std::function<std::string(const std::string& argument)> make);
    // Puts an error into the queue that ":SYST:ERR?" reads, and sets "*ESR?" bits.
    void PushError(int code, const std::string& text);
    // The next message received that is exactly `message` (as sent, without its terminator) is
    // refused with an execution error (-221) and not carried out; a refused query still answers
    // "0", so that the client's read completes and its status check finds the error.
    void Refuse(const std::string& message);
    void SetEventStatus(int esr);
    // A stored setting, as "HEADER value" would store it (header without case).
    std::optional<std::string> Setting(const std::string& header) const;
    // The calibration memory, under the instrument's lock: f(CalibrationMemory&).
    template <class F>
    auto WithCalibration(F f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_calibration);
    }
    std::vector<std::string> Received() const;
    // The messages received, once there are at least `count` of them: a write has no reply to wait
    // for, and the instrument reads it on its own thread. After a minute without, what there is.
    std::vector<std::string> AwaitReceived(size_t count) const;
    void ClearReceived();

private:
    std::optional<std::string> HandleOne(const std::string& command);
    // The reply as the line the instrument sends, without the transport's terminator.
    std::string LineOf(std::string reply) const;
    // The replies of one message's queries as the instrument sends them; `opcOnly`: the message
    // held "*OPC?" alone.
    std::string Joined(const std::vector<std::string>& replies, bool opcOnly, char terminator) const;
    void QueueError(int code, const std::string& text);

    mutable std::mutex m_mutex;
    std::string m_identity;
    std::map<std::string, std::string> m_settings;
    std::map<std::string, std::string> m_scripted;
    std::map<std::string, std::function<std::string(const std::string&)>> m_makers;
    std::vector<std::string> m_refused;
    std::vector<std::pair<int, std::string>> m_errors;
    CalibrationMemory m_calibration;
    std::vector<std::string> m_received;
    mutable std::condition_variable m_receivedMore;
    int m_esr = 0;
    bool m_replyCarriageReturn = false;
    OpcAnswer m_opcAnswer = OpcAnswer::Standard;
};

}  // namespace tdcsim
