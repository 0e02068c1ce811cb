// The simulated instrument's command table: both forms of every header, suffixes, optional nodes,
// and an undefined header refused as the instrument refuses it.
#include <gtest/gtest.h>

#include "tests/instrument/instrumentcommands.h"
#include "tests/instrument/instrumentlogic.h"

namespace {

TEST(InstrumentCommands, HeadersMatchInShortAndLongFormInAnyCase)
{
    // Left is the header as sent, right the one canonical spelling: short form, upper case, no
    // leading colon, with omitted nodes and suffixes filled in, so "VOLT" becomes "SOUR1:VOLT:LEV"
    // and "OUTP" becomes "OUTP1:STAT".
    const std::pair<const char*, const char*> known[] = {
        {"OUTP2:STAT", "OUTP2:STAT"},
        {"output2:state", "OUTP2:STAT"},
        {"OUTP", "OUTP1:STAT"},
        {":OUTPut1:REMote:INHibit", "OUTP1:REM:INH"},
        {"OUTP1:REM:INHIBIT", "OUTP1:REM:INH"},
        {"MEAS3:VOLT:AVE", "MEAS3:VOLT:AVE"},
        {"MEASURE3:VOLTAGE:AVERAGE", "MEAS3:VOLT:AVE"},
        {"STAT1:PROT:ENAB", "STAT1:PROT:ENAB"},
        {"TRIG31:TYP", "TRIG31:TYP"},
        {"VOLT", "SOUR1:VOLT:LEV"},
        {"SOUR2:VOLT", "SOUR2:VOLT:LEV"},
        {"*SRE", "*SRE"},
        {"*IDN3", "*IDN3"},
        {"SYST:ERR", "SYST:ERR:NEXT"},
    };
    for (auto [header, canonical] : known) EXPECT_EQ(tdcsim::CanonicalHeader(header), canonical) << header;
    // Neither form, a suffix where none is taken, a form between short and long: undefined.
    for (const char* header : {"OUTP2:STATUS", "OUTP2:STA", "SYST2:ERR", "MEAS1:VOLTS", "*RST2", "OUTP1:POLA:X", ""})
        EXPECT_EQ(tdcsim::CanonicalHeader(header), std::nullopt) << header;
}

TEST(InstrumentCommands, AnUndefinedHeaderIsACommandErrorAndStoresNothing)
{
    tdcsim::InstrumentLogic logic;
    // Written in the long form and read back in the short one, so both spellings must reach the
    // same setting; only the query adds to the reply.
    EXPECT_EQ(logic.Handle("OUTP1:STATE 1;OUTP1:STAT?"), std::optional<std::string>("1"));
    EXPECT_EQ(logic.Handle("OUTP1:STATUS 0"), std::nullopt);
    EXPECT_EQ(logic.Handle("OUTP1:STATUS?"), std::nullopt);
    // The refused query above gives no reply either way, so the store is asked directly whether
    // the 0 was kept under the undefined name.
    EXPECT_EQ(logic.Setting("OUTP1:STATUS"), std::nullopt);
    EXPECT_EQ(logic.Handle("output1:state?"), std::optional<std::string>("1"));
    // 32 is bit 5, the command error bit; two errors set it just once, so their number shows only
    // in the queue.
    EXPECT_EQ(logic.Handle("*ESR?"), std::optional<std::string>("32"));
    // Each read takes one entry: two for the refused write and query, then the queue is empty.
    EXPECT_EQ(logic.Handle("SYST:ERR?"), std::optional<std::string>("-113,\"Undefined header\""));
    EXPECT_EQ(logic.Handle("SYST:ERR?"), std::optional<std::string>("-113,\"Undefined header\""));
    EXPECT_EQ(logic.Handle("SYST:ERR?"), std::optional<std::string>("0,\"No error\""));
}

}  // namespace
