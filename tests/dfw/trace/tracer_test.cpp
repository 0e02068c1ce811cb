/*
 * Runs a CTracer against a temporary folder and a fake clock and checks the XML trace files it
 * leaves. The fixture switches its tracer on but does not start it, so each test picks its own
 * settings before Start. Call and Close then build CMethodTrace scopes on the tracer, which become
 * Method records while it is running. After Close the tests read the finished file back as text,
 * or have it checked and rendered with xmllint and xsltproc.
 */
#include "dfw/trace/dfwtracer.h"

#include <gtest/gtest.h>

#include "dfw/trace/dfwmethodtrace.h"
#include "tests/dfw/trace/tracetesting.h"

namespace {

namespace fs = std::filesystem;
using tracetesting::ExpectValidTrace;
using tracetesting::ReadFile;
using tracetesting::TraceTest;

class Tracer : public TraceTest {
protected:
    void SetUp() override
    {
        // The base comes first: it makes the folders, the current directory and the registry entry
        // that the tracer's default paths are resolved against.
        TraceTest::SetUp();
        EnableTrace(tracer_);
    }
    // The scope is given the address of hr before the result is known, so the value assigned
    // afterwards is there for it to read when it ends. Both hr and p0 are declared before the
    // trace and therefore outlive it.
    HRESULT Call(HRESULT result = S_OK, LONG value = 1)
    {
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("val", value);
        CMethodTrace trace(&tracer_, "ITavrolenDCChannelMeasure", "get_Count", &hr, {&p0});
        hr = result;
        return hr;
    }
    // The stop is requested before the Close scope is built, yet the Close record is still
    // expected in the file. The trace therefore ends with this scope and not with the request.
    void Close()
    {
        tracer_.RequestStop();
        HRESULT hr = S_OK;
        CMethodTrace trace(&tracer_, "IIviDriver", "Close", &hr);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    CTracer tracer_;
};

TEST_F(Tracer, DefaultNameInTheCurrentDirectoryWithStylesheetLine)
{
    ASSERT_EQ(tracer_.Start(), S_OK);
    EXPECT_EQ(fs::path(tracer_.GetTraceFilePath()), dir_ / "work" / "TavrolenDC_2024-01-31_13-05-09.xml");
    EXPECT_EQ(fs::path(tracer_.GetTraceTransform()), driverFolder_ / "trace.xslt");
    Close();
    std::string text = ReadFile(tracer_.GetTraceFilePath());
    std::string expectedStart = "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"file://" +
                                (driverFolder_ / "trace.xslt").string() + "\"?>\r\n<TraceRecords>\r\n";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    // The file names its stylesheet well enough for a processor to find it on its own.
    std::string html = tracer_.GetTraceFilePath() + ".html";
    EXPECT_EQ(tracetesting::Run("xsltproc -o '" + html + "' '" + tracer_.GetTraceFilePath() + "'"), 0);
    // In the XML the interface and the member are separate attributes. The interface name followed
    // by a dot can only come from the rendered page.
    EXPECT_NE(ReadFile(html).find("IIviDriver."), std::string::npos);
}

TEST_F(Tracer, StylesheetLineOnlyWhenTheFileExists)
{
    fs::remove(driverFolder_ / "trace.xslt");
    ASSERT_EQ(tracer_.Start(), S_OK);
    // The fake clock stands still during Close, which is why the expected execution time is
    // exactly zero. The start time has no leading zeros: 13:05:09.250 is written as 13:5:9:250.
    Close();
    // Closed without any other call: the Close record is the only one.
    EXPECT_EQ(Normalised(tracer_.GetTraceFilePath()),
              "<?xml version=\"1.0\"?>\r\n<TraceRecords>\r\n"
              "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"13:5:9:250\" Thread=\"1\" "
              "Timestamp=\"1000000000\">\r\n"
              "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
              "\t\t<Execution ExecutionTime=\"0.000000e+00\"/>\r\n"
              "\t</Method>\r\n</TraceRecords>\r\n");
    ExpectValidTrace(tracer_.GetTraceFilePath());
}

TEST_F(Tracer, TransformNamesResolveInTheDriverFolder)
{
    // A bare name gains ".xslt" and a name with an extension keeps it, both in the driver folder;
    // an absolute path is taken as it stands.
    struct Case {
        std::string transform;
        fs::path resolved;
    } cases[] = {
        {"custom", driverFolder_ / "custom.xslt"},
        {"custom.xsl", driverFolder_ / "custom.xsl"},
        {(dir_ / "elsewhere.xslt").string(), dir_ / "elsewhere.xslt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transform);
        // The stylesheet has to be in place before Start, because the tracer names it in the file
        // only when it exists.
        fs::copy_file(tracetesting::ShippedStylesheet(), c.resolved, fs::copy_options::overwrite_existing);
        tracer_.SetTraceTransform(c.transform);
        ASSERT_EQ(tracer_.Start(), S_OK);
        EXPECT_EQ(fs::path(tracer_.GetTraceTransform()), c.resolved);
        Close();
        EXPECT_NE(ReadFile(tracer_.GetTraceFilePath()).find("href=\"file://" + c.resolved.string() + "\""),
                  std::string::npos);
    }
}

TEST_F(Tracer, QuickRestartNeverOverwritesAnEarlierTrace)
{
    ASSERT_EQ(tracer_.Start(), S_OK);
    Call();
    Close();
    std::string first = tracer_.GetTraceFilePath();
    // Taken before the second Start, so that the last check would notice if the restart truncated
    // the first file or added to it.
    std::string firstText = ReadFile(first);
    ASSERT_EQ(tracer_.Start(), S_OK);  // same second
    Close();
    EXPECT_EQ(fs::path(tracer_.GetTraceFilePath()), dir_ / "work" / "TavrolenDC_2024-01-31_13-05-09_1.xml");
    EXPECT_EQ(ReadFile(first), firstText);
}

TEST_F(Tracer, FileThatCannotBeCreatedFailsStart)
{
    // The "missing" folder is not created anywhere, and the expected error shows that Start does
    // not create it either.
    tracer_.SetTraceName((dir_ / "missing" / "trace").string());
    EXPECT_EQ(tracer_.Start(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateStopped);
    // After the failed Start the tracer is stopped, and a scope on it must leave the result of the
    // traced call alone.
    EXPECT_EQ(Call(), S_OK);
}

TEST_F(Tracer, SizeLimitZeroHaltsAtTheFirstSave)
{
    // Any file is larger than 0 bytes, and a save interval of 0 makes a save due at once, so the
    // first call is written and then halts the trace.
    tracer_.SetTraceSizeMax(0);
    tracer_.SetTraceSaveInterval(0);
    ASSERT_EQ(tracer_.Start(), S_OK);
    EXPECT_EQ(Call(S_OK, 1), S_OK);
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateHalted);
    EXPECT_EQ(Call(S_OK, 2), S_OK);
    Close();
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateStopped);
    std::string text = ReadFile(tracer_.GetTraceFilePath());
    // Neither the second call nor Close adds a record while the trace is halted, but Close still
    // writes the end of the root element.
    EXPECT_EQ(Count(text, "<Method "), 1u);
    EXPECT_EQ(Count(text, "Value=\"2\""), 0u);
    // The closing tag has 15 characters and the line end 2, which makes the 17 compared here.
    EXPECT_EQ(text.substr(text.size() - 17), "</TraceRecords>\r\n");
    ExpectValidTrace(tracer_.GetTraceFilePath());
}

TEST_F(Tracer, SizeIsCheckedOncePerSaveInterval)
{
    tracer_.SetTraceSaveInterval(2);
    ASSERT_EQ(tracer_.Start(), S_OK);
    Call();  // the first traced call always saves
    uint64_t size = fs::file_size(tracer_.GetTraceFilePath());
    // One more record takes more than 10 bytes, so the next call already passes this limit. Only a
    // save notices it.
    tracer_.SetTraceSizeMax(static_cast<LONG>(size + 10));
    Call();
    Advance(119);
    Call();
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateRunning);  // beyond the limit, no save yet
    // The interval of 2 counts minutes: at 119 seconds no save is due, and this last second
    // completes the 120.
    Advance(1);
    Call();
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateHalted);
    Call();
    Close();
    // The four are the first call, the one just after the limit was set, the one at 119 seconds
    // and the one at 120 seconds that halts the trace. The later Call and the Close are left out.
    EXPECT_EQ(Count(ReadFile(tracer_.GetTraceFilePath()), "<Method "), 4u);
}

