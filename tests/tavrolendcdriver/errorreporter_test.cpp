/*
 * Checks the text, HRESULT and COM error object that a failed driver call leaves on the thread.
 * Tests call the reporter, or the driver node's helpers that forward to it, then take the error
 * object off the thread and compare its fields with literal expectations. Fixture tests run with
 * one method pushed on the driver's call context stack, which supplies the interface id and the
 * default method name; the last test runs without one. The thread's error slot is shared state: an
 * I/O report reads what is already there, so a test that leaves an object behind can change the
 * text of a later report.
 */
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/resources/messagetable.h"
#include "tavrolendcdriver/tavrolendcids.h"
#include "tests/dfw/core/assertrecorder.h"
#include "tests/dfw/core/testnode.h"
#include "tests/tavrolendcdriver/rootprogid.h"

namespace {

// What the thread's error object holds, taken off the thread.
struct ErrorObject {
    // Stays false when the thread had no error object; the other fields then keep their defaults,
    // so a test that needs to tell "no object" from "an object with empty fields" must look here
    // first.
    bool present = false;
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
    std::string helpFile;
    DWORD helpContext = 0;
};

// Calls one of the string getters of IErrorInfo through a member pointer. The getter hands over a
// BSTR that the caller owns, so the text is copied into a std::string before SysFreeString
// releases it.
std::string Take(HRESULT (IErrorInfo::*get)(BSTR*), IErrorInfo* info)
{
    BSTR text = nullptr;
    EXPECT_EQ((info->*get)(&text), S_OK);
    std::string narrow = NarrowFromBstr(text);
    SysFreeString(text);
    return narrow;
}

// Reading is destructive: GetErrorInfo moves the object off the thread and passes its reference to
// the caller, which is why Release is needed and why a second call in a row reports present as
// false. Tests rely on this both to read a result and to empty the slot before the next report.
ErrorObject TakeErrorObject()
{
    ErrorObject object;
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE, which is a success code, when the slot is empty, so the test
    // is against S_OK and not SUCCEEDED.
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return object;
    object.present = true;
    info->GetGUID(&object.guid);
    object.source = Take(&IErrorInfo::GetSource, info);
    object.description = Take(&IErrorInfo::GetDescription, info);
    object.helpFile = Take(&IErrorInfo::GetHelpFile, info);
    info->GetHelpContext(&object.helpContext);
    info->Release();
    return object;
}

// Plants an error object on the thread, as a failing library call would before the driver reports.
// It returns void because ASSERT_EQ needs that; a failed assertion leaves only this helper, and
// the calling test carries on.
void SetThreadError(const char* description)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    std::u16string text = OleFromNarrow(description);
    // SetDescription takes a non-const string pointer, hence the local mutable copy.
    create->SetDescription(text.data());
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // SetErrorInfo adds its own reference for the thread, so both references held here are
    // released afterwards and the object lives on until it is taken or replaced.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
}

// Interface of the method the fixture runs. The same value goes into m_method and is expected back
// as the GUID of the error object.
const IID kOutputIid = GetTavrolenDCId("ITavrolenDCChannelOutput");

// A driver whose reporter is the driver's own, with one method running.
class ErrorReporterTest : public testing::Test {
protected:
    // The members below are already constructed when this runs. Taking the error object here
    // throws away anything an earlier test left, which would otherwise turn up as the cause in the
    // I/O messages.
    void SetUp() override
    {
        RegisterRootProgId();
        TakeErrorObject();
    }

    // Declaration order matters. The reporter keeps a pointer to the driver, and the scope works
    // on the driver's stack and refers to m_method, so the driver comes first and the scope last;
    // destruction in reverse order ends the scope while the stack still exists.
    CTestDriverNode m_driver;
    CTavrolenDCErrorReporter m_reporter{&m_driver};
    // "put_Polarity" is the name that must appear in the message whenever a report is made without
    // an explicit method name.
    CMethodIdentity m_method{kOutputIid, "ITavrolenDCChannelOutput", "put_Polarity"};
    CCallContextScope m_running{m_driver.GetCallContextStack(), m_method};
};

