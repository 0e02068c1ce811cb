// Enumeration values on their three roads to the instrument and back: command templates through
// the driver's placeholder hook, response formats through the same hook, and the node's own
// conversion of an enumeration reply; with the reports each road makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/core/dfwdriverenumformatter.h"
#include "dfw/format/dfwformattedinput.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/models/enumcommands.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/models/supportedmodels.h"
#include "tests/dfw/core/assertrecorder.h"
#include "tests/platform/com/errortext.h"
#include "tests/dfw/format/scanrig.h"
#include "tests/dfw/session/scriptedsession.h"
#include "tests/dfw/core/testnode.h"
#include "tests/tavrolendcdriver/rootprogid.h"

namespace {

// The codes that go with the driver's messages: this one with message 2, kInvalidValue with
// message 8 and kUnexpectedResponse with message 23.
constexpr HRESULT kUnrecoverable = static_cast<HRESULT>(0x80047000);
constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010);
constexpr HRESULT kUnexpectedResponse = static_cast<HRESULT>(0x80047059);

// A driver with its own reporter and placeholder hook; RunAs puts a method on top of its call-context
// stack as a traced body would.
class EnumRoads : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterRootProgId();
        InstallTavrolenDCModelTable();
        InstallTavrolenDCEnumTypes();
        // The texts the tests compare are made by this reporter, so it must be in place before the
        // first conversion.
        m_driver.SetErrorReporter(&m_reporter);
        // Drops an error left on the thread by an earlier test.
        TakeErrorDescription();
    }
    void TearDown() override
    {
        // The scopes refer to the identities, so they go first; both go before the driver, whose
        // call-context stack the scopes are on.
        m_running.clear();
        m_methods.clear();
    }

    void RunAs(const char* interfaceName, const char* memberName)
    {
        // Each identity has its own heap block, because its scope keeps referring to it and
        // growing the vector would move the elements.
        m_methods.push_back(std::make_unique<CMethodIdentity>(GUID_NULL, interfaceName, memberName));
        m_running.push_back(std::make_unique<CCallContextScope>(m_driver.GetCallContextStack(), *m_methods.back()));
    }
    void Finish()
    {
        // Undoes RunAs in reverse: the scope leaves the stack before its identity is destroyed.
        m_running.pop_back();
        m_methods.pop_back();
    }

    // Declared first because the reporter and the formatter below are built on it; members are
    // destroyed in reverse order, so it also outlives them.
    CTestDriverNode m_driver;
    CTavrolenDCErrorReporter m_reporter{&m_driver};
    CDriverEnumFormatter m_formatter{m_driver};
    // Collects the conditions of failed assertions, so that the tests can tell a missing
    // converter, "pConverter != 0", from a mere bad value.
    AssertRecorder m_asserts;

private:
    std::vector<std::unique_ptr<CMethodIdentity>> m_methods;
    std::vector<std::unique_ptr<CCallContextScope>> m_running;
};

