/*
 * Turns one constant member row into a single line of text for the row dump. DescribeMemberRow
 * first settles the range and simulation fields, which depend on several members, then appends all
 * fields in a fixed order through small helpers. Fields up to the simulation answer are printed
 * for every row, while the flags after it appear only when set.
 */
#include "dfw/core/dfwmemberrow.h"

#include <cstdio>

namespace {

const char* ShapeName(MemberShape shape)
{
    // There is no default label, so a compiler can warn when a new shape has no case here.
    switch (shape) {
    case MemberShape::Write:
        return "write";
    case MemberShape::NumberQuery:
        return "number query";
    case MemberShape::FormatQuery:
        return "format query";
    case MemberShape::StringQuery:
        return "string query";
    case MemberShape::EnumQuery:
        return "enum query";
    case MemberShape::SubInterface:
        return "sub-interface";
    case MemberShape::Forward:
        return "forward";
    case MemberShape::HandWritten:
        return "hand-written";
    }
    return "?";
}

const char* ScopeName(const MemberRow& row)
{
    // Without a command template there is nowhere to put a channel number, so the stored scope is
    // not shown.
    if (row.command == nullptr) return "-";
    switch (row.scope) {
    case CommandScope::Channel:
        return "channel";
    case CommandScope::Instrument:
        return "instrument";
    case CommandScope::ChannelTwice:
        return "channel twice";
    case CommandScope::Default:
        return "default";
    }
    return "?";
}

std::string Number(double value)
{
    // The longest results, such as "-1.23456789012345e-308" with 22 characters, fit the buffer;
    // 5.0 prints as "5".
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string Quoted(const char* text)
{
    // Null gives a bare dash, whereas an empty string gives a pair of quotes.
    if (text == nullptr) return "-";
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace

std::string DescribeMemberRow(const char* interfaceName, const char* memberName, const MemberRow& row)
{
    std::string range = "-";
    // Range(1, 5) gives "1..5" and Select(1, 5, 2) gives "1..5 always input 2"; input 0 goes
    // unmentioned.
    if (row.range.active)
        range = Number(row.range.low) + ".." + Number(row.range.high) + (row.range.always ? " always" : "") +
                (row.range.input != 0 ? " input " + std::to_string(row.range.input) : "");
    std::string sim = "-";
    // The first match wins. Cached(0) gives "cache, empty 0", but a plain simValue of 0 cannot be
    // told from unset and stays "-".
    if (row.cached)
        sim = "cache, empty " + Number(row.simValue);
    else if (row.simByBody)
        sim = "by body " + Number(row.simValue);
    else if (row.simText != nullptr)
        sim = Quoted(row.simText);
    else if (row.simValue != 0)
        sim = Number(row.simValue);
    std::string line = std::string(interfaceName) + "." + memberName;
    line += " | " + Quoted(row.command);
    line += " | " + Quoted(row.response);
    line += " | " + std::string(ShapeName(row.shape));
    line += " | scope " + std::string(ScopeName(row));
    line += row.pause ? " | pause" : " | no pause";
    line += " | gate " + std::string(row.gate != nullptr ? row.gate->name : "-");
    line += " | range " + range;
    line += " | sim " + sim;
    if (row.skipsInitializedCheck) line += " | no initialized check";
    if (row.textRule) line += " | text rule";
    if (row.evenSimulating) line += " | even simulating";
    if (row.noStatusPoll) line += " | no status poll";
    if (row.inOut) line += " | in-out";
    if (row.arrayIn) line += " | array in";
    return line;
}
