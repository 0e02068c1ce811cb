// IEEE 488.2 definite-length blocks over the session: the bytes written in either byte order, the
// header reader's refusals, and how much of a response the reads take.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

using Events = std::vector<std::string>;
using Bytes = std::string;

// Compared whole, so a refused header has to raise both the general sentence and the detail after
// the CR LF.
const char kHeaderNotFound[] = "TavrolenDC: Unexpected response from the instrument.\r\nBinary block header not found.";

// GoogleTest builds a new fixture object for each test, so byte order, queued responses, raised
// errors and poll counts never carry over from one test to another. Inside a test they do, which
// is why the table-driven tests below reset what they compare.
class BlockTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a session that did not start.
    void SetUp() override { ASSERT_EQ(s.Start(), S_OK); }
    // Copies the descriptions in the order they were raised, so one comparison checks the texts,
    // their number and their order.
    Events Raised() const
    {
        Events raised;
        for (const auto& r : s.reporter.raised) raised.push_back(r.description);
        return raised;
    }
    // The next response read whole: what a read left of its own response shows up here.
    std::string Next()
    {
        std::string text;
        // The -2 passed as the time-out here and throughout makes the call use the session's own
        // time-out.
        EXPECT_EQ(s.ReadStringNoPoll(text, -2), S_OK);
        return text;
    }
    ScriptedSession s;
};

// ------------------------------------------------------------------ writes

TEST_F(BlockTest, WritesSendTheHeaderAndTheDataInTheInstrumentsByteOrder)
{
    // 258 is 0x0102: its two bytes are both non-zero and differ, so it goes out as 1, 2 in
    // big-endian order and as 2, 1 in little-endian order.
    const SHORT shorts[] = {1, 2, 258};
    s.SetInstrumentBigEndian(true);
    EXPECT_EQ(s.WriteBinaryBlockNoPoll(shorts, 3, true, -2), S_OK);
    s.SetInstrumentBigEndian(false);
    EXPECT_EQ(s.WriteBinaryBlockNoPoll(shorts, 3, true, -2), S_OK);
    // The explicit length keeps the zero bytes in the expected text: 3 for "#16", 6 of data and 5
    // for "\n|END" make 14. "|END" is the recording's mark for the end of a message, not data sent
    // to the device.
    EXPECT_EQ(s.Sent(), (Events{Bytes("#16\0\1\0\2\1\2\n|END", 14), Bytes("#16\1\0\2\0\2\1\n|END", 14)}));
}

TEST_F(BlockTest, BytesAreSentUnchangedInEitherOrder)
{
    std::vector<BYTE> data(1000);
    // The multiples of 7 wrap at 256 and run through all byte values within the 1000 bytes, so the
    // newline also occurs inside the data and has to pass as data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
    const Bytes expected = "#41000" + Bytes(data.begin(), data.end()) + "\n|END";
    for (bool big : {true, false}) {
        s.SetInstrumentBigEndian(big);
        EXPECT_EQ(s.WriteBinaryBlockNoPoll(data.data(), 1000, true, -2), S_OK);
    }
    EXPECT_EQ(s.Sent(), (Events{expected, expected}));
}

TEST_F(BlockTest, AnEmptyBlockEndsItsCommandInEitherOrder)
{
    // C++ has no zero-length arrays, so a single unused element supplies a valid pointer for the
    // count of 0.
    const double none[1] = {};
    for (bool big : {true, false}) {
        s.SetInstrumentBigEndian(big);
        EXPECT_EQ(s.WriteBinaryBlock(std::string("DATA "), none, 0, true, -2), S_OK);
    }
    // "#10" is a complete header: one digit follows, and it says 0 bytes. The terminator comes
    // right after it.
    EXPECT_EQ(s.Sent(), (Events{"DATA #10\n|END", "DATA #10\n|END"}));
    EXPECT_EQ(s.poller.polls, 2);
}

