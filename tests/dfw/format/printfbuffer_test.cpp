// The output engine over the session's byte buffer: what reaches the device and when.
#include <gtest/gtest.h>

#include <string>

#include "dfw/format/dfwinstrbuffer.h"
#include "dfw/format/dfwprintf.h"
#include "tests/dfw/session/fakelowlevelio.h"

namespace {

// Joins the output engine to a CInstrBuffer over a fake device, so that a test can read back the
// bytes of each transfer and its end flag. io and reporter stand before buffer because its
// initializer takes their addresses, and members are destroyed in reverse order, so buffer goes
// first.
struct Session {
    FakeLowLevelIo io;
    FakeReporter reporter;
    CInstrBuffer buffer{&io, &reporter, "\n", 1, "\n", 1};

    // Hands its arguments to VPrintf by the address of a va_list and does not flush: text after
    // the last line feed of the format stays in the buffer until the test calls FlushWrite.
    HRESULT Printf(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const HRESULT hr = CFormattedIo::VPrintf(&buffer, nullptr, format, &args);
        va_end(args);
        return hr;
    }
};

TEST(PrintfOnBuffer, LiteralLineFeedSendsTheCommand)
{
    Session s;
    EXPECT_EQ(s.Printf("*RST\n"), S_OK);
    ASSERT_EQ(s.io.transfers.size(), 1u);
    EXPECT_EQ(s.io.transfers[0].bytes, "*RST\n");
    EXPECT_TRUE(s.io.transfers[0].end);
    // The caller's closing flush finds the buffer empty.
    EXPECT_EQ(s.buffer.FlushWrite(true), S_OK);
    EXPECT_EQ(s.io.transfers.size(), 1u);
}

TEST(PrintfOnBuffer, LineFeedInsideAStringArgumentDoesNotSend)
{
    Session s;
    // The line feed after *CLS stands in the format and sends; the one in "x\ny" is argument data
    // and travels inside the first transfer. "VOLT 3" waits for the flush, which adds the
    // terminator.
    EXPECT_EQ(s.Printf("A %s;*CLS\nVOLT %d", "x\ny", 3), S_OK);
    ASSERT_EQ(s.io.transfers.size(), 1u);
    EXPECT_EQ(s.io.transfers[0].bytes, "A x\ny;*CLS\n");
    EXPECT_EQ(s.buffer.FlushWrite(true), S_OK);
    ASSERT_EQ(s.io.transfers.size(), 2u);
    EXPECT_EQ(s.io.transfers[1].bytes, "VOLT 3\n");
}

TEST(PrintfOnBuffer, BlocksFollowTheBuffersByteOrder)
{
    const SHORT shorts[] = {1, 2, 3, 4, 5};
    const double reals[] = {1.0};
    struct Case {
        bool bigEndian;
        const char* format;
        const void* data;
        std::string bytes;
    };
    // Five shorts are 10 bytes, so the header is "#210": two length digits, then 10. The blocks
    // follow the buffer's flag, while %2hy gives the same bytes under both settings. The explicit
    // lengths (4 + 10 = 14) keep the NUL bytes in the strings.
    const Case cases[] = {
        {true, "%5hb", shorts, std::string("#210\0\x01\0\x02\0\x03\0\x04\0\x05", 14)},
        {false, "%5hb", shorts, std::string("#210\x01\0\x02\0\x03\0\x04\0\x05\0", 14)},
        {true, "%1ZB", reals, std::string("#0\x3F\xF0\0\0\0\0\0\0\n", 11)},
        {false, "%1ZB", reals, std::string("#0\0\0\0\0\0\0\xF0\x3F\n", 11)},
        {true, "%2hy", shorts, std::string("\0\x01\0\x02", 4)},
        {false, "%2hy", shorts, std::string("\0\x01\0\x02", 4)},
    };
    for (const Case& c : cases) {
        Session s;
        s.buffer.SetBigEndian(c.bigEndian);
        EXPECT_EQ(s.Printf(c.format, c.data), S_OK);
        EXPECT_EQ(s.buffer.FlushWrite(false), S_OK);
        ASSERT_EQ(s.io.transfers.size(), 1u) << c.format;
        EXPECT_EQ(s.io.transfers[0].bytes, c.bytes) << c.format << " big-endian " << c.bigEndian;
    }
}

TEST(PrintfOnBuffer, BufferFailureEndsTheFormat)
{
    Session s;
    // The line feed after "A" triggers the write that fails, so the format ends there with the
    // device's error and "B1" is not sent later either.
    s.io.failNextWrite = E_FAKE_IO;
    EXPECT_EQ(s.Printf("A\nB%d", 1), E_FAKE_IO);
    EXPECT_TRUE(s.io.transfers.empty());
    EXPECT_EQ(s.buffer.FlushWrite(true), S_OK);
    EXPECT_TRUE(s.io.transfers.empty()) << "nothing of the failed format lingers";
}

TEST(PrintfOnBuffer, NullBufferIsRefused)
{
    va_list* none = nullptr;
    EXPECT_EQ(CFormattedIo::VPrintf(nullptr, nullptr, "x", none), E_INVALIDARG);
}

}  // namespace