// Walks the message table by number, with and without a second line. Numbers 42 to 44 are absent
// on purpose of the table's numbering, and 37 to 41 have success codes yet must set an error
// object like the rest.
TEST_F(ErrorReporterTest, EveryMessageNumber)
{
    struct Case {
        LONG number;
        HRESULT hr;
        const char* description;  // with the inserts "A", "B", "C"
    };
    const Case cases[] = {
        {1, H_(0x80020009), "TavrolenDC: Success."},
        {2, H_(0x80047000), "TavrolenDC: Unrecoverable failure."},
        {3, H_(0x80047001), "TavrolenDC: Instrument error detected.  Use ErrorQuery() to determine error(s)."},
        {4, H_(0x80047002), "TavrolenDC: Cannot open file."},
        {5, H_(0x80047003), "TavrolenDC: Error reading file."},
        {6, H_(0x80047004), "TavrolenDC: Error writing file."},
        {7, H_(0x8004700B), "TavrolenDC: The path name is invalid."},
        {8, H_(0x80047010), "TavrolenDC: Invalid value 'A' for method 'B', parameter 'C'."},
        {9, H_(0x80047011), "TavrolenDC: Does not support this class-compliant feature: method 'A'."},
        {10, H_(0x80047012), "TavrolenDC: Does not support this class-compliant feature: property 'A'."},
        {11, H_(0x80047013),
         "TavrolenDC: Does not support this class-compliant feature: Enumeration value 'A' passed as the value for "
         "parameter 'B' in method 'C'."},
        {12, H_(0x8004701D), "TavrolenDC: A connection to the instrument has not been established."},
        {13, H_(0x80047020), "TavrolenDC: Unknown channel name."},
        {14, H_(0x80047023), "TavrolenDC: Too many files are opened."},
        {15, H_(0x80047044), "TavrolenDC: A channel name is required."},
        {16, H_(0x80047049), "TavrolenDC: The option string is missing an option name."},
        {17, H_(0x8004704A), "TavrolenDC: The option string is missing an option value."},
        {18, H_(0x8004704B), "TavrolenDC: The 'A' name in the option string is unknown."},
        {19, H_(0x8004704C), "TavrolenDC: The 'A' value in the option string is unknown."},
        {20, H_(0x80047056), "TavrolenDC: Could not allocate necessary memory."},
        {21, H_(0x80047057), "TavrolenDC: Operation in progress."},
        {22, H_(0x80047058), "TavrolenDC: Null pointer passed for method 'A', parameter 'B'."},
        {23, H_(0x80047059), "TavrolenDC: Unexpected response from the instrument."},
        {24, H_(0x8004705B), "TavrolenDC: File not found."},
        {25, H_(0x8004705C), "TavrolenDC: Invalid file format."},
        {26, H_(0x8004705D), "TavrolenDC: The instrument status is not available."},
        {27, H_(0x8004705E), "TavrolenDC: Instrument ID query failed."},
        {28, H_(0x8004705F), "TavrolenDC: Instrument reset failed."},
        {29, H_(0x80047060), "TavrolenDC: Unknown resource."},
        {30, H_(0x80047061), "TavrolenDC: The driver is already initialized."},
        {31, H_(0x80047062), "TavrolenDC: The simulation state cannot be changed."},
        {32, H_(0x80047063),
         "TavrolenDC: The number of levels in the selector is not valid for the 'A' repeated capability."},
        {33, H_(0x80047064), "TavrolenDC: The range 'A' is not valid for the repeated capability 'B'."},
        {34, H_(0x80047065), "TavrolenDC: Unknown name in selector."},
        {35, H_(0x80047066), "TavrolenDC: The repeated capability selector is badly-formed."},
        {36, H_(0x80047067), "TavrolenDC: Unknown physical repeated capability selector."},
        {37, H_(0x00047065), "TavrolenDC: ID Query is not supported by this instrument."},
        {38, H_(0x00047066), "TavrolenDC: Reset is not supported by this instrument."},
        {39, H_(0x00047067), "TavrolenDC: Self test is not supported by this instrument."},
        {40, H_(0x00047068), "TavrolenDC: Error query is not supported by this instrument."},
        {41, H_(0x00047069), "TavrolenDC: Firmware revision query is not supported by this instrument."},
        {45, H_(0x80044214), "TavrolenDC: IO error: A."},
        {46, H_(0x80044215), "TavrolenDC: IO timeout error: A."},
        {47, H_(0x80044216), "TavrolenDC: Instrument model does not support this feature: A."},
        {48, H_(0x80044218), "TavrolenDC: Error in call to wrapped driver: ViStatus = A."},
        {49, H_(0x80041001), "TavrolenDC: The trigger source is not set to software trigger."},
    };
    // Ties the list above to the real table: a row added there without a case here fails at once.
    // Only the counts are compared, so the numbers themselves are checked by the loop.
    ASSERT_EQ(std::size(cases), GetTavrolenDCMessageRows().size());
    for (const Case& c : cases) {
        // An empty text must add nothing, not even a line break. With "second line" the
        // description grows by "\r\n" and that text, so message 4 reads "TavrolenDC: Cannot open
        // file.\r\nsecond line".
        for (const char* extra : {"", "second line"}) {
            SCOPED_TRACE(testing::Message() << "message " << c.number << " text '" << extra << "'");
            // The same three inserts go to each message, and those a message has no place for are
            // ignored: message 9 uses only "A", message 4 uses none.
            EXPECT_EQ(m_reporter.ReportMessageWithText(c.number, extra, "A", "B", "C"), c.hr);
            // Taking the object in each pass also empties the slot, so no pass can see the object
            // of the one before.
            const ErrorObject object = TakeErrorObject();
            ASSERT_TRUE(object.present);
            EXPECT_EQ(object.description, *extra ? std::string(c.description) + "\r\n" + extra : c.description);
            EXPECT_EQ(object.source, "TavrolenDC.TavrolenDC.1");
            EXPECT_EQ(object.guid, kOutputIid);
            EXPECT_EQ(object.helpFile, c.number == 49 ? "TavrolenDC.chm" : "");
            EXPECT_EQ(object.helpContext, c.number == 49 ? 3u : 0u);
        }
    }
}

