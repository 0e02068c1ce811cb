#pragma once
// Late replies that look like the answer of a marker query "*OPC?;*OPC?" ("1;1"), in the shapes a
// real late reply takes: the line itself, a compound query's answer, numbers that end so, a block
// whose payload holds such a line (its terminator a little behind), the line sent in two parts,
// and the rest of a reply cut just before it. A stream line's realignment must take none of them
// for the answer it waits for.
#include <string>
#include <vector>

#include "tests/instrument/replyfaults.h"

struct LookAlikeReply {
    const char* name;
    std::vector<tdcsim::ReplyPiece> pieces;  // what replaces the reply; the line's terminator follows
};

// Each of them `lateMs` after its reply was due.
inline std::vector<LookAlikeReply> LookAlikeReplies(int lateMs)
{
    return {
        {"late 1;1", {{"1;1", lateMs}}},
        {"late compound reply +5.001;1", {{"+5.001;1", lateMs}}},
        {"late R11;1", {{"R11;1", lateMs}}},
        {"late 21;1", {{"21;1", lateMs}}},
        {"late block holding a line 1;1", {{"#15\n1;1\n", lateMs}, {"", lateMs + 30}}},
        {"late 1; and 1 30 ms apart", {{"1;", lateMs}, {"1", lateMs + 30}}},
        {"5;1;1 cut after 5; its rest late", {{"5;", 0}, {"1;1", lateMs}}},
    };
}
