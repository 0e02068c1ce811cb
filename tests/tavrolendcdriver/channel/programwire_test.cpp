// The program-sequence and output-delay interfaces against the simulated instrument over TCP:
// every member's exact text on the wire, whether it pauses, and what it reads back; then texts
// that would split or inject a command, refused before anything is sent, and the null text that
// fails its formatting without a message.
#include "tests/tavrolendcdriver/channel/wirecase.h"

namespace {

using namespace roottesting;

using Program = ITavrolenDCChannelProgram;
using Delay = ITavrolenDCChannelOuputDelay;

// In order; every write but DeleteSelected pauses, no query does.
const WireCase kProgramWire[] = {
    {"DefineVIMode", 2, Call(&Program::DefineVIMode, SHORT{3}, 10.5, 2.0, 12.0, 60.0),
     {"PROG2:DEF 3,VIMODE,10.5,2,12,60"}, true},
    {"DefineRampVoltage", 1, Call(&Program::DefineRampVoltage, SHORT{1}, 0.0, 24.0, 1.5, 30.0, 0.25),
     {"PROG1:DEF 1,RAMPTOV,0,24,1.5,30,0.25"}, true},
    {"DefineRampCurrent", 1, Call(&Program::DefineRampCurrent, SHORT{2}, 5.0, 0.5, 2.5, 6.0, 10.0),
     {"PROG1:DEF 2,RAMPTOC,5,0.5,2.5,6,10"}, true},
    {"DefinePowerMode", 1, Call(&Program::DefinePowerMode, SHORT{4}, 100.0, 20.0, 5.0, 22.0, 1e-5),
     {"PROG1:DEF 4,POWERSETTINGS,100,20,5,22,1e-005"}, true},
    {"DefineRepeat", 1, Call(&Program::DefineRepeat, SHORT{6}), {"PROG1:DEF 6,REPEAT"}, true},
    {"DefineSubCallQuotesTheName", 1, Call(&Program::DefineSubCall, SHORT{5}, "SEQA"),
     {"PROG1:DEF 5,SUBCALL, \"SEQA\""}, true},
    {"DefineReturn", 1, Call(&Program::DefineReturn, SHORT{7}), {"PROG1:DEF 7,RETURN"}, true},
    {"DefineLoopUnchecked", 1, Call(&Program::DefineLoop, SHORT{-1}, SHORT{0}), {"PROG1:DEF -1,LOOP,0"}, true},
    {"DefineNext", 1, Call(&Program::DefineNext, SHORT{8}), {"PROG1:DEF 8,NEXT"}, true},
    {"DefineStop", 1, Call(&Program::DefineStop, SHORT{9}), {"PROG1:DEF 9,STOP"}, true},
    {"DefinePause", 1, Call(&Program::DefinePause, SHORT{10}), {"PROG1:DEF 10,PAUSE"}, true},
    {"DefineNoOperation", 1, Call(&Program::DefineNoOperation, SHORT{11}), {"PROG1:DEF 11,NOP"}, true},
    {"DefineGotoDoesNotQuoteTheName", 1, Call(&Program::DefineGoto, SHORT{5}, "SEQA"), {"PROG1:DEF 5,GOTO, SEQA"},
     true},
    // The instrument's last definition, "5,GOTO, SEQA", read up to its first blank.
    {"QueryDefine", 1,
     On<Program>([](Program* p) {
         CComBSTR v;
         HRESULT hr = p->QueryDefine(5, &v);
         return Expect(hr, Text(v), std::string("5,GOTO,"));
     }),
     {"PROG1:DEF? 5"}, false},
    {"DeleteAll", 3, Call(&Program::DeleteAll), {"PROG3:DEL:ALL"}, true},
    {"MemoryAllocate", 3, Call(&Program::MemoryAllocate), {"PROG3:MALL DEFAULT"}, true},
    {"NameChannel", 1, Call(&Program::NameChannel, "SEQA", SHORT{2}), {"PROG1:NAME SEQA,2"}, true},
    {"SaveSelected", 3, Call(&Program::SaveSelected), {"PROG3:SAV:SEL"}, true},
    {"SaveAll", 3, Call(&Program::SaveAll), {"PROG3:SAV:ALL"}, true},
    {"ExecuteVIMode", 1, Call(&Program::ExecuteVIMode, 5.0, 1.0, 6.0), {"PROG1:EXEC VIMODE,5,1,6"}, true},
    {"ExecuteVoltageRamp", 1, Call(&Program::ExecuteVoltageRamp, 1.0, 2.0, 3.0, 4.0, 5.0),
     {"PROG1:EXEC RAMPTOV,1,2,3,4,5"}, true},
    {"ExecuteCurrentRamp", 1, Call(&Program::ExecuteCurrentRamp, 1.0, 2.0, 3.0, 4.0, 5.0),
     {"PROG1:EXEC RAMPTOC,1,2,3,4,5"}, true},
    {"ExecutePowerModeHasNoTime", 1, Call(&Program::ExecutePowerMode, 50.0, 10.0, 5.0, 12.0),
     {"PROG1:EXEC POWERSETTINGS,50,10,5,12"}, true},
    {"Execute", 1, Call(&Program::Execute), {"PROG1:EXEC"}, true},
    {"StateQueryFirstWord", 1, Read(&Program::StateOuery, "RUNNING"), {"PROG1:STATE?"}, false},
    {"DeleteSelectedDoesNotPause", 3, Call(&Program::DeleteSelected), {"PROG3:DEL:SEL"}, false},
    {"Arm", 1, Call(&Program::put_Arm, VARIANT_TRUE), {"PROG1:ARM 1"}, true},
    {"ArmRead", 1, Read(&Program::get_Arm, VARIANT_TRUE), {"PROG1:ARM?"}, false},
    {"CatalogWhole", 1, Read(&Program::get_Catalog, "SEQA, SEQB,SEQC"), {"PROG1:CAT?"}, false},
    {"NameQuotesTheName", 1, Call(&Program::put_Name, "SEQA"), {"PROG1:NAME \"SEQA\""}, true},
    // One query for every channel, answered whole.
    {"NameReadOnChannelThree", 3, Read(&Program::get_Name, "\"SEQA\""), {"PROG:NAME?"}, false},
    {"NameReadOnChannelOne", 1, Read(&Program::get_Name, "\"SEQA\""), {"PROG:NAME?"}, false},
    {"StateUnquoted", 2, Call(&Program::put_State, "RUN"), {"PROG2:STATE RUN"}, true},
    {"Initializing", 3, Read(&Program::get_Initializing, 1), {"PROG3:INIT?"}, false},
};

// Through any channel the same instrument-wide command; only put_OutputState pauses.
const WireCase kDelayWire[] = {
    {"DelayThroughChannelThree", 3, Call(&Delay::Delay, 10, 20, 30), {"SYST:PROGDELAY:DELAY 10,20,30"}, false},
    {"DelayThroughChannelOne", 1, Call(&Delay::Delay, 10, 20, 30), {"SYST:PROGDELAY:DELAY 10,20,30"}, false},
    {"DelayRead", 2, Read(&Delay::DelayQuery, "10,20,30"), {"SYST:PROGDELAY:DELAY?"}, false},
    {"EnableChannels", 2, Call(&Delay::EnableChannels, 1, 1, 0), {"SYST:PROGDELAY:ENAB 1 1 0"}, false},
    // The stored "1 1 0" read up to its first blank.
    {"EnableChannelRead", 2, Read(&Delay::EnableChannelQuery, "1"), {"SYST:PROGDELAY:ENAB?"}, false},
    {"ReferenceChannel", 2, Call(&Delay::ReferenceChannel, TavrolenDCReferenceChannel2), {"SYST:PROGDELAY:REF 2"},
     false},
    {"ReferenceChannelRead", 1, Read(&Delay::get_ReferenceChannelQuery, 2), {"SYST:PROGDELAY:REF?"}, false},
    {"OutputState", 1, Call(&Delay::put_OutputState, VARIANT_TRUE), {"SYST:PROGDELAY:OUTP:STAT 1"}, true},
    {"OutputStateRead", 2, Read(&Delay::get_OutputState, VARIANT_TRUE), {"SYST:PROGDELAY:OUTP:STAT?"}, false},
    {"DisableChannel", 1, Call(&Delay::DisableChannel), {"SYST:PROGDELAY:DISABLE"}, false},
};

using ProgramWire = InstrumentTest;

TEST_F(ProgramWire, EachProgramRowSendsItsCommandAndPausesAsItsRowSays)
{
    Connect();
    RunTable(kProgramWire,
             {{"PROG1:STATE?", "RUNNING STEP 3"}, {"PROG1:CAT?", "SEQA, SEQB,SEQC"}, {"PROG3:INIT?", "1"}});
}

TEST_F(ProgramWire, EachOutputDelayRowSendsTheInstrumentWideCommand)
{
    Connect("BKF");
    RunTable(kDelayWire, {});
    // A reference channel outside the three sends nothing: the next query is the first message.
    instrument.Logic().ClearReceived();
    CComPtr<Delay> delay = Channel<Delay>(root, 1);
    EXPECT_EQ(delay->ReferenceChannel(static_cast<TavrolenDCReferenceChannelEnum>(4)), MessageResult(8));
    TakeErrorDescription();
    LONG reference = 0;
    EXPECT_EQ(delay->get_ReferenceChannelQuery(&reference), S_OK);
    EXPECT_EQ(instrument.Logic().Received(), std::vector<std::string>{"SYST:PROGDELAY:REF?"});
}

// One member of each kind of text position: unquoted in the template ("%$Bs"), quoted by the
// template's own quotes, quoted by the conversion ("%$BQs"). Each refusal is message 8 naming the
// text, the member and the parameter, with nothing sent and no pause.
struct TextCase {
    const char* name;
    const char* text;
    std::function<HRESULT(ITavrolenDCChannel*, BSTR)> call;
    const char* member;
    const char* parameter;
};

const std::function<HRESULT(ITavrolenDCChannel*, BSTR)> kUnquoted = [](ITavrolenDCChannel* c, BSTR text) {
    return QueryAs<Program>(c)->DefineGoto(1, text);
};
const std::function<HRESULT(ITavrolenDCChannel*, BSTR)> kQuotedByTemplate = [](ITavrolenDCChannel* c, BSTR text) {
    return QueryAs<Program>(c)->DefineSubCall(1, text);
};
const std::function<HRESULT(ITavrolenDCChannel*, BSTR)> kQuotedByConversion = [](ITavrolenDCChannel* c, BSTR text) {
    return QueryAs<Program>(c)->put_Name(text);
};
const std::function<HRESULT(ITavrolenDCChannel*, BSTR)> kSourceText = [](ITavrolenDCChannel* c, BSTR text) {
    return QueryAs<ITavrolenDCChannelSourceVoltage>(c)->put_ProgramMode(text);
};

const TextCase kRefusedTexts[] = {
    {"CarriageReturnUnquoted", "A\rB", kUnquoted, "DefineGoto", "SequenceName"},
    {"LineFeedUnquoted", "A\n*RST", kUnquoted, "DefineGoto", "SequenceName"},
    {"SemicolonUnquoted", "A;*RST", kUnquoted, "DefineGoto", "SequenceName"},
    {"LineFeedInTemplateQuotes", "A\nB", kQuotedByTemplate, "DefineSubCall", "SequenceName"},
    {"QuoteInTemplateQuotes", "A\";*RST;\"", kQuotedByTemplate, "DefineSubCall", "SequenceName"},
    {"CarriageReturnInConversionQuotes", "A\r", kQuotedByConversion, "put_Name", "val"},
    {"QuoteInConversionQuotes", "A\";*RST;\"", kQuotedByConversion, "put_Name", "val"},
    {"LoneQuoteInConversionQuotes", "A\"B", kQuotedByConversion, "put_Name", "val"},
    {"SemicolonInSourceText", "EXT;*RST", kSourceText, "put_ProgramMode", "val"},
};

TEST_F(ProgramWire, TextsThatWouldSplitOrInjectACommandAreRefusedBeforeAnythingIsSent)
{
    Connect();
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 1);
    for (const TextCase& c : kRefusedTexts) {
        SCOPED_TRACE(c.name);
        const uint64_t before = Slept();
        EXPECT_EQ(c.call(channel, CComBSTR(c.text)), MessageResult(8));
        EXPECT_EQ(TakeErrorDescription(), std::string("TavrolenDC: Invalid value '") + c.text + "' for method '" +
                                              c.member + "', parameter '" + c.parameter + "'.");
        EXPECT_EQ(Slept(), before);
    }
    // A NUL inside the text.
    CComBSTR withNul(3, u"A\0B");
    EXPECT_EQ(kUnquoted(channel, withNul), MessageResult(8));
    TakeErrorDescription();
    EXPECT_EQ(kQuotedByConversion(channel, withNul), MessageResult(8));
    TakeErrorDescription();