// Inserts that are left out or null become empty text. Insert text is data: percent sequences in
// it must come out unchanged, neither expanded as insert references nor read as printf
// conversions.
TEST_F(ErrorReporterTest, MissingInsertsAreEmptyAndInsertTextIsNeverAFormat)
{
    EXPECT_EQ(m_reporter.ReportMessage(MSG_INVALID_VALUE, "5"), H_(0x80047010));
    EXPECT_EQ(TakeErrorObject().description, "TavrolenDC: Invalid value '5' for method '', parameter ''.");
    EXPECT_EQ(m_reporter.ReportMessage(MSG_INVALID_VALUE), H_(0x80047010));
    EXPECT_EQ(TakeErrorObject().description, "TavrolenDC: Invalid value '' for method '', parameter ''.");
    // A typed variable is used so that the call passes a const char* and not a bare nullptr, whose
    // type is different.
    const char* nullInsert = nullptr;
    // The first argument is the insert and the second the extra line, so both places are tried
    // with percent sequences: "%1" must not pull in another insert, and "%%" must not shrink to
    // "%".
    m_reporter.ReportBadOptionName("%1 %2 %s %n %%", "%s");
    EXPECT_EQ(TakeErrorObject().description,
              "TavrolenDC: The '%1 %2 %s %n %%' name in the option string is unknown.\r\n%s");
    m_reporter.ReportMessage(MSG_BAD_OPTION_VALUE, nullInsert);
    EXPECT_EQ(TakeErrorObject().description, "TavrolenDC: The '' value in the option string is unknown.");
}