// The command road: the setter's template with the channel number and the value.
TEST_F(EnumRoads, CommandTemplatesCarryTheMethodsWords)
{
    // A row names the running method as well as the template, because the converter is chosen by
    // the method and the type name together.
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* model;  // "" : not initialized
        const char* format;
        int channel;
        LONG value;  // passed as the engine takes it: an int for VARIANT_BOOL, a LONG otherwise
        const char* expected;
    };
    // For a boolean both VARIANT_TRUE, which is -1, and 1 give "1". An enumeration's name is
    // accepted without regard to case and with or without its prefix and "Enum", as "polarity" and
    // "TAVROLENDCPOLARITY" show. The trigger type has a converter whose word is empty: formatting
    // succeeds, and the bar in the template makes the empty place visible.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "", "OUTP%d:STAT %{VARIANT_BOOL}s", 1, VARIANT_TRUE,
         "OUTP1:STAT 1"},
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "TVN40-15", "OUTP%d:STAT %{VARIANT_BOOL}s", 1, 1,
         "OUTP1:STAT 1"},
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "BKF", "OUTP%d:STAT %{VARIANT_BOOL}s", 3, VARIANT_FALSE,
         "OUTP3:STAT 0"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "", "OUTP%d:POL %{TavrolenDCPolarityEnum}s", 1,
         TavrolenDCPolarityInverted, "OUTP1:POL INV"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "RWP200-10", "OUTP%d:POL %{TavrolenDCPolarityEnum}s", 2,
         TavrolenDCPolarityInverted, "OUTP2:POL INV"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "PKR300-4", "OUTP%d:POL %{TavrolenDCPolarityEnum}s", 2,
         TavrolenDCPolarityNormal, "OUTP2:POL NORM"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "TVN40-15", "OUTP%d:POL %{polarity}s", 1,
         TavrolenDCPolarityInverted, "OUTP1:POL INV"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "TVN40-15", "OUTP%d:POL %{TAVROLENDCPOLARITY}s", 1,
         TavrolenDCPolarityInverted, "OUTP1:POL INV"},
        {"ITavrolenDCChannelOutput", "put_ProtectionFoldbackMode", "TVN40-15",
         "OUTP%d:PROT:FOLD %{TavrolenDCFoldbackModeEnum}s", 1, TavrolenDCFoldbackModeConstantVoltage,
         "OUTP1:PROT:FOLD 1"},
        {"ITavrolenDCChannelCalibrationModel", "put_InitialOutputState", "TVN40-15", "CAL%d:MOD:POWERON %{VARIANT_BOOL}s",
         2, VARIANT_TRUE, "CAL2:MOD:POWERON 1"},
        {"ITavrolenDCChannelCalibrationModel", "put_InitialOutputState", "TVN40-15", "CAL%d:MOD:POWERON %{VARIANT_BOOL}s",
         2, VARIANT_FALSE, "CAL2:MOD:POWERON 0"},
        {"ITavrolenDCChannelCalibrationInitial", "put_ProtectionFoldbackMode", "TVN40-15",
         "CAL%d:INIT:OUTP:PROT:FOLD %{TavrolenDCFoldbackModeEnum}s", 1, TavrolenDCFoldbackModeConstantCurrent,
         "CAL1:INIT:OUTP:PROT:FOLD 2"},
        {"ITavrolenDCChannelCalibrationInitial", "put_RemoteInhibit", "TVN40-15", "CAL%d:INIT:REM:INHIBIT %{VARIANT_BOOL}s",
         1, VARIANT_TRUE, "CAL1:INIT:REM:INHIBIT 1"},
        {"ITavrolenDCChannelTrigger", "SendSoftwareTrigger", "TVN40-15", "TRIG%d:TYPE %{TavrolenDCTriggerTypeEnum}s|",
         1, TavrolenDCTriggerTypeRamp, "TRIG1:TYPE |"},
        // A method the boolean table does not list converts with the fallback rows.
        {"ITavrolenDCChannelOutput", "put_Polarity", "TVN40-15", "X%d %{VARIANT_BOOL}s", 1, VARIANT_TRUE, "X1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.format);
        // The rows without a model show that a conversion does not need an initialized driver.
        if (*c.model != 0) m_driver.MarkInitialized(c.model);
        RunAs(c.interfaceName, c.member);
        std::string out;
        EXPECT_EQ(FormatCommand(out, &m_formatter, c.format, c.channel, static_cast<int>(c.value)), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(TakeErrorDescription(), "");
        Finish();
        // Done for the uninitialized rows too, so that no model carries over into the next row.
        m_driver.MarkClosed();
    }
}