TEST_F(BlockTest, CommandFormSendsOneMessageAndPollsOnlyWhenFlushed)
{
    const double values[] = {1.0, -2.0};
    s.SetInstrumentBigEndian(false);
    EXPECT_EQ(s.WriteBinaryBlock(std::string("TRAC "), values, 2, false, -2), S_OK);
    // Without the flush flag the command and the block wait in the write buffer; the FlushWrite
    // below sends them as one message.
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_EQ(s.poller.polls, 0);
    EXPECT_EQ(s.FlushWrite(true, -2), S_OK);
    // The expected bytes are taken from the host's memory as they lie, so the comparison relies on
    // a little-endian host, matching the order set above.
    Bytes data(reinterpret_cast<const char*>(values), 16);
    EXPECT_EQ(s.Sent(), Events{"TRAC #216" + data + "\n|END"});
}

TEST_F(BlockTest, CountsThatCannotBeWrittenAreRefused)
{
    // The refusal texts take the method name from this setting, so they say 'WriteBlock' whatever
    // session method is called.
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "WriteBlock");
    // One element is enough because both counts must be refused before any data is read. The limit
    // comes from the header: its single length digit allows nine count digits at most, and
    // 125,000,000 * 8 is 1,000,000,000.
    const double values[1] = {};
    EXPECT_EQ(s.WriteBinaryBlockNoPoll(values, -1, true, -2), FakeReporter::kInvalidValue);
    // 125,000,000 doubles would need a ten-digit byte count.
    EXPECT_EQ(s.WriteBinaryBlockNoPoll(values, 125000000, true, -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(Raised(), (Events{"TavrolenDC: Invalid value '-1' for method 'WriteBlock', parameter 'lCount'.",
                                "TavrolenDC: Invalid value '125000000' for method 'WriteBlock', parameter 'lCount'."}));
    // The event list also records reads of the session's time-out, so an empty list shows that the
    // refusal came before the call turned to the device at all.
    EXPECT_TRUE(s.device.events.empty());
}

// Builds a two-element array of each type with a single byte set, so the position of that byte in
// the message shows whether each element was swapped across its full width.
TEST_F(BlockTest, SafeArrayBlocksWriteEveryNumberTypeAndRefuseOthers)
{
    s.SetInstrumentBigEndian(true);
    const VARTYPE types[] = {VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8};
    const size_t sizes[] = {1, 2, 4, 4, 8};
    for (size_t t = 0; t < 5; ++t) {
        SAFEARRAY* psa = SafeArrayCreateVector(types[t], 0, 2);
        void* data = nullptr;
        SafeArrayAccessData(psa, &data);
        std::memset(data, 0, 2 * sizes[t]);
        static_cast<BYTE*>(data)[0] = 1;  // the least significant byte of the first element
        SafeArrayUnaccessData(psa);
        EXPECT_EQ(s.WriteBinaryBlockNoPoll(psa, true, -2), S_OK);
        SafeArrayDestroy(psa);
        const std::string length = std::to_string(2 * sizes[t]);
        // The first digit is the length of the count, not the count: two bytes give "#12", while
        // two doubles give "#216".
        const Bytes header = "#" + std::to_string(length.size()) + length;
        Bytes expected = header + Bytes(2 * sizes[t], '\0') + "\n|END";
        // For VT_I4 the header "#18" is 3 long, so the set byte is expected at index 3 + 4 - 1 =
        // 6. For VT_UI1 it stays at index 3, where swapping changes nothing.
        expected[header.size() + sizes[t] - 1] = 1;  // now the last byte of the first element
        EXPECT_EQ(s.Sent().back(), expected) << types[t];
    }
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 1);
    EXPECT_EQ(s.WriteBinaryBlockNoPoll(strings, true, -2), FakeReporter::kInvalidValue);
    // SafeArrayDestroy fails on a locked array, so S_OK shows that the refused write left no lock
    // behind.
    EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
    // Still the five messages of the loop: the refused array added none.
    EXPECT_EQ(s.Sent().size(), 5u);
}