// Pins which argument lands in which place of the message, since the arguments are mostly strings
// and a swap would still compile. Where a helper has a form without a method name, the name comes
// from the running call, here "put_Polarity".
TEST_F(ErrorReporterTest, InsertOrdersOfTheMultiInsertEntries)
{
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer; the reporter has to be passed in.
        HRESULT (*report)(CTavrolenDCErrorReporter&);
        const char* description;
    };
    const Case cases[] = {
        {"8 explicit", [](CTavrolenDCErrorReporter& r) {
             // The explicit form takes method, parameter, value, format and extra text, while the
             // message prints the value first: LONG 5 with "%d" fills the first place, although it
             // is the third argument.
             return r.ReportInvalidValue("put_CurrentAverageCount", "val", LONG{5}, "%d", "");
         },
         "TavrolenDC: Invalid value '5' for method 'put_CurrentAverageCount', parameter 'val'."},
        {"8 running", [](CTavrolenDCErrorReporter& r) { return r.ReportInvalidValue("val", "Reversed", ""); },
         "TavrolenDC: Invalid value 'Reversed' for method 'put_Polarity', parameter 'val'."},
        {"8 bool", [](CTavrolenDCErrorReporter& r) { return r.ReportInvalidValue("m", "p", true, ""); },
         "TavrolenDC: Invalid value 'True' for method 'm', parameter 'p'."},
        {"8 wide", [](CTavrolenDCErrorReporter& r) { return r.ReportInvalidValue("m", "p", u"w\u00e9", ""); },
         "TavrolenDC: Invalid value 'w\xe9' for method 'm', parameter 'p'."},
        {"8 string", [](CTavrolenDCErrorReporter& r) { return r.ReportInvalidValue("p", std::string("s"), ""); },
         "TavrolenDC: Invalid value 's' for method 'put_Polarity', parameter 'p'."},
        {"11 explicit", [](CTavrolenDCErrorReporter& r) {
             // Here the argument order is value, parameter, method, the reverse of the
             // method-first order of ReportInvalidValue. Copying a call from one helper to the
             // other without reordering gives a message with the names swapped.
             return r.ReportValueNotSupported("VARIANT_TRUE", "val", "put_InterchangeCheck", "");
         },
         "TavrolenDC: Does not support this class-compliant feature: Enumeration value 'VARIANT_TRUE' passed as the "
         "value for parameter 'val' in method 'put_InterchangeCheck'."},
        {"11 running", [](CTavrolenDCErrorReporter& r) { return r.ReportValueNotSupported("3", "val", ""); },
         "TavrolenDC: Does not support this class-compliant feature: Enumeration value '3' passed as the value for "
         "parameter 'val' in method 'put_Polarity'."},
        {"22 explicit", [](CTavrolenDCErrorReporter& r) { return r.ReportNullPointer("get_Cache", "val", ""); },
         "TavrolenDC: Null pointer passed for method 'get_Cache', parameter 'val'."},
        {"22 running", [](CTavrolenDCErrorReporter& r) { return r.ReportNullPointer("val", ""); },
         "TavrolenDC: Null pointer passed for method 'put_Polarity', parameter 'val'."},
        {"33", [](CTavrolenDCErrorReporter& r) { return r.ReportInvalidRangeInSelector("1-40", "OutputChannel", ""); },
         "TavrolenDC: The range '1-40' is not valid for the repeated capability 'OutputChannel'."},
        {"9 running", [](CTavrolenDCErrorReporter& r) { return r.ReportMethodNotSupported(""); },
         "TavrolenDC: Does not support this class-compliant feature: method 'put_Polarity'."},
        {"10 explicit", [](CTavrolenDCErrorReporter& r) { return r.ReportPropertyNotSupported("get_NativeCHandle", ""); },
         "TavrolenDC: Does not support this class-compliant feature: property 'get_NativeCHandle'."},
        {"48", [](CTavrolenDCErrorReporter& r) { return r.ReportWrappedDriverError("-1074003951", ""); },
         "TavrolenDC: Error in call to wrapped driver: ViStatus = -1074003951."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FAILED(c.report(m_reporter)));
        EXPECT_EQ(TakeErrorObject().description, c.description);
    }
}