// A value without a word stops the command. Message 8 names the value, the running method and the
// parameter 'nVal'.
TEST_F(EnumRoads, CommandRoadRefusesAValueWithoutAWordWithMessage8)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* format;
        LONG value;
        const char* description;
    };
    // The boolean takes -1, 0 and 1 only; 2 and -7 are refused. The last row is a real enumerator
    // whose type is recognized for the method but has no word there, hence message 8 and not
    // message 2.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "OUTP%d:STAT %{VARIANT_BOOL}s", 2,
         "TavrolenDC: Invalid value '2' for method 'put_OutputEnabled', parameter 'nVal'."},
        {"ITavrolenDCChannelCalibrationModel", "put_InitialOutputState", "CAL%d:MOD:POWERON %{VARIANT_BOOL}s", 2,
         "TavrolenDC: Invalid value '2' for method 'put_InitialOutputState', parameter 'nVal'."},
        {"ITavrolenDCChannelCalibrationInitial", "put_RemoteInhibit", "CAL%d:INIT:REM:INHIBIT %{VARIANT_BOOL}s", -7,
         "TavrolenDC: Invalid value '-7' for method 'put_RemoteInhibit', parameter 'nVal'."},
        {"ITavrolenDCChannelCalibrationInitial", "put_ProtectionFoldbackMode",
         "CAL%d:INIT:OUTP:PROT:FOLD %{TavrolenDCFoldbackModeEnum}s", 3,
         "TavrolenDC: Invalid value '3' for method 'put_ProtectionFoldbackMode', parameter 'nVal'."},
        {"ITavrolenDCChannelOutput", "put_Polarity", "OUTP%d:POL %{TavrolenDCPolarityEnum}s", 0,
         "TavrolenDC: Invalid value '0' for method 'put_Polarity', parameter 'nVal'."},
        {"ITavrolenDCChannelOuputDelay", "put_ReferenceChannel", "X%d %{TavrolenDCReferenceChannelEnum}s",
         TavrolenDCReferenceChannel1, "TavrolenDC: Invalid value '1' for method 'put_ReferenceChannel', parameter 'nVal'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        RunAs(c.interfaceName, c.member);
        std::string out;
        EXPECT_EQ(FormatCommand(out, &m_formatter, c.format, 1, static_cast<int>(c.value)), kInvalidValue);
        EXPECT_EQ(TakeErrorDescription(), c.description);
        Finish();
    }
    // A converter was found in each row; a wrong value is the caller's error and does not trip an
    // assertion.
    EXPECT_TRUE(m_asserts.Conditions().empty());
}

// The type name has to fit the running method: a name that is known elsewhere is as unrecognized
// here as an invented one.
TEST_F(EnumRoads, AnUnrecognisedTypeNameIsMessage2OnBothHookRoads)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* typeName;
    };
    // The polarity type is refused under put_OutputEnabled, though put_Polarity accepts it, and
    // the foldback type is refused under put_Polarity.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "Bogus"},
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "variant_bool"},  // the boolean only by its exact name
        {"ITavrolenDCChannelOutput", "put_OutputEnabled", "TavrolenDCPolarityEnum"},  // not this method's type
        {"ITavrolenDCChannelOutput", "put_Polarity", "TavrolenDCFoldbackModeEnum"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "TriggerType"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "ReferenceChannel"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "ProgramMode"},
        {"ITavrolenDCChannelOutput", "put_Polarity", "IviDCPwrTriggerSourceEnum"},
        {"ITavrolenDCChannelOutput", "put_Polarity", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        RunAs(c.interfaceName, c.member);
        const std::string expected = std::string("TavrolenDC: Unrecoverable failure.\r\nUnrecognized enum name '") +
                                     c.typeName + "'.";
        // Filled beforehand to show that a failed conversion leaves the output alone; the 77 below
        // does the same for the other direction.
        std::string word = "kept";
        EXPECT_EQ(m_formatter.EnumToString(c.typeName, 1, &word), kUnrecoverable);
        EXPECT_EQ(word, "kept");
        EXPECT_EQ(TakeErrorDescription(), expected);
        LONG value = 77;
        EXPECT_EQ(m_formatter.EnumFromString(c.typeName, "1", &value), kUnrecoverable);
        EXPECT_EQ(value, 77);
        EXPECT_EQ(TakeErrorDescription(), expected);
        // A length query has no way to fail: an unrecognized type just gives 0.
        EXPECT_EQ(m_formatter.GetMaxCommandLength(c.typeName), 0);
        EXPECT_EQ(TakeErrorDescription(), "") << "the length reports nothing";
        Finish();
    }
    // Through the engine: the placeholder's name as written, the formatting ends.
    RunAs("ITavrolenDCChannelOutput", "put_OutputEnabled");
    std::string out;
    // The blanks inside the braces are not part of the reported name.
    EXPECT_EQ(FormatCommand(out, &m_formatter, "OUTP%d:X %{ Nonsense }s", 1, 1), kUnrecoverable);
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unrecoverable failure.\r\nUnrecognized enum name 'Nonsense'.");
    Finish();
    // Message 2 comes with a failed assertion as well, since a template naming a wrong type is an
    // error in the driver itself.
    const auto conditions = m_asserts.Conditions();
    EXPECT_NE(std::find(conditions.begin(), conditions.end(), "pConverter != 0"), conditions.end());
}

