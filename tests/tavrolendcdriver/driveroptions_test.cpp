// Option strings as Initialize applies them: the six flags, the DriverSetup entry and its items,
// lookups by name.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// Feeds option strings to Init and checks what comes out: the result code, the error text, the
// inherent flags, the lookups by name, the DriverSetup text and the tracer settings. Two tables,
// flags and spellings, are multiplied into one test, and a third lists whole option strings with
// their expected results. Those table-driven tests take a fresh root for each string, so no flag
// or item survives from one case to the next. The last test does the opposite and opens two
// sessions on one root, to see what outlives a session.
struct FlagColumn {
    const char* written;  // as a caller might spell the option name
    // A pointer to member lets one loop body set the expected value of whichever flag the row is
    // about.
    bool CInherentFlags::*flag;
};
const FlagColumn kFlags[] = {
    {"Cache", &CInherentFlags::Cache},
    {"INTERCHANGECHECK", &CInherentFlags::InterchangeCheck},
    {"QueryInstrStatus", &CInherentFlags::QueryInstrumentStatus},
    {"rangecheck", &CInherentFlags::RangeCheck},
    {"RecordCoercions", &CInherentFlags::RecordCoercions},
    {"Simulate", &CInherentFlags::Simulate},
};

// The flag value depends on the bool, while GetInitOption must give back the text as it was
// written, so both halves of a pair are checked.
const std::pair<const char*, bool> kSpellings[] = {
    {"true", true}, {"VI_TRUE", true}, {"1", true}, {"False", false}, {"vi_false", false}, {"0", false},
};

std::u16string Wide(const std::string& text) { return OleFromNarrow(text); }

TEST_F(DriverTest, EveryFlagInEverySpelling)
{
    for (const FlagColumn& column : kFlags) {
        for (auto [spelling, on] : kSpellings) {
            // Yields for example " Cache = VI_TRUE ,Simulate=true". The blanks around the name and
            // the value must be trimmed, since the lookup below expects exactly "VI_TRUE".
            const std::string options = std::string(" ") + column.written + " = " + spelling + " ,Simulate=true";
            SCOPED_TRACE(options);
            // Simulate is written last, so the simulate column sees its own value overridden.
            const bool simulateColumn = column.flag == &CInherentFlags::Simulate;
            TestRootHolder holder;
            CTestRoot& r = *holder.get();
            HRESULT hr = r.Init(u"GPIB0::1::INSTR", Wide(options).c_str());
            // Turning interchange checking on is refused, and the message quotes 'True' whichever
            // spelling was used, so "1" and "VI_TRUE" are reported alike. The three false
            // spellings go on to the checks below.
            if (column.flag == &CInherentFlags::InterchangeCheck && on) {
                EXPECT_EQ(hr, MessageResult(19));
                EXPECT_NE(TakeErrorDescription().find("'True'"), std::string::npos);
                continue;
            }
            ASSERT_EQ(hr, S_OK) << TakeErrorDescription();
            // Starts from the default flags and changes only Simulate and the flag under test, so
            // the comparison also catches an option that disturbs a flag it does not name.
            CInherentFlags expected;
            expected.Simulate = true;
            if (!simulateColumn) expected.*column.flag = on;
            EXPECT_EQ(r.GetInitialFlags(), expected);
            EXPECT_EQ(r.GetInitOption(column.written), simulateColumn ? "true" : spelling);
        }
    }
}

TEST_F(DriverTest, AFlagValueOutsideTheSixSpellingsIsRefused)
{
    for (const FlagColumn& column : kFlags) {
        // "TRUE1" shows that the whole value has to match and not just its start; "2" shows that a
        // number other than 0 and 1 is no boolean here.
        for (const char* bad : {"yes", "2", "TRUE1", "on"}) {
            // In the Simulate row this gives "Simulate=true,Simulate=yes": the valid first entry
            // does not save the string from the bad second one.
            const std::string options = std::string("Simulate=true,") + column.written + "=" + bad;
            SCOPED_TRACE(options);
            TestRootHolder holder;
            EXPECT_EQ(holder.get()->Init(u"x", Wide(options).c_str()), MessageResult(19));
            EXPECT_EQ(TakeErrorDescription(),
                      std::string("TavrolenDC: The '") + bad + "' value in the option string is unknown.");
            EXPECT_FALSE(holder.get()->GetInitialized());
        }
    }
}

// A row is one of two kinds. With a nonzero message only that number and the insert are compared;
// with 0 the insert is ignored and the model, both lookup lists and the DriverSetup text are
// compared.
struct OptionCase {
    const char* options;
    LONG message;  // 0: Initialize succeeds
    const char* insert;
    const char* model;
    std::vector<std::pair<const char*, const char*>> initOptions;   // name (any case) -> value
    std::vector<std::pair<const char*, const char*>> setupItems;    // name (any case) -> value
    // May be null only in rows that fail, because the loop leaves those before it compares this
    // text with a string.
    const char* driverSetupText;
};

