#pragma once
// The row of one traced interface member: what its traced body does besides the fixed steps. A row
// is a constant built from one shape builder (what the implementation does) and options (pause,
// checks, answers, scope), so that a member list line reads like the member's table row:
//   M(put_VoltageAverageCount, (LONG val), (val), Write("MEAS%d:VOLT:AVE %d").Range(1, 5).Pause())
#include <string>

#include "platform/com/types.h"

class CNode;

// What the implementation of a member does.
enum class MemberShape {
    Write,         // writes the formatted command; nothing while simulating
    NumberQuery,   // sends the command and reads one number of the output's type
    FormatQuery,   // sends the command and scans the reply with the response format
    StringQuery,   // sends the command and returns the whole reply as text
    EnumQuery,     // sends the command and converts the reply word through the method's command table
    SubInterface,  // answers another interface of the same object
    Forward,       // calls the driver core's member of the same name
    HandWritten,   // calls the object's own implementation, named after interface and member
};

// Where the channel number goes in the command template.
enum class CommandScope {
    Default,       // the interface layer decides: per channel on a channel, instrument-wide on the root
    Channel,       // the 1-based channel number first, then the inputs
    Instrument,    // the inputs alone
    ChannelTwice,  // the channel number twice, then the inputs
};

// A model test that a member passes before its command is formatted; refused calls are message 47.
struct ModelGate {
    const char* name;
    bool (*allows)(CNode& node);
};

// A bound on one input, checked with the near-equality of range checks.
struct MemberRange {
    bool active = false;
    bool always = false;  // also while range checking is off (a choice among instrument settings)
    int input = 0;        // position among the inputs
    double low = 0;
    double high = 0;
};

struct MemberRow {
    MemberShape shape = MemberShape::HandWritten;
    const char* command = nullptr;   // the command template; null: the body formats and pushes none
    const char* response = nullptr;  // the response format of a query; null for a write
    CommandScope scope = CommandScope::Default;
    bool pause = false;              // the post-write pause after the write (or after a number query)
    bool skipsInitializedCheck = false;
    bool inOut = false;              // pointer arguments are in-out: kept, not zeroed
    bool arrayIn = false;            // array references are inputs: the array must be there, is not zeroed
    bool cached = false;             // while simulating, answered from and stored in the state cache
    bool simByBody = false;          // while simulating, the body answers simValue before any command
    bool textRule = false;           // text inputs that would split or inject a command are refused
    bool evenSimulating = false;     // the I/O is made while simulating too, where no session is open
    bool noStatusPoll = false;       // a write that no instrument-status poll follows
    MemberRange range{};
    const ModelGate* gate = nullptr;
    double simValue = 0;             // a number, enumeration or boolean answered while simulating
    const char* simText = nullptr;   // a text answered while simulating

private:
    // Defined before the builders that use it: clang 14 cannot evaluate a call to a member
    // template defined further down in constant expressions.
    template <class Change>
    constexpr MemberRow With(Change change) const
    {
        MemberRow copy = *this;
        change(copy);
        return copy;
    }

public:
    constexpr MemberRow Pause() const { return With([](MemberRow& r) { r.pause = true; }); }
    constexpr MemberRow Range(double low, double high, int input = 0) const
    {
        return With([=](MemberRow& r) { r.range = {true, false, input, low, high}; });
    }
    // Refused outside the bounds whether range checking is on or not.
    constexpr MemberRow Select(double low, double high, int input = 0) const
    {
        return With([=](MemberRow& r) { r.range = {true, true, input, low, high}; });
    }
    constexpr MemberRow Gate(const ModelGate& gate) const
    {
        return With([&](MemberRow& r) { r.gate = &gate; });
    }
    // A write or query that reaches the session whether simulating or not; while simulating it fails
    // with not-initialized, since no session is open.
    constexpr MemberRow EvenSimulating() const { return With([](MemberRow& r) { r.evenSimulating = true; }); }
    constexpr MemberRow NoStatusPoll() const { return With([](MemberRow& r) { r.noStatusPoll = true; }); }
    constexpr MemberRow Sim(double value) const { return With([=](MemberRow& r) { r.simValue = value; }); }
    constexpr MemberRow SimText(const char* text) const { return With([=](MemberRow& r) { r.simText = text; }); }
    // The state-cache answer while simulating; `empty` is what a getter answers before any set.
    constexpr MemberRow Cached(double empty) const
    {
        return With([=](MemberRow& r) { r.cached = true, r.simValue = empty; });
    }
    // While simulating the body itself answers `value`, before any command is formatted or pushed;
    // the implementation is not called.
    constexpr MemberRow SimByBody(double value = 0) const
    {
        return With([=](MemberRow& r) { r.simByBody = true, r.simValue = value; });
    }
    constexpr MemberRow Instrument() const { return With([](MemberRow& r) { r.scope = CommandScope::Instrument; }); }
    constexpr MemberRow Channel() const { return With([](MemberRow& r) { r.scope = CommandScope::Channel; }); }
    constexpr MemberRow ChannelTwice() const
    {
        return With([](MemberRow& r) { r.scope = CommandScope::ChannelTwice; });
    }
    constexpr MemberRow TextRule() const { return With([](MemberRow& r) { r.textRule = true; }); }
    constexpr MemberRow NoInitializedCheck() const
    {
        return With([](MemberRow& r) { r.skipsInitializedCheck = true; });
    }
    constexpr MemberRow InOut() const { return With([](MemberRow& r) { r.inOut = true; }); }
    // A SAFEARRAY** argument that passes the caller's array in: a null reference or array is
    // message 22 before the trace, and the array is recorded as "*name".
    constexpr MemberRow ArrayIn() const { return With([](MemberRow& r) { r.arrayIn = true; }); }
    // The interface layer's scope where the row names none.
    constexpr MemberRow WithDefaultScope(CommandScope scope) const
    {
        return With([=](MemberRow& r) {
            if (r.scope == CommandScope::Default) r.scope = scope;
        });
    }
    constexpr bool IsQuery() const { return response != nullptr; }
};