// The response-format road: the getter's reply word through the hook.
TEST_F(EnumRoads, ResponseFormatWordsAndMessage23)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* typeName;
        const char* text;
        HRESULT hr;
        LONG value;               // on success; else the output keeps 555
        const char* description;  // on failure
    };
    // Line ends and outer blanks do not count in the comparison, but the message quotes the reply
    // as it came, as in ' x\r\n'. The words are case-sensitive, so "inv" fails, while the type
    // name "polarityenum" is found and repeated as given. An empty reply fails even for the
    // trigger type, although sending that type writes an empty word.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "VARIANT_BOOL", "1\n", S_OK, VARIANT_TRUE, ""},
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "VARIANT_BOOL", "0", S_OK, VARIANT_FALSE, ""},
        {"ITavrolenDCChannelSourceVoltage", "get_ProtectionEnabled", "VARIANT_BOOL", "2", kUnexpectedResponse, 555,
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value '2' for enum 'VARIANT_BOOL'."},
        {"ITavrolenDCChannelOuputDelay", "get_OutputState", "VARIANT_BOOL", " x\r\n", kUnexpectedResponse, 555,
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value ' x\r\n' for enum 'VARIANT_BOOL'."},
        {"ITavrolenDCChannelCalibrationInitial", "get_ProtectionFoldbackMode", "TavrolenDCFoldbackModeEnum", "2", S_OK,
         TavrolenDCFoldbackModeConstantCurrent, ""},
        {"ITavrolenDCChannelCalibrationInitial", "get_ProtectionFoldbackMode", "TavrolenDCFoldbackModeEnum", "9",
         kUnexpectedResponse, 555,
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value '9' for enum "
         "'TavrolenDCFoldbackModeEnum'."},
        {"ITavrolenDCChannelCalibrationInitial", "get_RemoteInhibit", "VARIANT_BOOL", "1", S_OK, VARIANT_TRUE, ""},
        {"ITavrolenDCChannelOutput", "get_Polarity", "polarityenum", "inv", kUnexpectedResponse, 555,
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value 'inv' for enum 'polarityenum'."},
        {"ITavrolenDCChannelTrigger", "SendSoftwareTrigger", "TriggerType", "", kUnexpectedResponse, 555,
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value '' for enum 'TriggerType'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " '" + c.text + "'");
        RunAs(c.interfaceName, c.member);
        // A value no row expects on success, so an unwanted store on failure shows up.
        LONG value = 555;
        EXPECT_EQ(m_formatter.EnumFromString(c.typeName, c.text, &value), c.hr);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(TakeErrorDescription(), c.description);
        Finish();
    }
}

// The same road through the input engine, which reads at most the longest word of the converter.
TEST_F(EnumRoads, ResponseFormatsThroughTheInputEngine)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* format;
        const char* reply;
        HRESULT hr;
        LONG value;               // stored into a VARIANT_BOOL for the boolean, a LONG otherwise
        const char* rest;         // left unread
        const char* description;  // of the report, "" for none
    };
    // The longest word sets the field width: 1 for the boolean and the foldback mode, 4 for NORM.
    // Blanks before the word are skipped and do not use up the width, so "  2" is still read in
    // full.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "%{VARIANT_BOOL}s", "1\n", S_OK, VARIANT_TRUE, "", ""},
        // Only the first character reaches the hook; the rest stays unread.
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "%{VARIANT_BOOL}s", "10\n", S_IO_MORE_DATA, VARIANT_TRUE,
         "0", ""},
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "%{VARIANT_BOOL}s", "2\n", kUnexpectedResponse, 0, "",
         "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value '2' for enum 'VARIANT_BOOL'."},
        {"ITavrolenDCChannelOutput", "get_Polarity", "%{TavrolenDCPolarityEnum}s", "NORM\n", S_OK,
         TavrolenDCPolarityNormal, "", ""},
        {"ITavrolenDCChannelCalibrationInitial", "get_ProtectionFoldbackMode", "%{TavrolenDCFoldbackModeEnum}s",
         "  2\n", S_OK, TavrolenDCFoldbackModeConstantCurrent, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " '" + c.reply + "'");
        RunAs(c.interfaceName, c.member);
        ScanRig rig(c.reply);
        LONG value = 0;
        // The engine writes through the pointer with the size the placeholder implies. A
        // VARIANT_BOOL has two bytes, so passing the LONG for it would fill only half of the
        // variable.
        VARIANT_BOOL flag = 0;
        const bool isBool = std::string_view(c.format) == "%{VARIANT_BOOL}s";
        const HRESULT hr = isBool ? CFormattedIo::Scanf(&rig.buffer, &m_formatter, c.format, &flag)
                                  : CFormattedIo::Scanf(&rig.buffer, &m_formatter, c.format, &value);
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(isBool ? flag : value, c.value);
        EXPECT_EQ(TakeErrorDescription(), c.description);
        // What is left unread matters only after a success; a failed scan makes no promise here.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(rig.Rest(), c.rest);
        }
        Finish();
    }
}