TEST_F(Tracer, DestroyedOrSwitchedOffWhileRunningStillEndsTheRoot)
{
    std::string destroyed;
    {
        CTracer tracer;
        tracer.SetTraceEnabled(true);
        tracer.SetTraceName("destroyed");
        ASSERT_EQ(tracer.Start(), S_OK);
        // Copied out of the block, since the tracer no longer exists when the file is read.
        destroyed = tracer.GetTraceFilePath();
        HRESULT hr = S_OK;
        // Declared after the tracer and so destroyed before it: the record is complete by the time
        // the tracer's destructor ends the file.
        CMethodTrace trace(&tracer, "IIviDriverIdentity", "get_Revision", &hr);
    }  // the driver goes away without Close
    EXPECT_EQ(ReadFile(destroyed).substr(ReadFile(destroyed).size() - 17), "</TraceRecords>\r\n");
    ExpectValidTrace(destroyed);

    ASSERT_EQ(tracer_.Start(), S_OK);
    Call();
    // Switching off ends the file at once, with no Close. The Call that follows finds a stopped
    // tracer, so the count below stays at 1.
    tracer_.SetTraceEnabled(false);
    EXPECT_EQ(tracer_.GetTraceState(), TraceStateStopped);
    EXPECT_EQ(Call(), S_OK);
    std::string text = ReadFile(tracer_.GetTraceFilePath());
    EXPECT_EQ(Count(text, "<Method "), 1u);
    ExpectValidTrace(tracer_.GetTraceFilePath());
}

