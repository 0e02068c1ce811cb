// The simulated instrument's calibration memory, message by message: long and short header forms,
// the lock and the access code, parameter counts and ranges, and what a query answers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/instrument/instrumentlogic.h"

namespace {

struct Exchange {
    const char* message;
    const char* reply;  // null: no reply
    const char* error;  // the first entry of the error queue afterwards
};

const char* const kNoError = "0,\"No error\"";

const Exchange kExchanges[] = {
    // A locked channel answers queries and refuses writes; a wrong code keeps it locked.
    {"CAL1:OUTP:CURR:GAIN 1.5", nullptr, "-203,\"Command protected\""},
    {"CAL1:OUTP:CURR:GAIN?", "0", kNoError},
    {"CAL1:UNL \"1111\"", nullptr, "-224,\"Illegal parameter value\""},
    {"CAL1:UNL 0000", nullptr, "-104,\"Data type error\""},
    {"CAL1:UNL \"0000\"", nullptr, kNoError},
    // Long and short forms in any letter case, with or without the leading colon.
    {":calibration1:output:current:gain 1.5", nullptr, kNoError},
    {"CAL1:OUTP:CURR:GAIN?", "1.5", kNoError},
    {"Cal1:Outp:Curr:Exti:Offs 0.25", nullptr, kNoError},
    {"CAL1:OUTP:CURR:EXTI:OFFSET?", "0.25", kNoError},
    {"CAL1:OUTP:CURR:OFFS?", "0", kNoError},
    // The ten constants land in their ten places.
    {"CAL1:DATA 1 2 3 4 5 6 7 8 9 10", nullptr, kNoError},
    {"CAL1:OUTP:VOLT:PROT:OFFS?", "6", kNoError},
    {"CAL1:MEAS:CURR:OFFS?", "10", kNoError},
    {"CAL1:DATA 1 2 3", nullptr, "-109,\"Missing parameter\""},
    {"CAL1:DATA 1 2 3 4 5 6 7 8 9 10 11", nullptr, "-108,\"Parameter not allowed\""},
    // Points 1 to 5, read back as the five values.
    {"CAL1:OUTP:VOLT:FIVEPOINT 2 12.5", nullptr, kNoError},
    {"CAL1:OUTP:VOLT:FIVEPOINT 6 1", nullptr, "-222,\"Data out of range\""},
    {"CAL1:OUTP:VOLT:FIVEPOINT?", "0,12.5,0,0,0", kNoError},
    {"CAL1:MEAS:VOLT:POIN 0 1", nullptr, "-222,\"Data out of range\""},
    // D/A codes, switches, modes and actions.
    {"CAL1:OUTP:CURR:DAC 66000", nullptr, "-222,\"Data out of range\""},
    {"CAL1:MOD:POWERON 2", nullptr, "-224,\"Illegal parameter value\""},
    {"CAL1:MOD:POWERON ON", nullptr, kNoError},
    {"CAL1:MOD:POWERON?", "1", kNoError},
    {"CAL1:INIT:CURR:PROG int", nullptr, kNoError},
    {"CAL1:INIT:CURR:PROG?", "INT", kNoError},
    {"CAL1:INIT:CURR:PROG SOME", nullptr, "-224,\"Illegal parameter value\""},
    {"CAL1:INIT:OUTP:PROT:FOLD 3", nullptr, "-224,\"Illegal parameter value\""},
    {"CAL1:OUTP:CURR:MON:FSC 2.5", nullptr, "-108,\"Parameter not allowed\""},
    {"CAL1:MODEL:LASTCALDATE 12 31 2025", nullptr, kNoError},
    {"CAL1:MODEL:LASTCALDATE?", "12/31/2025", kNoError},
    // Query-only and write-only headers, unknown nodes and channels out of range.
    {"CAL1:MOD:CURR 5", nullptr, "-113,\"Undefined header\""},
    {"CAL1:OUTP:CURR:DAC?", nullptr, "-113,\"Undefined header\""},
    {"CAL1:OUTP:CURR:EXTX 1", nullptr, "-113,\"Undefined header\""},
    {"CAL32:MOD:CURR?", nullptr, "-114,\"Header suffix out of range\""},
    {"CAL99999999999999999999:MOD:CURR?", nullptr, "-114,\"Header suffix out of range\""},
    // Each channel has its own memory and lock.
    {"CAL2:OUTP:CURR:GAIN?", "0", kNoError},
    {"CAL2:OUTP:CURR:GAIN 3", nullptr, "-203,\"Command protected\""},
    // The store keeps the memory through *RST, and the lock closes the channel again.
    {"CAL1:STOR;:CAL1:LOCK", nullptr, kNoError},
    {"*RST", nullptr, kNoError},
    {"CAL1:OUTP:CURR:GAIN?", "3", kNoError},
    {"CAL1:OUTP:CURR:GAIN 2", nullptr, "-203,\"Command protected\""},
};

TEST(CalibrationMemory, AnswersEachMessageAsTheSupplyDoes)
{
    tdcsim::InstrumentLogic logic;
    for (const Exchange& exchange : kExchanges) {
        SCOPED_TRACE(exchange.message);
        std::optional<std::string> reply = logic.Handle(exchange.message);
        if (exchange.reply != nullptr) {
            EXPECT_EQ(reply, exchange.reply);
        } else {
            EXPECT_EQ(reply, std::nullopt);
        }
        EXPECT_EQ(logic.Handle("SYST:ERR?"), exchange.error);
        logic.Handle("*CLS");
    }
    EXPECT_TRUE(logic.WithCalibration([](tdcsim::CalibrationMemory& m) { return m.IsLocked(1); }));
}

TEST(CalibrationMemory, KnowsEveryCalibrationHeaderInBothForms)
{
    for (const char* pattern : tdcsim::CalibrationMemory::Patterns()) {
        std::string shortForm, longForm;
        for (const char* c = pattern; *c != '\0'; ++c) {
            if (*c == '#') {
                shortForm += '3';
                longForm += '3';
                continue;
            }
            if (!std::islower(static_cast<unsigned char>(*c))) shortForm += *c;
            longForm += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
        for (const std::string& header : {shortForm, longForm}) {
            tdcsim::InstrumentLogic logic;
            // Whichever way the node is used, it is never an undefined header.
            logic.Handle(header + "?");
            logic.Handle(header + " 1");
            std::optional<std::string> first = logic.Handle("SYST:ERR?");
            std::optional<std::string> second = logic.Handle("SYST:ERR?");
            EXPECT_TRUE(!(first == "-113,\"Undefined header\"" && second == "-113,\"Undefined header\"")) << header;
        }
    }
}

}  // namespace