// This length is the limit the input engine reads by, so it must belong to the running method's
// own converter.
TEST_F(EnumRoads, LongestWordOfTheRunningMethodsConverter)
{
    struct Case {
        const char* interfaceName;
        const char* member;
        const char* typeName;
        LONG length;
    };
    // Polarity gives 4 for NORM, not 3 for INV. A 0 is ambiguous: it stands for a type whose words
    // are all empty or missing, as well as for a name that is not recognized.
    const Case cases[] = {
        {"ITavrolenDCChannelOutput", "get_RemoteInhibit", "VARIANT_BOOL", 1},
        {"ITavrolenDCChannelOutput", "get_Polarity", "TavrolenDCPolarityEnum", 4},
        {"ITavrolenDCChannelCalibrationInitial", "get_ProtectionFoldbackMode", "FoldbackMode", 1},
        {"ITavrolenDCChannelCalibrationModel", "put_InitialOutputState", "VARIANT_BOOL", 1},
        {"ITavrolenDCChannelTrigger", "SendSoftwareTrigger", "TavrolenDCTriggerTypeEnum", 0},
        {"ITavrolenDCChannelOuputDelay", "get_ReferenceChannel", "ReferenceChannelEnum", 0},
        {"ITavrolenDCChannelOutput", "get_Polarity", "Unheard", 0},
    };
    for (const Case& c : cases) {
        RunAs(c.interfaceName, c.member);
        EXPECT_EQ(m_formatter.GetMaxCommandLength(c.typeName), c.length) << c.typeName;
        Finish();
    }
    EXPECT_EQ(TakeErrorDescription(), "");
}