TEST_F(Tracer, StatesAndRestartAfterAFailedInitialize)
{
    EXPECT_EQ(tracer_.SetTraceState(TraceStateHalted), E_UNEXPECTED);  // stopped
    ASSERT_EQ(tracer_.Start(), S_OK);
    EXPECT_EQ(tracer_.Start(), E_UNEXPECTED);
    EXPECT_EQ(tracer_.SetTraceState(TraceStateHalted), S_OK);
    // Halting is enough to make IsEnabled false, although tracing has not been switched off.
    EXPECT_FALSE(tracer_.IsEnabled());
    // Initialize failed after tracing started: it stops its trace, and the next one starts anew.
    EXPECT_EQ(tracer_.CloseTrace(), S_OK);
    ExpectValidTrace(tracer_.GetTraceFilePath());
    // CloseTrace leaves the tracer switched on, so Start works again without a new
    // SetTraceEnabled.
    EXPECT_EQ(tracer_.Start(), S_OK);
    EXPECT_TRUE(tracer_.IsEnabled());
    Close();
}

TEST_F(Tracer, ScopeBuiltBeforeTracingStartsStaysSilent)
{
    HRESULT hr = S_OK;
    {
        // Whether a scope records is settled when it is built. The Start inside its lifetime must
        // not make it active, or the file would get the end of a call whose beginning it lacks.
        CMethodTrace trace(&tracer_, "IIviDriver", "Initialize", &hr);
        ASSERT_EQ(tracer_.Start(), S_OK);
        EXPECT_FALSE(trace.IsActive());
    }
    // Read after the silent scope is gone: its end must not have upset the depth of the trace that
    // was started inside it.
    EXPECT_EQ(tracer_.GetDepth(), 1);
    Close();
    EXPECT_EQ(ReadFile(tracer_.GetTraceFilePath()).find("Initialize"), std::string::npos);
    // A null tracer is allowed and gives an inactive scope.
    CMethodTrace none(nullptr, "IIviDriver", "Close", &hr);
    EXPECT_FALSE(none.IsActive());
}

}  // namespace
