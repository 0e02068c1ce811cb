// How the simulated instrument answers "*OPC?" in each of the shapes instruments in the field use:
// alone, after "*RST" (as a driver's reset asks), in a message of such queries alone, and beside
// another query.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/instrument/instrumentlogic.h"

namespace {

using tdcsim::OpcAnswer;
using Reply = std::optional<std::string>;

struct OpcRow {
    const char* name;
    OpcAnswer answer;
    Reply alone;   // "*OPC?"
    Reply reset;   // "*RST;*OPC?"
    Reply marker;  // "*OPC?;*OPC?;*OPC?", lines ending with a carriage return
    Reply mixed;   // "*OPC?;*STB?": 4 once an error is queued
};

const OpcRow kRows[] = {
    {"standard", OpcAnswer::Standard, "1", "1", "1;1;1", "1;0"},
    {"signed", OpcAnswer::Signed, "+1", "+1", "+1;+1;+1", "+1;0"},
    {"a line per query", OpcAnswer::LinePerQuery, "1", "1", "1\r1\r1", "1;0"},
    {"the first query only", OpcAnswer::FirstOnly, "1", "1", "1", "1;0"},
    {"never", OpcAnswer::Never, std::nullopt, std::nullopt, std::nullopt, "4"},
};

TEST(OpcAnswers, EachShapeAnswersAloneAfterAResetInAMarkerAndBesideAnotherQuery)
{
    for (const OpcRow& row : kRows) {
        SCOPED_TRACE(row.name);
        tdcsim::InstrumentLogic logic;
        logic.SetOpcAnswer(row.answer);
        EXPECT_EQ(logic.Handle("*OPC?", '\r'), row.alone);
        EXPECT_EQ(logic.Handle("*RST;*OPC?", '\r'), row.reset);
        EXPECT_EQ(logic.Handle("*OPC?;*OPC?;*OPC?", '\r'), row.marker);
        EXPECT_EQ(logic.Handle("*opc?;*STB?", '\r'), row.mixed);
    }
}

// An instrument without the query refuses each one as an undefined header.
TEST(OpcAnswers, AnInstrumentWithoutTheQueryQueuesACommandErrorForEach)
{
    tdcsim::InstrumentLogic logic;
    logic.SetOpcAnswer(OpcAnswer::Never);
    EXPECT_EQ(logic.Handle("*OPC?;*OPC?"), std::nullopt);
    EXPECT_EQ(logic.Handle("*ESR?"), Reply("32"));
    EXPECT_EQ(logic.Handle("SYST:ERR?"), Reply("-113,\"Undefined header\""));
    EXPECT_EQ(logic.Handle("SYST:ERR?"), Reply("-113,\"Undefined header\""));
    EXPECT_EQ(logic.Handle("SYST:ERR?"), Reply("0,\"No error\""));
}

// Each line of a reply of several lines ends as every line of the instrument does.
TEST(OpcAnswers, ALinePerQueryEndsEachLineWithTheCarriageReturnOfTheInstrument)
{
    tdcsim::InstrumentLogic logic;
    logic.SetOpcAnswer(OpcAnswer::LinePerQuery);
    logic.EndRepliesWithCarriageReturn(true);
    EXPECT_EQ(logic.Handle("*OPC?;*OPC?;*OPC?"), Reply("1\r\n1\r\n1\r"));
}

}  // namespace