// The node road: the node converts the whole reply of its enumeration query itself.
TEST_F(EnumRoads, NodeConvertsTheReplyOrReportsMessage23WithTheMethod)
{
    // The driver is marked initialized with a model, though no session is attached; the replies
    // are passed in directly.
    m_driver.MarkInitialized("TVN40-15");

    RunAs("ITavrolenDCChannelOutput", "get_OutputEnabled");
    VARIANT_BOOL on = 0;
    // The template argument alone tells the node which type to convert to; no type name is
    // involved on this road.
    EXPECT_EQ(m_driver.ReplyToEnumValue<VARIANT_BOOL>("1\r\n", &on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    VARIANT_BOOL kept = 0;
    // The report names the interface and the property without its "get_", and quotes the reply
    // with its line end.
    EXPECT_EQ(m_driver.ReplyToEnumValue<VARIANT_BOOL>("2\n", &kept), kUnexpectedResponse);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\n"
              "Method ITavrolenDCChannelOutput.OutputEnabled received unrecognized string '2\n'.");
    // A null output is refused before the reply is looked at, and without an error text.
    EXPECT_EQ(m_driver.ReplyToEnumValue<VARIANT_BOOL>("1", nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "");
    std::string word;
    // The reverse direction uses the same words, again chosen by the running method.
    EXPECT_TRUE(m_driver.EnumValueToCommand<VARIANT_BOOL>(VARIANT_TRUE, word));
    EXPECT_EQ(word, "1");
    Finish();

    RunAs("ITavrolenDCChannelOutput", "get_Polarity");
    // Zero is not a polarity with a word, so the stored NORM is seen as a change.
    auto polarity = static_cast<TavrolenDCPolarityEnum>(0);
    EXPECT_EQ(m_driver.ReplyToEnumValue("NORM\n", &polarity), S_OK);
    EXPECT_EQ(polarity, TavrolenDCPolarityNormal);
    EXPECT_EQ(m_driver.ReplyToEnumValue("INV", &polarity), S_OK);
    EXPECT_EQ(polarity, TavrolenDCPolarityInverted);
    // The words are case-sensitive, and the failed conversion keeps the INV value from before.
    EXPECT_EQ(m_driver.ReplyToEnumValue("inv", &polarity), kUnexpectedResponse);
    EXPECT_EQ(polarity, TavrolenDCPolarityInverted);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\n"
              "Method ITavrolenDCChannelOutput.Polarity received unrecognized string 'inv'.");
    Finish();

    RunAs("ITavrolenDCChannelOutput", "get_ProtectionFoldbackMode");
    // The reply has blanks on both sides, and both are ignored.
    auto mode = TavrolenDCFoldbackModeOff;
    EXPECT_EQ(m_driver.ReplyToEnumValue(" 2 ", &mode), S_OK);
    EXPECT_EQ(mode, TavrolenDCFoldbackModeConstantCurrent);
    Finish();
    // Has to be checked before the next step, which records a failed assertion on purpose.
    EXPECT_TRUE(m_asserts.Conditions().empty());

    // No converter for the method on the node road: still message 23 with the method.
    RunAs("ITavrolenDCChannelSource", "get_Online");
    // Through the hook a missing converter is message 2; here the same lack looks to the caller
    // like an unreadable reply, and only the assertion below tells them apart.
    EXPECT_EQ(m_driver.ReplyToEnumValue("INV", &polarity), kUnexpectedResponse);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\n"
              "Method ITavrolenDCChannelSource.Online received unrecognized string 'INV'.");
    Finish();
    const auto conditions = m_asserts.Conditions();
    EXPECT_NE(std::find(conditions.begin(), conditions.end(), "pConverter != 0"), conditions.end());
}