// What a text query answers while simulating.
inline constexpr const char* kNotAvailableWhileSimulating = "Not available while simulating";

// The shape builders.
constexpr MemberRow MakeRow(MemberShape shape, const char* command, const char* response)
{
    MemberRow row;
    row.shape = shape;
    row.command = command;
    row.response = response;
    return row;
}
constexpr MemberRow Write(const char* command) { return MakeRow(MemberShape::Write, command, nullptr); }
constexpr MemberRow NumberQuery(const char* command, const char* response)
{
    return MakeRow(MemberShape::NumberQuery, command, response);
}
constexpr MemberRow FormatQuery(const char* command, const char* response)
{
    return MakeRow(MemberShape::FormatQuery, command, response);
}
// While simulating: "Not available while simulating".
constexpr MemberRow StringQuery(const char* command, const char* response)
{
    return MakeRow(MemberShape::StringQuery, command, response).SimText(kNotAvailableWhileSimulating);
}
constexpr MemberRow EnumQuery(const char* command, const char* response)
{
    return MakeRow(MemberShape::EnumQuery, command, response);
}
// Sub-interface getters skip the initialized check and answer alike in simulation.
constexpr MemberRow SubInterface() { return MakeRow(MemberShape::SubInterface, nullptr, nullptr).NoInitializedCheck(); }
constexpr MemberRow Forward() { return MakeRow(MemberShape::Forward, nullptr, nullptr); }
// The implementation finds the row's command and response format on the object's stacks.
constexpr MemberRow HandWritten(const char* command = nullptr, const char* response = nullptr)
{
    return MakeRow(MemberShape::HandWritten, command, response);
}

// One line of the row dump: interface, member, command, response, shape, pause, gate, range and
// simulation answer, separated by " | ".
std::string DescribeMemberRow(const char* interfaceName, const char* memberName, const MemberRow& row);
