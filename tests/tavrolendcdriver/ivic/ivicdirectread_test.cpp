// TavrolenDC_viRead reads into the caller's buffer over a raw socket against the simulated
// instrument, and gives what the COM member's array and the copy of it gave: the whole response
// consumed, as many bytes as fit, the count of them, the same status and the same trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "dfw/ivic/dfwivicdriverconvert.h"
#include "dfw/trace/dfwtracer.h"
#include "platform/atl/comptr.h"
#include "tests/dfw/trace/tracetesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

// Fills the buffers before a read. Neighbouring bytes of a Reply differ, so two or more stray
// bytes in a row cannot all pass for this value.
constexpr ViByte kUntouched = 0xEE;
// Bytes kept after the size the driver is told, to show a write past the end of the caller's
// buffer.
constexpr size_t kGuard = 16;

// A reply of `size` bytes with its line feed: every other byte value, across read chunks.
std::string Reply(size_t size)
{
    // Needs a size of at least 1, because the last byte is the line feed added on return.
    std::string text(size - 1, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // 7 is odd, so the values run through all 256 bytes before they repeat: 3, 10, 17 and so
        // on.
        const char c = static_cast<char>(i * 7 + 3);
        // Index 1 already gives 10, a line feed, which would look like the end of the reply; 'x'
        // takes its place.
        text[i] = c == '\n' ? 'x' : c;
    }
    return text + '\n';
}

// The count of -1 marks a read that never ran: if Ask fails, the status stays 0 and the count
// check is what fails.
struct Read {
    ViStatus status = 0;
    ViInt32 count = -1;
    std::vector<ViByte> buffer;
};

// Reads the same scripted reply in two ways, through the C function and through the COM member, so
// that a test can compare the results field by field. Opening is left to the test, since the
// options differ.
class IviCDirectRead : public tracetesting::TraceTest {
protected:
    void Open(const char* options)
    {
        ASSERT_EQ(ivictesting::OpenSession(instrument.ResourceName().c_str(), options, &vi), VI_SUCCESS);
    }
    void TearDown() override
    {
        // The trace test closes the session itself and sets vi to VI_NULL, which skips the second
        // close.
        if (vi != VI_NULL) TavrolenDC_close(vi);
        tracetesting::TraceTest::TearDown();
    }
    bool Ask()
    {
        // An array of characters, not a string literal, so sizeof counts 6 bytes and no
        // terminating zero is sent.
        static const ViByte query[] = {'D', 'A', 'T', 'A', '?', '\n'};
        ViInt64 written = 0;
        return TavrolenDC_viWrite(vi, query, sizeof query, &written) == VI_SUCCESS && written == sizeof query;
    }
    Read ThroughC(ViInt32 size)
    {
        Read read;
        // The driver is told only size; the guard bytes behind it belong to the test.
        read.buffer.assign(static_cast<size_t>(size) + kGuard, kUntouched);
        if (Ask()) read.status = TavrolenDC_viRead(vi, size, read.buffer.data(), &read.count);
        return read;
    }
    // The way viRead went before: the COM member's new array, then as much of it as fits.
    Read ThroughArray(ViInt32 size)
    {
        Read read;
        read.buffer.assign(static_cast<size_t>(size) + kGuard, kUntouched);
        CComPtr<ITavrolenDCSystem> system;
        if (!Ask() || GetDriverInterface(vi, &system) != VI_SUCCESS) return read;
        COutParam<SAFEARRAY*> array;
        read.status = ConvertHResultToViStatus(vi, system->ReadBytes(&array));
        // Only a negative status is a failure, so a warning from ReadBytes still lets the copy
        // run.
        if (read.status >= 0) read.status = array.CopySafeArrayToViBuffer(size, read.buffer.data(), &read.count);
        return read;
    }
    // The next reply comes whole: the one before was consumed to its end.
    void ExpectInStep()
    {
        // Bytes left over from the reply before would come first here and spoil the identity text.
        static const ViByte query[] = {'*', 'I', 'D', 'N', '?', '\n'};
        ViInt64 written = 0;
        ASSERT_EQ(TavrolenDC_viWrite(vi, query, sizeof query, &written), VI_SUCCESS);
        ViByte identity[64] = {};
        ViInt32 count = 0;
        ASSERT_EQ(TavrolenDC_viRead(vi, sizeof identity, identity, &count), VI_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(identity), static_cast<size_t>(count)),
                  "Tavrolen Instruments,TVN40-15,SN000001,1.00\n");
    }

    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
};