// Covers how a numeric value becomes insert text. A format is used only if it suits the one value
// passed; otherwise the value is printed in a plain default form, so a bad format costs the layout
// but not the number.
TEST_F(ErrorReporterTest, NumbersPrintInTheCLocaleWithTheCallersFormat)
{
    struct Case {
        double value;
        const char* format;
        const char* printed;
    };
    // Exponents have at least three digits: 1e20 gives "1e+020" and 1e-5 with "%E" gives
    // "1.000000E-005", while 1e100 already has three. The four formats for 5.0 are refused as a
    // whole: "%f%n" gives "5" and not "5.000000", because "%n" would write through a pointer that
    // was not passed, and "%*g" would need a width argument.
    const Case reals[] = {
        {2.5, "%.15g", "2.5"},      {0.1, "%.15g", "0.1"},         {1e20, "%.15g", "1e+020"},
        {1e-5, "%E", "1.000000E-005"}, {1e100, "%g", "1e+100"},    {5.0, "%s", "5"},
        {5.0, "%f%n", "5"},         {5.0, "%*g", "5"},             {5.0, "%Lg", "5"},
    };
    for (const Case& c : reals) {
        SCOPED_TRACE(c.format);
        m_reporter.ReportInvalidValue("m", "p", c.value, c.format, "");
        EXPECT_EQ(TakeErrorObject().description,
                  std::string("TavrolenDC: Invalid value '") + c.printed + "' for method 'm', parameter 'p'.");
    }
    // For a LONG, text around the conversion is kept, so "0x%X" turns 255 into "0xFF" and
    // "[%5d%%]" turns 7 into "[    7%]". "%lu" reads the 32 bits as unsigned, so -1 gives
    // 4294967295. "%s", "%lld" and "%d %d" do not match a single 32-bit integer and fall back to
    // plain decimal, as does a null format.
    EXPECT_EQ(FormatInsertValue(LONG{-7}, "%d"), "-7");
    EXPECT_EQ(FormatInsertValue(LONG{255}, "0x%X"), "0xFF");
    EXPECT_EQ(FormatInsertValue(LONG{255}, "%s"), "255");
    EXPECT_EQ(FormatInsertValue(LONG{255}, "%lld"), "255");
    EXPECT_EQ(FormatInsertValue(LONG{-1}, "%ld"), "-1");
    EXPECT_EQ(FormatInsertValue(LONG{-1}, "%lu"), "4294967295");
    EXPECT_EQ(FormatInsertValue(LONG{-1}, "%hd"), "-1");
    EXPECT_EQ(FormatInsertValue(LONG{7}, "[%5d%%]"), "[    7%]");
    EXPECT_EQ(FormatInsertValue(LONG{7}, "%d %d"), "7");
    EXPECT_EQ(FormatInsertValue(2.5, "%lf"), "2.500000");
    EXPECT_EQ(FormatInsertValue(2.5, "%"), "2.5");
    EXPECT_EQ(FormatInsertValue(LONG{255}, nullptr), "255");
}

// A message whose HRESULT has the severity bit clear is a warning: the caller sees success, and
// the error object is the only place where the text can be found.
TEST_F(ErrorReporterTest, AWarningReturnsSuccessAndStillSetsTheErrorObject)
{
    EXPECT_EQ(m_reporter.ReportResetNotSupported(""), H_(0x00047066));
    EXPECT_TRUE(SUCCEEDED(H_(0x00047066)));
    const ErrorObject object = TakeErrorObject();
    ASSERT_TRUE(object.present);
    EXPECT_EQ(object.description, "TavrolenDC: Reset is not supported by this instrument.");
}

// Reaches message 49 through its named helper, where the table test used the number, and expects
// the same help file and context.
TEST_F(ErrorReporterTest, OnlyMessage49CarriesHelp)
{
    EXPECT_EQ(m_reporter.ReportTriggerNotSoftware(""), H_(0x80041001));
    const ErrorObject object = TakeErrorObject();
    EXPECT_EQ(object.helpFile, "TavrolenDC.chm");
    EXPECT_EQ(object.helpContext, 3u);
}

// Tries zero, a negative number, the gap from 42 to 44 and the first number past the end. The
// reporter must still return a failure and describe the problem, not hand back an empty or stale
// object.
TEST_F(ErrorReporterTest, AnUnknownNumberTakesTheInternalErrorRoad)
{
    for (LONG number : {0, 42, 43, 44, 50, -3}) {
        SCOPED_TRACE(number);
        // The caller's text and insert are dropped, as the search for "lost" below confirms, and
        // the GUID is null even though a method is running.
        EXPECT_EQ(m_reporter.ReportMessageWithText(number, "lost", "A"), DISP_E_EXCEPTION);
        const ErrorObject object = TakeErrorObject();
        ASSERT_TRUE(object.present);
        const std::string prefix = "Internal Error: Unable to retrieve and format error message from message "
                                   "table.\nResource ID = " +
                                   std::to_string(number) + "\nLanguage ID = 0\nReason = '";
        // Only the fixed start and the closing quote are compared, which leaves the wording of the
        // reason between them free to change.
        EXPECT_TRUE(object.description.starts_with(prefix)) << object.description;
        EXPECT_TRUE(object.description.ends_with("'"));
        EXPECT_EQ(object.description.find("lost"), std::string::npos);
        EXPECT_EQ(object.guid, GUID_NULL);
        EXPECT_EQ(object.source, "TavrolenDC.TavrolenDC.1");
    }
    // For the same unknown number RaiseMessageError returns E_UNEXPECTED, where
    // ReportMessageWithText returns DISP_E_EXCEPTION.
    EXPECT_EQ(m_reporter.RaiseMessageError(50, "x"), E_UNEXPECTED);
    TakeErrorObject();
}

