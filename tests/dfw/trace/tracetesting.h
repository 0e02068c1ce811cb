#pragma once
// A trace test's world: a private temporary directory as the current directory, the registry
// in it with an IVI root whose driver folder holds the shipped trace.xslt, local time in UTC and
// a fake clock. Trace files are checked with xmllint and rendered through trace.xslt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dfw/shared/dfwivifolders.h"
#include "platform/win32/clocktesting.h"
#include "platform/win32/registry.h"
#include "tests/platform/registrytestdir.h"

namespace tracetesting {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline fs::path SourceRoot()
{
    const char* data = std::getenv("TDC_TEST_DATA");
    if (!data) return fs::path(TDC_SOURCE_DIR);
    return fs::path(data).lexically_normal().parent_path().parent_path();
}

inline fs::path ShippedStylesheet() { return SourceRoot() / "tavrolendcdriver" / "resources" / "trace.xslt"; }

// Runs a shell command; its exit status.
inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The file is well-formed XML and renders to HTML through the shipped stylesheet.
inline void ExpectValidTrace(const fs::path& trace)
{
    SCOPED_TRACE(trace.string());
    EXPECT_EQ(Run("xmllint --noout " + Quote(trace)), 0);
    fs::path html = trace;
    html += ".html";
    EXPECT_EQ(Run("xsltproc --nonet -o " + Quote(html) + " " + Quote(ShippedStylesheet()) + " " + Quote(trace)), 0);
    std::string page = ReadFile(html);
    EXPECT_NE(page.find("<table>"), std::string::npos);
    EXPECT_EQ(Run("xmllint --html --noout " + Quote(html) + " 2>/dev/null"), 0);
}

// The outermost traced calls of a trace file, as "Interface.member", in order.
inline std::vector<std::string> OutermostCalls(const std::string& text)
{
    std::vector<std::string> calls;
    const std::regex tag(R"re(<Method Name="([^"]*)" Interface="([^"]*)"|</Method>)re");
    int depth = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string match = it->str();
        if (match == "</Method>") {
            --depth;
        } else if ((*it)[1].matched) {
            if (depth == 0) calls.push_back((*it)[2].str() + "." + (*it)[1].str());
            ++depth;
        }
    }
    return calls;
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tdc_trace_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        oldCwd_ = fs::current_path();
        fs::current_path(dir_ / "work");
        setenv("TZ", "UTC", 1);
        tzset();
        iviRoot_ = dir_ / "ivi";
        fs::create_directories(iviRoot_ / "Components");
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", iviRoot_.string()),
                  ERROR_SUCCESS);
        driverFolder_ = GetDriverComponentsFolder();
        fs::create_directories(driverFolder_);
        fs::copy_file(ShippedStylesheet(), driverFolder_ / "trace.xslt");
    }
    void TearDown() override
    {
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }
    // 31 January 2024, 13:05:09.250 UTC.
    void SetWallClock() { clock_.clock().SetWallNanoseconds(1706706309250000000LL); }
    // The driver's tracer switched on, at that wall clock.
    template <class Tracer>
    void EnableTrace(Tracer& tracer)
    {
        SetWallClock();
        tracer.SetDriverIdentifier("TavrolenDC");
        tracer.SetTraceEnabled(true);
    }
    void Advance(double seconds) { clock_.clock().Advance(static_cast<int64_t>(seconds * 1e9)); }

    // The file's text with what differs between runs (thread ids, the temporary folder) fixed.
    std::string Normalised(const fs::path& path) const
    {
        std::string text = ReadFile(path);
        text = std::regex_replace(text, std::regex("Thread=\"[0-9]+\""), "Thread=\"1\"");
        std::string root = "file://" + dir_.string();
        for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "file:///TMP");
        return text;
    }
    // Compares with tests/data/trace/<name>; TDC_UPDATE_GOLDEN=1 rewrites the golden file.
    void ExpectGolden(const fs::path& trace, const std::string& name) const
    {
        fs::path golden = SourceRoot() / "tests" / "data" / "trace" / name;
        std::string actual = Normalised(trace);
        if (const char* update = std::getenv("TDC_UPDATE_GOLDEN"); update && std::string(update) == "1") {
            fs::create_directories(golden.parent_path());
            WriteFile(golden, actual);
        }
        EXPECT_EQ(actual, ReadFile(golden)) << "golden file " << golden;
        ExpectValidTrace(trace);
    }

    TempRegistryDir registry_;
    ScopedFakeClock clock_;
    fs::path dir_;
    fs::path oldCwd_;
    fs::path iviRoot_;
    fs::path driverFolder_;
};

}  // namespace tracetesting