TEST_F(IviCDirectRead, ARepliesBytesCountAndStatusAreTheArraysCopied)
{
    Open("");
    struct Case {
        const char* what;
        size_t reply;
        ViInt32 buffer;
    };
    const Case cases[] = {
        {"shorter than the buffer", 5000, 10000},
        {"as long as the buffer", 10000, 10000},
        {"one byte longer", 10001, 10000},
        {"longer, over many reads", 20000, 10000},
        {"one read, ending on a chunk", 4096, 8192},
        {"into no room at all", 9000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = Reply(c.reply);
        // The reply is scripted without its line feed, which the instrument adds when it sends.
        // One script serves both reads below.
        instrument.Logic().ScriptReply("DATA?", reply.substr(0, reply.size() - 1));
        const Read direct = ThroughC(c.buffer);
        const Read array = ThroughArray(c.buffer);
        EXPECT_EQ(direct.status, VI_SUCCESS) << ivictesting::LastError(vi);
        // For a reply of 10001 bytes and a buffer of 10000 this is 10000; with no room it is 0,
        // and the call still succeeds.
        const size_t fits = std::min(c.reply, static_cast<size_t>(c.buffer));
        EXPECT_EQ(direct.count, static_cast<ViInt32>(fits));
        ASSERT_EQ(direct.buffer.size(), static_cast<size_t>(c.buffer) + kGuard);
        EXPECT_EQ(std::memcmp(reply.data(), direct.buffer.data(), fits), 0);
        // Covers the unused rest of the buffer and the guard: 5000 bytes in a buffer of 10000
        // leave 5016 to check.
        EXPECT_TRUE(std::all_of(direct.buffer.begin() + static_cast<std::ptrdiff_t>(fits), direct.buffer.end(),
                                [](ViByte b) { return b == kUntouched; }));
        EXPECT_EQ(direct.status, array.status);
        EXPECT_EQ(direct.count, array.count);
        EXPECT_EQ(direct.buffer, array.buffer);
        ExpectInStep();
    }
}

TEST_F(IviCDirectRead, TheTraceShowsTheWholeResponseAsTheArrayDid)
{
    Open("DriverSetup=Trace=true, TraceArray=true, TraceArraySizeMax=6");
    // 8999 characters and the line feed make the 9000 that the trace must show below.
    instrument.Logic().ScriptReply("DATA?", std::string(8999, 'r'));
    // Taken now, because the root object can be reached only while the session is open.
    const std::string path = ivictesting::RootOf(vi)->GetTracer()->GetTraceFilePath();
    // The count is what fits in the buffer, although the response is 9000 bytes long.
    ASSERT_EQ(ThroughC(100).count, 100);
    ASSERT_EQ(ThroughArray(100).count, 100);
    TavrolenDC_close(vi);
    vi = VI_NULL;
    // Each call's ReadBytes element, without its times.
    const std::string text = tracetesting::ReadFile(path);
    std::vector<std::string> calls;
    // [\s\S] also matches line breaks, which a dot would not, and the lazy *? stops at the first
    // closing tag, so two calls do not merge into one match.
    const std::regex call("<Method Name=\"ReadBytes\"[^>]*>([\\s\\S]*?)</Method>");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        calls.push_back(std::regex_replace((*it)[1].str(), std::regex("(Time|Timestamp|Duration)=\"[^\"]*\""), ""));
    // One element from each way of reading: the direct read is traced as ReadBytes too.
    ASSERT_EQ(calls.size(), 2u) << text;
    EXPECT_EQ(calls[0], calls[1]);
    // The size is that of the whole response, not the 100 bytes the caller received.
    EXPECT_NE(calls[0].find("DimSizes=\"9000\""), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("<Element"), std::string::npos) << calls[0];
}

}  // namespace