// RaiseError puts the given text in the error object as it is, without the "TavrolenDC: " prefix
// of the table messages. A success code passed in is replaced by DISP_E_EXCEPTION, so a caller
// that returns the result cannot signal success by mistake; E_FAIL passes through unchanged.
TEST_F(ErrorReporterTest, RaiseErrorHasNoInterfaceAndNeverReturnsSuccess)
{
    EXPECT_EQ(m_reporter.RaiseError(S_OK, "plain"), DISP_E_EXCEPTION);
    ErrorObject object = TakeErrorObject();
    EXPECT_EQ(object.description, "plain");
    EXPECT_EQ(object.guid, GUID_NULL);
    EXPECT_EQ(m_reporter.RaiseError(E_FAIL, "failed"), E_FAIL);
    // Empties the slot, so that this failure does not stay behind as the thread's previous error.
    TakeErrorObject();
}

// An I/O report looks for an error object already on the thread and uses its description as the
// cause. The text given by the caller then becomes the second line; without a previous object it
// moves up into the message itself.
TEST_F(ErrorReporterTest, IoErrorsConsumeTheThreadsPreviousErrorObject)
{
    SetThreadError("VISA: the device did not answer");
    EXPECT_EQ(m_reporter.ReportIoError("Failed to open VISA resource."), E_TAVROLENDC_IO_GENERAL);
    ErrorObject object = TakeErrorObject();
    EXPECT_EQ(object.description,
              "TavrolenDC: IO error: VISA: the device did not answer.\r\nFailed to open VISA resource.");
    // The thread must be empty after one take: the report replaced the planted object and left
    // nothing further to collect.
    EXPECT_FALSE(TakeErrorObject().present);

    // With no previous object (a method body cleared it) the text is the cause.
    EXPECT_EQ(m_reporter.ReportIoError("Direct I/O operations are not available in simulation mode."),
              E_TAVROLENDC_IO_GENERAL);
    EXPECT_EQ(TakeErrorObject().description,
              "TavrolenDC: IO error: Direct I/O operations are not available in simulation mode.");

    // The timeout helper is called on the driver without any text, so "late" can only have come
    // from the thread's error object. The driver needs a reporter set first, since the helper
    // forwards to it.
    SetThreadError("late");
    m_driver.SetErrorReporter(&m_reporter);
    EXPECT_EQ(m_driver.ReportIoTimeout(), E_TAVROLENDC_IO_TIMEOUT);
    EXPECT_EQ(TakeErrorObject().description, "TavrolenDC: IO timeout error: late.");
}

