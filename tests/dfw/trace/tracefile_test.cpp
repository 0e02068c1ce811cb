/*
 * Checks how a trace file gets its name, how it is created without touching anything already
 * there, and when buffered text reaches the disk. The naming rules are a pure function of trace
 * name, time and current directory, while the other tests work in a temporary folder that is
 * emptied before and after each one. A taken name leads to numbered suffixes, counted up until a
 * free one is found.
 */
#include "dfw/trace/dfwtracefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TraceFilePath, NamingRules)
{
    // The single-digit month, minute and second show the zero padding: 1, 5 and 9 become 01, 05
    // and 09.
    const TraceFileTime t{2024, 1, 31, 13, 5, 9};
    // Only a dot in the last path component counts as an extension, so "v1.2/run" still gets
    // ".xml".
    struct Case {
        const char* name;
        const char* traceName;
        const char* cwd;
        const char* expected;
    } cases[] = {
        {"default", "", "/work", "/work/TavrolenDC_2024-01-31_13-05-09.xml"},
        {"default, cwd with slash", "", "/", "/TavrolenDC_2024-01-31_13-05-09.xml"},
        {"bare name", "mytrace", "/work", "/work/mytrace.xml"},
        {"upper-case extension kept", "mytrace.XML", "/work", "/work/mytrace.XML"},
        {"other extension kept", "mytrace.txt", "/work", "/work/mytrace.txt"},
        {"relative path", "sub/run", "/work", "/work/sub/run.xml"},
        {"dot in folder only", "v1.2/run", "/work", "/work/v1.2/run.xml"},
        {"absolute path unchanged", "/var/tmp/run.xml", "/work", "/var/tmp/run.xml"},
        {"absolute path gets extension", "/var/tmp/run", "/work", "/var/tmp/run.xml"},
        {"no current directory", "run", "", "run.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeTraceFilePath(c.traceName, "TavrolenDC", t, c.cwd), c.expected);
    }
}

class TraceFileDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tdc_tracefile_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(TraceFileDir, NewFileIsPrivateAndExistingNamesGetSuffixes)
{
    std::string path = Path("t.xml");
    {
        std::ofstream(path) << "someone else's";
    }
    // The link's target does not exist, yet the link itself must count as a taken name. With t.xml
    // and t_1.xml in use, the file becomes t_2.xml.
    fs::create_symlink(Path("victim"), Path("t_1.xml"));

    CTraceFile file;
    ASSERT_EQ(file.Create(path), S_OK);
    EXPECT_EQ(file.Path(), Path("t_2.xml"));
    file.Append("<a/>");
    ASSERT_EQ(file.Close(), S_OK);

    EXPECT_EQ(ReadAll(path), "someone else's");
    EXPECT_FALSE(fs::exists(Path("victim")));  // the link was not followed
    EXPECT_EQ(ReadAll(Path("t_2.xml")), "<a/>");
    struct stat st;
    ASSERT_EQ(stat(Path("t_2.xml").c_str(), &st), 0);
    // The mask drops the file type bits; what remains is read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CTraceFile second;
    ASSERT_EQ(second.Create(path), S_OK);
    EXPECT_EQ(second.Path(), Path("t_3.xml"));
}

TEST_F(TraceFileDir, SuffixGoesBeforeTheExtension)
{
    CTraceFile a, b, c;
    ASSERT_EQ(a.Create(Path("noext")), S_OK);
    ASSERT_EQ(b.Create(Path("noext")), S_OK);
    EXPECT_EQ(b.Path(), Path("noext_1"));
    // A folder occupies a name just as a file does.
    fs::create_directories(dir_ / "d.v");
    ASSERT_EQ(c.Create(Path("d.v")), S_OK);
    EXPECT_EQ(c.Path(), Path("d_1.v"));
}

TEST_F(TraceFileDir, BufferedTextReachesDiskOnCommitAndSize)
{
    CTraceFile file;
    ASSERT_EQ(file.Create(Path("b.xml")), S_OK);
    file.Append("12345");
    // The five characters are still in the buffer, so the file on disk is empty, but Size below
    // has to count them.
    EXPECT_EQ(fs::file_size(Path("b.xml")), 0u);
    uint64_t size = 0;
    ASSERT_EQ(file.Size(size), S_OK);
    EXPECT_EQ(size, 5u);
    file.Append("678");
    ASSERT_EQ(file.Flush(), S_OK);
    EXPECT_EQ(ReadAll(Path("b.xml")), "12345678");
}

TEST_F(TraceFileDir, CreationFailuresAreFileSystemErrors)
{
    CTraceFile file;
    EXPECT_EQ(file.Create(Path("missing/dir/t.xml")), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());
    // After a failed Create there is no file to commit, and that is reported as an error.
    EXPECT_EQ(file.Commit(), E_UNEXPECTED);
}

}  // namespace
