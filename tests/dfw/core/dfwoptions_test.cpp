/*
 * Checks how driver options are parsed and applied. An option string is split into name=value
 * pairs; the init options set the inherent flags, while the text after DriverSetup is parsed into
 * items of its own that reach the driver through IDriverSetupTarget. The fixture pairs a recording
 * target with one options object and resets the options before each test, so the tests compare
 * flags, stored option text, the last failure and the recorded setter calls. The closing tests
 * call the pair parser directly, without flags or a target.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "dfw/core/dfwoptions.h"

namespace {

constexpr HRESULT kBadOptionValue = H_(0x8004704C);
constexpr HRESULT kInvalidValue = H_(0x80047010);

// Records what the DriverSetup items asked of the driver's model and tracer.
struct RecordingTarget : IDriverSetupTarget {
    // Keyed by the option name in lower case, so a test can look a setter up with
    // ToLowerAscii(key). A missing key means the setter was not called, and a repeated call
    // overwrites the earlier value.
    std::map<std::string, std::string> calls;
    void SetInstrumentModel(const std::string& v) override { calls["model"] = v; }
    void SetTracing(bool v) override { calls["trace"] = v ? "on" : "off"; }
    void SetTraceName(const std::string& v) override { calls["tracename"] = v; }
    void SetTraceSizeMax(LONG v) override { calls["tracesizemax"] = std::to_string(v); }
    void SetTraceArray(bool v) override { calls["tracearray"] = v ? "on" : "off"; }
    void SetTraceArraySizeMax(LONG v) override { calls["tracearraysizemax"] = std::to_string(v); }
    void SetTraceSaveInterval(LONG v) override { calls["tracesaveinterval"] = std::to_string(v); }
    void SetTraceTransform(const std::string& v) override { calls["tracetransform"] = v; }
};

struct Options : ::testing::Test {
    // Declared before options, which is given its address: members are constructed in this order
    // and destroyed in reverse, so the target outlives its user.
    RecordingTarget target;
    CDriverOptions options{&target};
    void SetUp() override { options.ResetForInitialize(); }
};

// Runs parallel to kFlagNames: both are indexed by the same f, so a flag added or moved in one
// must be added or moved in the other. The option name is not always the member name, as
// QueryInstrStatus sets QueryInstrumentStatus.
bool CInherentFlags::*const kFlags[] = {&CInherentFlags::Cache,          &CInherentFlags::InterchangeCheck,
                                        &CInherentFlags::QueryInstrumentStatus, &CInherentFlags::RangeCheck,
                                        &CInherentFlags::RecordCoercions, &CInherentFlags::Simulate};
const char* const kFlagNames[] = {"Cache", "InterchangeCheck", "QueryInstrStatus",
                                  "RangeCheck", "RecordCoercions", "Simulate"};

TEST_F(Options, EveryFlagTakesEachSpellingInAnyCase)
{
    const std::pair<const char*, bool> spellings[] = {{"true", true},     {"VI_TRUE", true},   {"1", true},
                                                      {"false", false},   {"VI_FALSE", false}, {"0", false},
                                                      {"TRUE", true},     {"vi_true", true},   {"False", false},
                                                      {"Vi_False", false}};
    for (size_t f = 0; f < std::size(kFlags); ++f) {
        for (auto [spelling, expected] : spellings) {
            // Starting from both values shows that the option really writes the flag; from one
            // start alone, an ignored option could pass because the flag already had the expected
            // value.
            for (bool start : {false, true}) {
                SCOPED_TRACE(std::string(kFlagNames[f]) + "=" + spelling);
                options.Flags().*kFlags[f] = start;
                CInherentFlags before = options.Flags();
                ASSERT_EQ(options.ProcessOptionString(std::string(kFlagNames[f]) + "=" + spelling), S_OK);
                // The expectation is the earlier flags with one member changed, so an option that
                // also disturbs another flag fails the comparison.
                CInherentFlags after = before;
                after.*kFlags[f] = expected;
                EXPECT_EQ(options.Flags(), after);
                // The stored text keeps the spelling as written, such as "Vi_False", and is not
                // normalised to true or false.
                EXPECT_EQ(options.GetInitOption(kFlagNames[f]), spelling);
            }
        }
    }
}

TEST_F(Options, BadFlagValueNamesTheValueAndKeepsTheFlag)
{
    for (size_t f = 0; f < std::size(kFlags); ++f) {
        for (const char* bad : {"yes", "2", "truex", "VI TRUE"}) {
            SCOPED_TRACE(std::string(kFlagNames[f]) + "=" + bad);
            options.ResetForInitialize();
            CInherentFlags before = options.Flags();
            // The blanks around name and value are there to be trimmed: the failure must report
            // "yes", not " yes ".
            EXPECT_EQ(options.ProcessOptionString(std::string(" ") + kFlagNames[f] + " = " + bad + " "),
                      kBadOptionValue);
            EXPECT_EQ(options.LastFailure().hr, kBadOptionValue);
            EXPECT_EQ(options.LastFailure().message, 19);
            EXPECT_EQ(options.LastFailure().value, bad);
            EXPECT_EQ(options.Flags(), before);
            // A rejected init option is not stored. A rejected DriverSetup item, by contrast,
            // stays readable, as BadTraceValueFailsBeforeTheOptionsApply shows.
            EXPECT_EQ(options.GetInitOption(kFlagNames[f]), "");
        }
    }
}

TEST_F(Options, DefaultsAndEmptyString)
{
    EXPECT_EQ(options.Flags(), (CInherentFlags{true, false, false, true, false, false}));
    ASSERT_EQ(options.ProcessOptionString("Simulate=true, DriverSetup=BaudRate=9600"), S_OK);
    // Simulate is still on from the string above. Putting the defaults back first lets the last
    // check show that an empty string does not apply the old Simulate=true again.
    options.Flags().SetDefaults();
    // An empty option string clears the init options and leaves the DriverSetup alone.
    ASSERT_EQ(options.ProcessOptionString(""), S_OK);
    EXPECT_EQ(options.GetInitOption("simulate"), "");
    EXPECT_EQ(options.GetDriverSetupOption("baudrate"), "9600");
    EXPECT_EQ(options.GetDriverSetup(), "BaudRate=9600");
    EXPECT_FALSE(options.Flags().Simulate);
}

struct OptionStringCase {
    const char* text;
    // The Simulate flag expected after the string is processed; false is also its value when the
    // string does not set it.
    bool simulate;
    std::map<std::string, std::string> initOptions;         // looked up by these names
    std::map<std::string, std::string> driverSetupItems;    // likewise
    const char* driverSetupText;                            // "Previous=1": untouched
};

TEST_F(Options, DriverSetupTakesTheRestOfTheString)
{
    // DriverSetup is recognised in any case, with blanks allowed before its '=', and takes
    // everything after that '=' untouched, commas and leading blanks included: "DriverSetup   =
    // Model=X" keeps "  Model=X" as its text. The name must match as a whole, so "DriverSetupX"
    // and "DriverSetup Model" are ordinary init options. NumPhases also accepts a colon, but only
    // in this exact case: "numphases:3" forms no item, and of two such entries the later one
    // counts.
    const OptionStringCase cases[] = {
        {"Simulate=true, DriverSetup=Model=PKR10-5, Trace=true",
         true,
         {{"simulate", "true"}, {"trace", ""}, {"model", ""}},
         {{"model", "PKR10-5"}, {"trace", "true"}, {"simulate", ""}},
         "Model=PKR10-5, Trace=true"},
        {"simulate=1,driversetup=model=TVN40-15", true, {{"simulate", "1"}}, {{"MODEL", "TVN40-15"}},
         "model=TVN40-15"},
        {"Simulate=1, DriverSetup   =  Model=X", true, {}, {{"Model", "X"}}, "  Model=X"},
        {"Simulate=1, DRIVERSETUP ", true, {}, {{"model", ""}}, ""},
        {"DriverSetupX=1, Simulate=1", true, {{"driversetupx", "1"}}, {}, "Previous=1"},
        {"DriverSetup Model=X", false, {{"driversetup model", "X"}}, {}, "Previous=1"},
        {"DriverSetup=Simulate=true", false, {{"simulate", ""}}, {{"simulate", "true"}}, "Simulate=true"},
        {"DriverSetup=NumPhases:3, Model=RWP5", false, {}, {{"NUMPHASES", "3"}, {"model", "RWP5"}},
         "NumPhases:3, Model=RWP5"},
        {"DriverSetup=numphases:3", false, {}, {{"numphases", ""}}, "numphases:3"},
        {"DriverSetup=NumPhases:2,NumPhases:3", false, {}, {{"numphases", "3"}},
         "NumPhases:2,NumPhases:3"},
        {"MyOption = Some Value , DriverSetup=BaudRate=9600", false, {{"MYOPTION", "Some Value"}},
         {{"BaudRate", "9600"}, {"baudrate", "9600"}, {"BAUDRATE", "9600"}}, "BaudRate=9600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own target and options instead of the fixture's, so no stored option
        // or setup text carries over from the case before.
        RecordingTarget fresh;
        CDriverOptions o(&fresh);
        // Gives the object an earlier setup text. It survives ResetForInitialize, so a string
        // without DriverSetup must still read back "Previous=1", while one with a bare DriverSetup
        // replaces it by the empty text.
        ASSERT_EQ(o.ProcessDriverSetup("Previous=1"), S_OK);
        o.ResetForInitialize();
        ASSERT_EQ(o.ProcessOptionString(c.text), S_OK);
        EXPECT_EQ(o.Flags().Simulate, c.simulate);
        // Names expected to be empty matter as much as the others: they prove that setup items do
        // not leak into the init options, nor init options into the setup items.
        for (const auto& [name, value] : c.initOptions) EXPECT_EQ(o.GetInitOption(name), value) << name;
        for (const auto& [name, value] : c.driverSetupItems)
            EXPECT_EQ(o.GetDriverSetupOption(name), value) << name;
        EXPECT_EQ(o.GetDriverSetup(), c.driverSetupText);
    }
}

TEST_F(Options, DriverSetupKeysReachModelAndTracer)
{
    ASSERT_EQ(options.ProcessDriverSetup(" model = BKF20-3 , TRACE=VI_TRUE, TraceName=run 1, TraceSizeMax=4096,"
                                         "tracearray=0, TraceArraySizeMax=16, TraceSaveInterval=5,"
                                         "TraceTransform=/opt/ivi/trace.xslt, BaudRate=9600"),
              S_OK);
    // Compared as a whole map, so an unexpected setter call fails too. BaudRate has no setter and
    // must leave no trace here; it can only be read back as a stored item.
    const std::map<std::string, std::string> expected = {
        {"model", "BKF20-3"},          {"trace", "on"},           {"tracename", "run 1"},
        {"tracesizemax", "4096"},      {"tracearray", "off"},     {"tracearraysizemax", "16"},
        {"tracesaveinterval", "5"},    {"tracetransform", "/opt/ivi/trace.xslt"}};
    EXPECT_EQ(target.calls, expected);
    EXPECT_EQ(options.GetDriverSetupOption("Baudrate"), "9600");
    // An item that was passed on to the target is stored as well, so it can still be queried by
    // name.
    EXPECT_EQ(options.GetDriverSetupOption("TraceName"), "run 1");
}

TEST_F(Options, NumericTraceKeysConvertLikeAtol)
{
    // Conversion reads an optional sign and the leading digits and stops at the first other
    // character: "  42abc" gives 42, and "0x10" gives 0 because it stops at the x. Text without
    // digits gives 0 and is no failure. Values outside the 32-bit range are clamped rather than
    // wrapped, so 2147483648, one above the largest LONG, becomes 2147483647.
    const std::pair<const char*, const char*> cases[] = {
        {"123", "123"},    {"  42abc", "42"},  {"-7", "-7"},           {"+8", "8"},
        {"abc", "0"},      {"0x10", "0"},      {"99999999999", "2147483647"},
        {"-99999999999", "-2147483648"},      {"2147483648", "2147483647"}, {"-2147483648", "-2147483648"}};
    for (const char* key : {"TraceSizeMax", "TraceArraySizeMax", "TraceSaveInterval"}) {
        for (auto [text, value] : cases) {
            SCOPED_TRACE(std::string(key) + "=" + text);
            ASSERT_EQ(options.ProcessDriverSetup(std::string(key) + "=" + text), S_OK);
            // If the setter was not called for the very first text, operator[] yields an empty
            // string, which matches no expected number.
            EXPECT_EQ(target.calls[ToLowerAscii(key)], value);
        }
    }
}

TEST_F(Options, BadTraceValueFailsBeforeTheOptionsApply)
{
    for (const char* key : {"Trace", "TraceArray"}) {
        SCOPED_TRACE(key);
        options.ResetForInitialize();
        // The target lives through both rounds, and resetting the options does not clear its
        // record, so it is emptied by hand.
        target.calls.clear();
        // Simulate=true stands first in the string, yet it must not take effect: the setup items
        // are applied before the init options, and a bad item ends the processing before the
        // options are reached.
        EXPECT_EQ(options.ProcessOptionString(std::string("Simulate=true, DriverSetup=") + key +
                                              "=sometimes, Model=X"),
                  kBadOptionValue);
        EXPECT_EQ(options.LastFailure().message, 19);
        EXPECT_EQ(options.LastFailure().value, "sometimes");
        EXPECT_FALSE(options.Flags().Simulate);
        EXPECT_EQ(options.GetInitOption("simulate"), "");
        // The failing item is kept; the items after it are not applied.
        EXPECT_EQ(options.GetDriverSetupOption(key), "sometimes");
        EXPECT_EQ(target.calls.count("model"), 0u);
    }
}

TEST_F(Options, EntriesApplyInTheOrderWritten)
{
    // Both values are bad; the one reported is the first written, so processing stops at the first
    // failure.
    EXPECT_EQ(options.ProcessOptionString("RangeCheck=maybe, Simulate=bogus"), kBadOptionValue);
    EXPECT_EQ(options.LastFailure().value, "maybe");
    options.ResetForInitialize();
    // There is no rollback: Cache=false precedes the failure and stays in force, while
    // RangeCheck=false follows it and is never applied.
    EXPECT_EQ(options.ProcessOptionString("Cache=false, Simulate=bogus, RangeCheck=false"), kBadOptionValue);
    EXPECT_FALSE(options.Flags().Cache);
    EXPECT_TRUE(options.Flags().RangeCheck);
    options.ResetForInitialize();
    // Names that differ in case are two separate pairs. Both are applied in turn to the same flag,
    // so the later one decides.
    ASSERT_EQ(options.ProcessOptionString("Simulate=true, simulate=false"), S_OK);
    EXPECT_FALSE(options.Flags().Simulate);
    ASSERT_EQ(options.ProcessOptionString("simulate=bogus, simulate=true"), S_OK);  // same spelling: replaced
    EXPECT_TRUE(options.Flags().Simulate);
    // The two Trace entries share one spelling and collapse into a single pair with the last
    // value, so "bad" is never converted. Model and model remain two pairs, applied in order, and
    // a lookup in any case finds the later one.
    ASSERT_EQ(options.ProcessDriverSetup("Trace=bad, Trace=1, Model=A, model=B"), S_OK);
    EXPECT_EQ(target.calls["model"], "B");
    EXPECT_EQ(options.GetDriverSetupOption("model"), "B");
}

TEST_F(Options, BlankNameOrValueIsAnInvalidValue)
{
    // The blank after "Simulate=" is needed: with nothing at all after the '=' the text would form
    // no pair, and there would be no value to reject. The third case shows that a good entry in
    // front does not hide the bad one.
    const std::pair<const char*, const char*> cases[] = {{" =x", "strNameIn"}, {"Simulate= ", "strValueIn"},
                                                         {"a=1, \t = 2", "strNameIn"}};
    for (auto [text, parameter] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(options.ProcessOptionString(text), kInvalidValue);
        EXPECT_EQ(options.LastFailure().message, 8);
        // The reported value is "0" for a blank name and a blank value alike, so the parameter is
        // what tells the two apart.
        EXPECT_EQ(options.LastFailure().value, "0");
        EXPECT_EQ(options.LastFailure().method, "ProcessInitOption");
        EXPECT_EQ(options.LastFailure().parameter, parameter);
    }
    // DriverSetup items have no such check: the blank name is kept like any other.
    EXPECT_EQ(options.ProcessDriverSetup(" =x"), S_OK);
    EXPECT_EQ(options.GetDriverSetupOption(""), "x");
}

TEST(ParseOptionGroups, FindsPairsAsThePairPatternDoes)
{
    // A pair needs text on both sides of its '=', and neither side may contain ',' or '='. In
    // "a=b=c" the pair a=b is taken and "=c" is left without a name, while "a=b=c=d" yields a=b
    // and c=d. A repeated name, compared with its case, keeps its first position and takes its
    // last value: "A=1, a=2, A=3" gives A=3, then a=2. The embedded NUL ends the parsing, and the
    // explicit length 14 is what carries the text behind it into the string.
    const std::pair<std::string, COptionPairs> cases[] = {
        {"a=b=c", {{"a", "b"}}},
        {"a=b=c=d", {{"a", "b"}, {"c", "d"}}},
        {"=x, y=, ,=,", {}},
        {"noequals, k = v w , z=1", {{"k", "v w"}, {"z", "1"}}},
        {",,a=1,,b=2,", {{"a", "1"}, {"b", "2"}}},
        {"a==1, b=2", {{"b", "2"}}},
        {"Path=C:\\x;y, A=1", {{"Path", "C:\\x;y"}, {"A", "1"}}},
        {"A=1, a=2, A=3", {{"A", "3"}, {"a", "2"}}},
        {std::string("a=1, b=2\0, c=3", 14), {{"a", "1"}, {"b", "2"}}},
        {"x\n=\ty\r", {{"x", "y"}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        COptionPairs pairs;
        ASSERT_EQ(ParseOptionGroups(text, pairs), S_OK);
        EXPECT_EQ(pairs, expected);
    }
}

// Names the caller asks for are pairs with the empty value where the pattern finds no pair; other
// names and text without '=' still form none.
TEST(ParseOptionGroups, KeepsTheNamesAskedForWithoutAValue)
{
    // In "code==5" the name is kept with an empty value, and the 5 is dropped because nothing
    // names it. An empty value also replaces an earlier one, so "code=1, code=" ends up empty.
    const std::pair<std::string, COptionPairs> cases[] = {
        {"code=", {{"code", ""}}},
        {" Code =, a=1", {{"Code", ""}, {"a", "1"}}},
        {"a=1, code==5", {{"a", "1"}, {"code", ""}}},
        {"code=1, code=", {{"code", ""}}},
        {"other=, code", {}},
        {"code= ", {{"code", ""}}},
    };
    // The predicate ignores case, but the pair keeps the name as written, so " Code =" is stored
    // as "Code".
    auto keepsCode = [](std::string_view name) { return EqualsNoCase(name, "code"); };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        COptionPairs pairs;
        ASSERT_EQ(ParseOptionGroups(text, pairs, keepsCode), S_OK);
        EXPECT_EQ(pairs, expected);
    }
}

TEST(ParseOptionGroups, ManyPairsStayLinear)
{
    std::string text;
    // 20000 entries over 5000 names write each name four times. Scanning the stored names for
    // every entry could take up to about 100 million comparisons, which is what a linear parser
    // avoids.
    for (int i = 0; i < 20000; ++i) text += "name" + std::to_string(i % 5000) + "=" + std::to_string(i) + ",";
    COptionPairs pairs;
    ASSERT_EQ(ParseOptionGroups(text, pairs), S_OK);
    ASSERT_EQ(pairs.size(), 5000u);
    // name0 is written for i = 0, 5000, 10000 and 15000: it keeps the front position of its first
    // entry and the value of its last.
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"name0", "15000"}));
}

}  // namespace
