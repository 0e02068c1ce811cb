#pragma once
// The kinds of model instrument: how it answers "*OPC?" (a reset's completion), and how it frames
// its lines. Its identity is never in question; these are what a session meets on a stream line
// besides its faults.
namespace tdcmodel {

enum class InstrumentKind {
    Joined,        // "*OPC?" answered "1", the queries of one message joined by ';'
    Signed,        // as Joined, "+1"
    LinePerQuery,  // one line per query of a message
    FirstOnly,     // only the first query of a message is answered
    Never,         // "*OPC?" unknown: no answer at all
    Echo,          // every message echoed as a line before its answer
    CrLf,          // every line ended by CR LF
};
constexpr InstrumentKind kInstrumentKinds[] = {InstrumentKind::Joined,    InstrumentKind::Signed,
                                               InstrumentKind::LinePerQuery, InstrumentKind::FirstOnly,
                                               InstrumentKind::Never,     InstrumentKind::Echo,
                                               InstrumentKind::CrLf};

inline const char* KindName(InstrumentKind kind)
{
    switch (kind) {
    case InstrumentKind::Joined: return "Joined";
    case InstrumentKind::Signed: return "Signed";
    case InstrumentKind::LinePerQuery: return "LinePerQuery";
    case InstrumentKind::FirstOnly: return "FirstOnly";
    case InstrumentKind::Never: return "Never";
    case InstrumentKind::Echo: return "Echo";
    case InstrumentKind::CrLf: return "CrLf";
    }
    return "";
}

}  // namespace tdcmodel