// The block is gathered with its command, so a device that takes only part of it is met when the
// message goes out: one I/O error naming the bytes sent, and no poll.
TEST_F(BlockTest, AShortWriteIsOneIoErrorAndNoPoll)
{
    s.SetInstrumentBigEndian(false);
    const LONG values[] = {1, 2};
    // The whole message is 12 bytes, 3 of header, 8 of data and the terminator, so stopping at 5
    // cuts it inside the first value.
    s.device.shortWrite = 5;
    EXPECT_EQ(s.WriteBinaryBlock(values, 2, true, -2), FakeReporter::kIoError);
    ASSERT_EQ(s.reporter.reports.size(), 1u);
    EXPECT_EQ(s.reporter.reports[0].text,
              "Flush of formatted I/O write buffer only successfully sent 5 of 12 bytes to the device.");
    EXPECT_EQ(s.poller.polls, 0);
}

// ------------------------------------------------------------------ the header

TEST_F(BlockTest, HeadersAreReadOrRefusedWithoutReadingOn)
{
    struct Case {
        Bytes response;
        // Whether the reader may skip text in front of the '#'. "xy#14abcd" is read with it and
        // refused without it.
        bool seek;
        LONG cbExpected;  // -1: refused
    };
    // The refusals cover a length digit of 0, a letter in its place, a count cut off by the
    // terminator ("#312"), a sign among the count digits, and messages that end before or without
    // a header. "#10" is valid and yields 0 bytes.
    const Case cases[] = {
        {"#15abcde\n", false, 5},
        {"#10\n", false, 0},
        {"xy#14abcd\n", true, 4},
        {"xy#14abcd\n", false, -1},
        {"#0\n", false, -1},
        {"#A\n", false, -1},
        {"#312\n", false, -1},
        {"#2-5\n", false, -1},
        {"#\n", false, -1},
        {"no block\n", true, -1},
        {"#", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // All rows share one session, so errors raised by an earlier row would otherwise show up
        // in this one's comparison.
        s.reporter.raised.clear();
        s.device.responses = {c.response, "next\n"};
        BYTE data[8] = {};
        // Starts at -1 because 0 is a valid count; a refused read must leave it as it was.
        LONG count = -1;
        const HRESULT hr = s.ReadBinaryBlockNoPoll(data, 8, &count, c.seek, true, -2);
        if (c.cbExpected < 0) {
            EXPECT_EQ(hr, FakeReportHr(MSG_UNEXPECTED_RESPONSE));
            EXPECT_EQ(Raised(), Events{kHeaderNotFound});
            EXPECT_EQ(count, -1);
            // Drops what the refused read left of its response. It has to stop at the end of that
            // response even when nothing is left, as after the lone "#", or the check of the next
            // response would fail.
            ASSERT_EQ(s.FlushRead(-2), S_OK);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(count, c.cbExpected);
        }
        // Never a read into the next response.
        EXPECT_EQ(Next(), "next");
    }
}

// ------------------------------------------------------------------ reads

TEST_F(BlockTest, TypedReadsDeliverWholeElementsAndDiscardTheRestOfTheBlock)
{
    struct Case {
        const char* name;
        Bytes response;
        // Counted in elements, not bytes: a capacity of 2 takes four bytes of the payload.
        LONG capacity;
        bool big;
        std::vector<SHORT> expected;
    };
    // The last byte, 0x0A, is the newline itself, so the fifth element arrives only if the reader
    // goes by the byte count and does not stop at the terminator.
    const Bytes ten("\1\2\3\4\5\6\7\x8\x9\xA", 10);
    // Only whole elements are delivered: three bytes make one SHORT and the third is dropped. In
    // "#15\n" the newline counts as the only payload byte, which is too little for an element, so
    // the result is empty rather than an error.
    const Case cases[] = {
        {"capacity 8, big-endian", "#210" + ten + "\n", 8, true, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A}},
        {"capacity 8, little-endian", "#210" + ten + "\n", 8, false, {0x0201, 0x0403, 0x0605, 0x0807, 0x0A09}},
        {"capacity 2", "#210" + ten + "\n", 2, true, {0x0102, 0x0304}},
        {"followed by CR LF", "#210" + ten + "\r\n", 8, true, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A}},
        {"odd byte count", "#13" + Bytes("\1\2\3", 3) + "\n", 8, true, {0x0102}},
        // Block data may hold the terminator: a payload cut short takes it as data.
        {"short payload", "#15" + Bytes("\1\2\3", 3) + "\n", 8, true, {0x0102, 0x030A}},
        {"header alone", "#15\n", 8, true, {}},
        {"zero length", "#10\n", 8, true, {}},
        {"payload holding the terminator", "#14" + Bytes("\n\n\n\n", 4) + "\n", 8, true, {0x0A0A, 0x0A0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.SetInstrumentBigEndian(c.big);
        s.device.responses = {c.response, "next\n"};
        SHORT data[8] = {};
        LONG count = -1;
        EXPECT_EQ(s.ReadBinaryBlockNoPoll(data, c.capacity, &count, false, true, -2), S_OK);
        // The count is in elements and marks the end of the delivered range; the part of the
        // buffer behind it is not compared.
        EXPECT_EQ(std::vector<SHORT>(data, data + count), c.expected);
        EXPECT_EQ(Next(), "next");
    }
}

TEST_F(BlockTest, ALongRestIsDiscardedInPiecesAndWithoutTheFlushFlagStays)
{
    // With room for 100 bytes, 2400 bytes of payload and the terminator are left to discard before
    // the next response can be read.
    const Bytes payload(2500, 'z');
    s.device.responses = {"#42500" + payload + "\n", "next\n"};
    BYTE data[100];
    LONG count = 0;
    EXPECT_EQ(s.ReadBinaryBlock(data, 100, &count, false, true, -2), S_OK);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(Next(), "next");

    s.device.responses = {"#14abcd\n"};
    // Two of the four bytes fit and nothing is flushed, so the status reports more data, and the
    // remaining payload can be read as plain text.
    EXPECT_EQ(s.ReadBinaryBlockNoPoll(data, 2, &count, false, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(Next(), "cd");
}

TEST_F(BlockTest, SafeArrayReadsSizeTheArrayByWhatArrived)
{
    struct Case {
        // Selects the element type: 0, 1, 2, 4 and 5 give VT_UI1, VT_I2, VT_I4, VT_R4 and VT_R8,
        // as the rows show.
        LONG eType;
        Bytes response;
        VARTYPE vt;
        LONG elements;
    };
    // The array is sized by whole elements received: seven bytes give one VT_I4 and three are
    // dropped. The header claiming 10 bytes gets "abc" and the newline, taken as data, hence 4
    // elements.
    const Case cases[] = {
        {0, "#15abcde\n", VT_UI1, 5},
        {1, "#14abcd\n", VT_I2, 2},
        {2, "#17abcdefg\n", VT_I4, 1},
        {4, "#18abcdefgh\n", VT_R4, 2},
        {5, "#18abcdefgh\n", VT_R8, 1},
        {2, "#10\n", VT_I4, 0},
        {0, "#9000000010abc\n", VT_UI1, 4},  // a header claiming far more than arrives
        {0, "#6200000" + Bytes(200000, 'q') + "\n", VT_UI1, 200000},
    };
    for (const Case& c : cases) {
        // Only the start of the response goes into the trace, as one row holds 200,000 bytes.
        SCOPED_TRACE(c.response.substr(0, 12));
        s.device.responses = {c.response, "next\n"};
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(s.ReadBinaryBlockNoPoll(&psa, c.eType, false, true, -2), S_OK);
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(psa, &vt);
        EXPECT_EQ(vt, c.vt);
        // An empty array has the upper bound -1, so the starting value must be another one to show
        // that the bound was really fetched.
        LONG upper = -2;
        SafeArrayGetUBound(psa, 1, &upper);
        EXPECT_EQ(upper + 1, c.elements);
        SafeArrayDestroy(psa);
        EXPECT_EQ(Next(), "next");
    }
}

TEST_F(BlockTest, BlocksWrittenAreReadBackForEveryElementType)
{
    const double reals[] = {1.5, -2.25, 1e300};
    const float singles[] = {0.5f, -8.0f};
    // -1 has the same bytes in either order; 0x12345678 is the value that exposes a missing or
    // doubled swap.
    const LONG longs[] = {-1, 0x12345678};
    const SHORT shorts[] = {-2, 0x1234};
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        s.SetInstrumentBigEndian(big);
        // The check and the read-back below use transfers[0], which has to be the message of this
        // pass.
        s.device.transfers.clear();
        ASSERT_EQ(s.WriteBinaryBlockNoPoll(reals, 3, false, -2), S_OK);
        ASSERT_EQ(s.WriteBinaryBlockNoPoll(singles, 2, false, -2), S_OK);
        ASSERT_EQ(s.WriteBinaryBlockNoPoll(longs, 2, false, -2), S_OK);
        // Only this last write flushes, so the four blocks leave together in one transfer.
        ASSERT_EQ(s.WriteBinaryBlockNoPoll(shorts, 2, true, -2), S_OK);
        ASSERT_EQ(s.device.transfers.size(), 1u);
        s.device.responses = {s.device.transfers[0].bytes};
        double r[3];
        float f[2];
        LONG l[2];
        SHORT h[2];
        LONG n = 0;
        // Each read stops right behind its own block, where the next header starts, and reports
        // more data. A flush here would throw away the blocks still to be read; only the last read
        // asks for one.
        EXPECT_EQ(s.ReadBinaryBlockNoPoll(r, 3, &n, false, false, -2), S_IO_MORE_DATA);
        EXPECT_EQ(std::vector<double>(r, r + 3), std::vector<double>(reals, reals + 3));
        EXPECT_EQ(s.ReadBinaryBlockNoPoll(f, 2, &n, false, false, -2), S_IO_MORE_DATA);
        EXPECT_EQ(std::vector<float>(f, f + 2), std::vector<float>(singles, singles + 2));
        EXPECT_EQ(s.ReadBinaryBlockNoPoll(l, 2, &n, false, false, -2), S_IO_MORE_DATA);
        EXPECT_EQ(std::vector<LONG>(l, l + 2), std::vector<LONG>(longs, longs + 2));
        EXPECT_EQ(s.ReadBinaryBlockNoPoll(h, 2, &n, false, true, -2), S_OK);
        EXPECT_EQ(std::vector<SHORT>(h, h + 2), std::vector<SHORT>(shorts, shorts + 2));
    }
}

TEST_F(BlockTest, ReadsRefuseUnknownTypesAndPollByTheirElementType)
{
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "ReadBlock");
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 1);
    // 6 is none of the element type codes that the reads above accept, so the call is refused and
    // names 'eType'.
    EXPECT_EQ(s.ReadBinaryBlockNoPoll(&psa, 6, false, true, -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(psa, nullptr);
    EXPECT_EQ(Raised(), Events{"TavrolenDC: Invalid value '6' for method 'ReadBlock', parameter 'eType'."});

    float f[1];
    LONG l[1];
    s.device.responses = {"#14abcd\n", "#14abcdXY\n"};
    // One float is read and the terminator stays unread, yet the result is S_OK: this form polls
    // even without the flush flag, and the poll's result replaces the more-data status.
    EXPECT_EQ(s.ReadBinaryBlock(f, 1, nullptr, false, false, -2), S_OK);  // the poll's result
    EXPECT_EQ(s.poller.polls, 1);
    // Drops the terminator left of the first response so that the next read starts at the second
    // header.
    EXPECT_EQ(s.FlushRead(-2), S_OK);
    // The LONG form does not poll when it is not flushed, so its own more-data status comes
    // through and the poll count stays at 1.
    EXPECT_EQ(s.ReadBinaryBlock(l, 1, nullptr, false, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(s.poller.polls, 1);
}

}  // namespace