// Conversions outside any traced call select no method: the boolean falls back, other types are
// unrecognised, and nothing throws.
TEST_F(EnumRoads, NoMethodRunning)
{
    std::string word;
    EXPECT_EQ(m_formatter.EnumToString("VARIANT_BOOL", VARIANT_TRUE, &word), S_OK);
    EXPECT_EQ(word, "1");
    // The report is made all the same, with an empty method name between the quotes.
    EXPECT_EQ(m_formatter.EnumToString("VARIANT_BOOL", 5, &word), kInvalidValue);
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '5' for method '', parameter 'nVal'.");
    // "Polarity" is accepted under a polarity method, so it is the missing method that makes it
    // unrecognized here.
    EXPECT_EQ(m_formatter.EnumToString("Polarity", 1, &word), kUnrecoverable);
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unrecoverable failure.\r\nUnrecognized enum name 'Polarity'.");
    LONG value = 0;
    EXPECT_EQ(m_formatter.EnumFromString("VARIANT_BOOL", "0", &value), S_OK);
    EXPECT_EQ(m_formatter.GetMaxCommandLength("VARIANT_BOOL"), 1);
    VARIANT_BOOL flag = 0;
    // The text expected below has two blanks after "Method" because the name between them is
    // empty.
    EXPECT_EQ(m_driver.ReplyToEnumValue<VARIANT_BOOL>("x", &flag), kUnexpectedResponse);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\nMethod  received unrecognized string 'x'.");
}

TEST_F(EnumRoads, NullOutputsAreRefusedWithoutAReport)
{
    RunAs("ITavrolenDCChannelOutput", "put_OutputEnabled");
    // A null output is the calling code's error and gets E_POINTER with no text for the user.
    EXPECT_EQ(m_formatter.EnumToString("VARIANT_BOOL", 0, nullptr), E_POINTER);
    EXPECT_EQ(m_formatter.EnumFromString("VARIANT_BOOL", "0", nullptr), E_POINTER);
    LONG value = 3;
    // A null reply is treated as an empty one: message 23, with the output kept.
    EXPECT_EQ(m_formatter.EnumFromString("VARIANT_BOOL", nullptr, &value), kUnexpectedResponse);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\nUnexpected value '' for enum 'VARIANT_BOOL'.");
    // The output is checked before the type name. In the other order the null name would have led
    // to message 2.
    EXPECT_EQ(m_formatter.EnumToString(nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "");
    Finish();
}

// The node's enumeration query: the top command's reply through the running method's converter.
TEST_F(EnumRoads, NodeEnumQueryReadsTheReplyOrReportsTheUnknownWord)
{
    m_driver.MarkInitialized("TVN40-15");
    // The driver only borrows this session. It is local to the test and dies before the fixture's
    // driver, so the pointer is taken back at the end.
    ScriptedSession session;
    ASSERT_EQ(session.Start(), S_OK);
    m_driver.session = &session;
    // One answer for each of the two queries that are sent.
    session.device.answers = {"INV\n", "BOGUS\n"};

    RunAs("ITavrolenDCChannelOutput", "get_Polarity");
    // QueryEnum takes no command text; it sends the command on top of the driver's stack, and the
    // scope keeps this one there for all three queries.
    CCommandScope scope(m_driver, "OUTP1:POL?", nullptr);
    // Starts at the other value, so that the answer INV is seen to arrive.
    auto polarity = TavrolenDCPolarityNormal;
    EXPECT_EQ(m_driver.QueryEnum(&polarity, kIoKeepTimeout), S_OK);
    EXPECT_EQ(polarity, TavrolenDCPolarityInverted);
    // The session has already taken the line end off, so the report quotes 'BOGUS' bare, unlike
    // the '2\n' passed in directly above.
    EXPECT_EQ(m_driver.QueryEnum(&polarity, kIoKeepTimeout), kUnexpectedResponse);
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\n"
              "Method ITavrolenDCChannelOutput.Polarity received unrecognized string 'BOGUS'.");
    // Refused before anything goes out: the list of sent messages below has two entries, not
    // three.
    EXPECT_EQ(m_driver.QueryEnum<TavrolenDCPolarityEnum>(nullptr, kIoKeepTimeout), E_POINTER);
    Finish();
    EXPECT_EQ(session.Sent(), (std::vector<std::string>{"OUTP1:POL?\n|END", "OUTP1:POL?\n|END"}));
    // Leaves the driver without a pointer to the session that ends with this test.
    m_driver.session = nullptr;
}

}  // namespace