    // Inside quotes a semicolon is text; outside them a quote is.
    const uint64_t before = Slept();
    EXPECT_EQ(kQuotedByConversion(channel, CComBSTR("A;B")), S_OK);
    EXPECT_EQ(kQuotedByTemplate(channel, CComBSTR("C;D")), S_OK);
    EXPECT_EQ(kUnquoted(channel, CComBSTR("E\"F")), S_OK);
    EXPECT_EQ(Slept() - before, 300u);
    LONG initializing = 0;
    EXPECT_EQ(QueryAs<Program>(channel)->get_Initializing(&initializing), S_OK);
    EXPECT_EQ(instrument.Logic().Received(),
              (std::vector<std::string>{"PROG1:NAME \"A;B\"", "PROG1:DEF 1,SUBCALL, \"C;D\"", "PROG1:DEF 1,GOTO, E\"F",
                                        "PROG1:INIT?"}));
}

// A null text fails the formatting with E_INVALIDARG and no message: nothing is sent, nothing
// pauses, and the next command follows at once. An empty text goes out empty.
TEST_F(ProgramWire, ANullTextFailsItsFormattingQuietly)
{
    Connect();
    CComPtr<Program> program = Channel<Program>(root, 1);
    const uint64_t before = Slept();
    for (HRESULT hr : {program->DefineGoto(2, nullptr), program->DefineSubCall(2, nullptr),
                       program->NameChannel(nullptr, 2), program->put_Name(nullptr), program->put_State(nullptr)}) {
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(TakeErrorDescription(), "");
    }
    EXPECT_EQ(Slept(), before);
    EXPECT_EQ(program->put_State(CComBSTR("")), S_OK);
    LONG initializing = 0;
    EXPECT_EQ(program->get_Initializing(&initializing), S_OK);
    EXPECT_EQ(instrument.Logic().Received(), (std::vector<std::string>{"PROG1:STATE ", "PROG1:INIT?"}));
}

}  // namespace