// An insert that ends its own sentence loses its period where the message puts one right after it;
// periods inside an insert, and inserts the message does not end a sentence with, stay.
TEST_F(ErrorReporterTest, NoMessageEndsInTwoPeriods)
{
    // threadError is planted on the thread before the report, and text is what the caller passes
    // to ReportIoError.
    struct Case {
        const char* threadError;
        const char* text;
        const char* description;
    };
    // One period is dropped from "Refused." because the message adds its own, while "Second line."
    // keeps its period as nothing follows it. A description of only "." is empty after the cut and
    // is treated like "": the caller's text takes its place, or, if that is empty too, the fixed
    // sentence about the I/O library.
    const Case cases[] = {
        {"Resource not known.", "", "TavrolenDC: IO error: Resource not known."},
        {"v1.2 said no", "", "TavrolenDC: IO error: v1.2 said no."},
        {"Refused.", "Second line.", "TavrolenDC: IO error: Refused.\r\nSecond line."},
        {".", "", "TavrolenDC: IO error: the I/O library gave no description."},
        {"", "", "TavrolenDC: IO error: the I/O library gave no description."},
        {"", "The response is longer than 8 bytes.", "TavrolenDC: IO error: The response is longer than 8 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The object is planted anew in each pass, because the report and the take that follows it
        // use it up.
        SetThreadError(c.threadError);
        EXPECT_EQ(m_reporter.ReportIoError(c.text), E_TAVROLENDC_IO_GENERAL);
        EXPECT_EQ(TakeErrorObject().description, c.description);
    }
    // The sentence as the insert of message 45, with no second line.
    EXPECT_EQ(m_reporter.ReportMessage(MSG_IO_GENERAL, "Direct I/O operations are not available in simulation mode."),
              E_TAVROLENDC_IO_GENERAL);
    EXPECT_EQ(TakeErrorObject().description,
              "TavrolenDC: IO error: Direct I/O operations are not available in simulation mode.");
    // Message 8 puts a quote after its inserts: a period there stays.
    EXPECT_EQ(m_reporter.ReportInvalidValue("m", "p", std::string("1."), ""), H_(0x80047010));
    EXPECT_EQ(TakeErrorObject().description, "TavrolenDC: Invalid value '1.' for method 'm', parameter 'p'.");
}

// The node's helpers take no format, so this pins the one chosen for each value type, together
// with the HRESULT passed back through the node.
TEST_F(ErrorReporterTest, NodeHelpersForwardWithTheirFormats)
{
    m_driver.SetErrorReporter(&m_reporter);
    struct Case {
        HRESULT (*report)(CNode&);
        HRESULT hr;
        const char* description;
    };
    // BYTE 200 must print as a number and not as a character. The float 0.1f is shown with 15
    // significant digits, which exposes its binary value as 0.100000001490116. The cast null
    // pointer selects the narrow string overload and prints as empty, and a wide character with no
    // narrow counterpart, such as the euro sign, becomes "?".
    const Case cases[] = {
        {[](CNode& n) { return n.ReportError(MSG_NOT_INITIALIZED); }, H_(0x8004701D),
         "TavrolenDC: A connection to the instrument has not been established."},
        {[](CNode& n) { return n.ReportError(MSG_NULL_POINTER, "get_Polarity", "val"); }, H_(0x80047058),
         "TavrolenDC: Null pointer passed for method 'get_Polarity', parameter 'val'."},
        {[](CNode& n) { return n.ReportErrorWithText(MSG_IO_GENERAL, "Unsupported VISA I/O protocol."); },
         E_TAVROLENDC_IO_GENERAL, "TavrolenDC: IO error: Unsupported VISA I/O protocol."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", BYTE{200}); }, H_(0x80047010),
         "TavrolenDC: Invalid value '200' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", SHORT{-2}); }, H_(0x80047010),
         "TavrolenDC: Invalid value '-2' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", LONG{7}); }, H_(0x80047010),
         "TavrolenDC: Invalid value '7' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", 0.1f); }, H_(0x80047010),
         "TavrolenDC: Invalid value '0.100000001490116' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", -1.5e-300); }, H_(0x80047010),
         "TavrolenDC: Invalid value '-1.5e-300' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", static_cast<const char*>(nullptr)); }, H_(0x80047010),
         "TavrolenDC: Invalid value '' for method 'm', parameter 'p'."},
        {[](CNode& n) { return n.ReportInvalidValue("m", "p", u"\u20ac"); }, H_(0x80047010),
         "TavrolenDC: Invalid value '?' for method 'm', parameter 'p'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.report(m_driver), c.hr);
        // Taking the object here also keeps the cases apart: the MSG_IO_GENERAL case expects its
        // own text as the cause, and a leftover description from the case before would be used
        // instead.
        EXPECT_EQ(TakeErrorObject().description, c.description);
    }
}

// Uses no fixture, so no method is on the call context stack. The report must still go through,
// with a null GUID and an empty method name, and keep its normal HRESULT.
TEST(ErrorReporterOutsideACall, UsesANullInterfaceAndNamesTheFault)
{
    RegisterRootProgId();
    // Has to exist before the report, so that the assertion raised there is recorded and can be
    // examined at the end.
    AssertRecorder asserts;
    CTestDriverNode driver;
    CTavrolenDCErrorReporter reporter(&driver);
    EXPECT_EQ(reporter.ReportNullPointer("val", ""), H_(0x80047058));
    const ErrorObject object = TakeErrorObject();
    EXPECT_EQ(object.guid, GUID_NULL);
    EXPECT_EQ(object.description, "TavrolenDC: Null pointer passed for method '', parameter 'val'.");
    // A report made outside a running method counts as a programming error: besides the incomplete
    // message, at least one assertion must have been raised.
    EXPECT_FALSE(asserts.Conditions().empty());
}

}  // namespace