TEST_F(DriverTest, OptionStrings)
{
    // DriverSetup takes the rest of the string, commas included: in the first row BaudRate is a
    // setup item, and looking it up as an init option gives "". Its text is kept as written, so
    // "DriverSetup   =  Model=BKW" keeps the two blanks before Model. DriverSetupX is an ordinary
    // option, because the whole name must match. An entry without "=", such as bar, reads as "",
    // the same answer as for a name that was not given.
    const OptionCase cases[] = {
        {"Simulate=true, DriverSetup=Model=BKF, Trace=false, BaudRate=9600", 0, "", "BKF",
         {{"SIMULATE", "true"}, {"baudrate", ""}}, {{"MODEL", "BKF"}, {"trace", "false"}, {"BAUDRATE", "9600"}},
         "Model=BKF, Trace=false, BaudRate=9600"},
        {"simulate=true,driversetup=model=RWP", 0, "", "RWP", {}, {{"Model", "RWP"}}, "model=RWP"},
        {"Simulate=true, DriverSetup   =  Model=BKW", 0, "", "BKW", {}, {{"model", "BKW"}}, "  Model=BKW"},
        {"Simulate=true, DriverSetupX=1", 0, "", "TVN40-15", {{"DRIVERSETUPX", "1"}}, {}, ""},
        {"Simulate=true, DriverSetup=NumPhases:3, Model : x", 0, "", "TVN40-15", {}, {{"NUMPHASES", "3"}},
         "NumPhases:3, Model : x"},
        {"Simulate=true, Foo = some value , ,=, bar", 0, "", "TVN40-15", {{"FOO", "some value"}, {"bar", ""}}, {}, ""},
        {"Simulate=true, DriverSetup=Trace=maybe, Model=BKF", 19, "maybe", "", {}, {}, nullptr},
        // Entries apply in the order they are written: the first bad one is reported.
        {"Simulate=maybe, Cache=nope", 19, "maybe", "", {}, {}, nullptr},
        {"Cache=nope, Simulate=maybe", 19, "nope", "", {}, {}, nullptr},
        // The DriverSetup runs first, so its failure comes before the options before it.
        {"Cache=nope, DriverSetup=TraceArray=2", 19, "2", "", {}, {}, nullptr},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        TestRootHolder holder;
        CTestRoot& r = *holder.get();
        const HRESULT hr = r.Init(u"GPIB0::1::INSTR", Wide(c.options).c_str());
        if (c.message != 0) {
            EXPECT_EQ(hr, MessageResult(c.message));
            EXPECT_NE(TakeErrorDescription().find(std::string("'") + c.insert + "'"), std::string::npos);
            continue;
        }
        ASSERT_EQ(hr, S_OK) << TakeErrorDescription();
        EXPECT_EQ(r.GetInstrumentModel(), c.model);
        for (auto [name, value] : c.initOptions) EXPECT_EQ(r.GetInitOption(name), value) << name;
        for (auto [name, value] : c.setupItems) EXPECT_EQ(r.GetDriverSetupOption(name), value) << name;
        BSTR text = nullptr;
        ASSERT_EQ(r.get_DriverSetup(&text), S_OK);
        EXPECT_EQ(NarrowFromBstr(text), c.driverSetupText);
        SysFreeString(text);
    }
}

TEST_F(DriverTest, TraceItemsReachTheTracer)
{
    // The numbers are read leniently: " 5000x" gives 5000, "abc" gives 0 and -7 is taken without
    // being clamped. None of them makes Init fail.
    ASSERT_EQ(root->Init(u"x", u"Simulate=true, DriverSetup=TraceName=run1, TraceSizeMax= 5000x, "
                              u"TraceArray=VI_TRUE, TraceArraySizeMax=-7, TraceSaveInterval=abc, TraceTransform=my"),
              S_OK)
        << TakeErrorDescription();
    const CTracer* tracer = root->GetTracer();
    // The string has no Trace item, so tracing stays off although its other settings are filled
    // in.
    EXPECT_FALSE(tracer->GetTraceEnabled());
    EXPECT_EQ(tracer->GetTraceName(), "run1");
    EXPECT_EQ(tracer->GetTraceSizeMax(), 5000);
    EXPECT_TRUE(tracer->GetTraceArray());
    EXPECT_EQ(tracer->GetTraceArraySizeMax(), -7);
    EXPECT_EQ(tracer->GetTraceSaveInterval(), 0);
    EXPECT_EQ(tracer->GetTraceTransform(), "my");
}

TEST_F(DriverTest, AnEmptyOptionStringLeavesTheDefaultsAndTheLastDriverSetup)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true, RangeCheck=false, DriverSetup=Model=BKF, Port=7"), S_OK);
    ASSERT_EQ(root->CloseSession(), S_OK);
    // Must be set before the second Init, which does not simulate and takes the model from the
    // second field of this reply.
    root->session.reply = "Tavrolen,RWQ,1,1";
    ASSERT_EQ(root->Init(u"x", u""), S_OK);
    EXPECT_EQ(root->GetInitialFlags(), CInherentFlags{});
    EXPECT_EQ(root->GetInstrumentModel(), "RWQ");
    // The parsed items belong to one session and are gone, while the DriverSetup text checked
    // below still holds the first session's string.
    EXPECT_EQ(root->GetDriverSetupOption("port"), "");
    BSTR text = nullptr;
    ASSERT_EQ(root->get_DriverSetup(&text), S_OK);
    EXPECT_EQ(NarrowFromBstr(text), "Model=BKF, Port=7");
    SysFreeString(text);
}

}  // namespace
