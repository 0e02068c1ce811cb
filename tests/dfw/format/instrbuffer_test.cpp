/*
 * Drives a CInstrBuffer between a fake device and a fake error reporter and checks what it
 * delivers, sends and reports. Each test queues responses or arms a fault in the device, calls the
 * buffer, and then compares status, bytes and the fakes' records. Reads run as scripts whose steps
 * share one buffer, so each step starts from the state the last one left; chunking of writes runs
 * as a table with a new buffer for each case. Where the size of a block matters, it is set before
 * the first transfer, since it decides how a response or command is cut.
 */
#include "dfw/format/dfwinstrbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dfw/session/fakelowlevelio.h"
#include "platform/com/errorinfo.h"

namespace {

// Expected where a read stops before the end of the response; the read that reaches the end gives
// S_OK. The checks compare exact values, so the two must not be swapped.
constexpr HRESULT MORE = S_IO_MORE_DATA;
// Compared character by character, the two spaces between the sentences included.
const char kPushBackText[] = "Can't push character back into read buffer.  Buffer has not been read from.";

// The buffer holds on to the addresses of io and reporter, so both are declared before it: they
// are built first and destroyed last.
struct Rig {
    FakeLowLevelIo io;
    FakeReporter reporter;
    CInstrBuffer buffer;
    // The terminators go in as pointer and length, often into temporary strings that are gone once
    // the Rig is built. The tests count on the buffer not reading through these pointers later.
    explicit Rig(const std::string& readTerm = "\n", const std::string& writeTerm = "\n")
        : buffer(&io, &reporter, readTerm.data(), static_cast<LONG>(readTerm.size()), writeTerm.data(),
                 static_cast<LONG>(writeTerm.size()))
    {
    }
};

// ------------------------------------------------------------------ read side as scripts

struct ReadStep {
    enum Op { Read, ReadFlush, Unget, Flush, Block } op;
    // Bytes asked for, which also sizes the receiving string. Unget and Flush ignore it and put 0.
    LONG count;
    // Compared as a C string, so an expected text cannot contain a zero byte.
    const char* bytes;  // expected bytes delivered
    HRESULT hr;
};

struct ReadScript {
    const char* name;
    const char* readTerm;
    LONG capacity;
    std::vector<std::string> responses;
    std::vector<ReadStep> steps;
    // Device reads over the whole script. This is what shows a load made ahead of need, or a long
    // read that bypasses the block, because the bytes delivered would be the same.
    int loads;  // -1: not checked
};

TEST(InstrBuffer, ReadScripts)
{
    using S = ReadStep;
    // The block size decides many results. With capacity 2, "abcd\n" loads "ab"; reading both
    // bytes loads "cd" at once, so the status can tell whether more follows. After "c" is read,
    // two push-backs reach "c" and then "b", the one byte kept from the earlier load, and a third
    // fails. A terminator is hidden only when one load holds all of it: with capacity 4, "abc\r\n"
    // arrives as "abc\r" and "\n", and both parts are delivered as data.
    const std::vector<ReadScript> scripts = {
        {"two digits one at a time; the terminator goes with the last", "\n", 4096, {"12\n", "7\n"},
         {{S::Read, 1, "1", MORE}, {S::Read, 1, "2", S_OK}, {S::Read, 1, "7", S_OK}}, 2},
        {"a response that is only the terminator", "\n", 4096, {"\n"}, {{S::Read, 5, "", S_OK}}, 1},
        // Whole blocks a read takes go straight to it, in one device read.
        {"longer than the block: straight to the reader", "\n", 4, {"abcdefghij\n"}, {{S::Read, 100, "abcdefghij", S_OK}}, 1},
        {"a block-sized read loads through the block", "\n", 4, {"abcdefghij\n"},
         {{S::Read, 4, "abcd", MORE}, {S::Read, 4, "efgh", MORE}, {S::Read, 4, "ij", S_OK}}, 3},
        {"CR LF split over two blocks is data", "\r\n", 4, {"abc\r\n"}, {{S::Read, 10, "abc\r\n", S_OK}}, 1},
        {"CR LF split over two loads is data", "\r\n", 4, {"abc\r\n"}, {{S::Read, 4, "abc\r", MORE}, {S::Read, 4, "\n", S_OK}}, 2},
        {"CR LF inside one load is hidden", "\r\n", 8, {"abc\r\n"}, {{S::Read, 10, "abc", S_OK}}, 1},
        {"count 0 on a fresh block loads nothing", "\n", 4096, {"12\n"}, {{S::Read, 0, "", S_OK}}, 0},
        {"count 0 with data left", "\n", 4096, {"12\n"}, {{S::Read, 1, "1", MORE}, {S::Read, 0, "", MORE}}, 1},
        {"a read that uses up a load mid-response loads ahead", "\n", 2, {"abcd\n"}, {{S::Read, 2, "ab", MORE}, {S::Read, 0, "", MORE}}, 2},
        {"loading ahead finds the end of the response", "\n", 2, {"ab\n"}, {{S::Read, 2, "ab", S_OK}}, 2},
        {"push-back on a fresh block fails", "\n", 4096, {"12\n"}, {{S::Unget, 0, "", FakeReporter::kOutOfMemory}}, 0},
        {"push-back gives the digit again", "\n", 4096, {"12\n"},
         {{S::Read, 1, "1", MORE}, {S::Unget, 0, "", S_OK}, {S::Read, 3, "12", S_OK}}, 1},
        {"push-back reaches the byte read before a load, no further", "\n", 2, {"abcd\n"},
         {{S::Read, 2, "ab", MORE}, {S::Read, 1, "c", MORE}, {S::Unget, 0, "", S_OK}, {S::Unget, 0, "", S_OK},
          {S::Unget, 0, "", FakeReporter::kOutOfMemory}, {S::Read, 2, "bc", MORE}}, 2},
        {"push-back after the last byte gives back the data byte", "\n", 4096, {"12\n", "9\n"},
         {{S::Read, 2, "12", S_OK}, {S::Unget, 0, "", S_OK}, {S::Read, 5, "2", S_OK}, {S::Read, 5, "9", S_OK}}, 2},
        {"FlushRead drains the rest of the response", "\n", 4, {"abcdefgh\n", "next\n"},
         {{S::Read, 2, "ab", MORE}, {S::Flush, 0, "", S_OK}, {S::Read, 10, "next", S_OK}}, 2},
        {"FlushRead after the end drains nothing", "\n", 4096, {"ab\n", "cd\n"},
         {{S::Read, 1, "a", MORE}, {S::Flush, 0, "", S_OK}, {S::Read, 10, "cd", S_OK}}, 2},
        {"a read with flush ends the response", "\n", 2, {"abcdef\n", "x\n"},
         {{S::ReadFlush, 1, "a", S_OK}, {S::Read, 5, "x", S_OK}}, 2},
        {"block payload: loaded bytes, then the rest straight from the device", "\n", 4, {"a123\n5", "z\n"},
         {{S::Read, 1, "a", MORE}, {S::Block, 5, "123\n5", S_OK}, {S::Read, 5, "z", S_OK}}, 3},
        {"block payload within the load keeps the terminator as data", "\n", 4096, {"#13ab\n"},
         {{S::Read, 3, "#13", MORE}, {S::Block, 3, "ab\n", S_OK}}, 1},
        {"block payload inside a longer response says that more follows", "\n", 4096, {"#12abcd\n"},
         {{S::Read, 3, "#12", MORE}, {S::Block, 2, "ab", MORE}, {S::Read, 5, "cd", S_OK}}, 1},
        {"block payload never reads past the end of the response", "\n", 4096, {"#15ab\r", "next\n"},
         {{S::Read, 3, "#15", MORE}, {S::Block, 5, "ab\r", S_OK}, {S::Read, 9, "next", S_OK}}, 2},
        {"block payload reads on past the termination character", "\n", 4096, {"#15ab\n", "cd\n"},
         {{S::Read, 3, "#15", MORE}, {S::Block, 5, "ab\ncd", S_OK}}, 3},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        Rig rig(s.readTerm);
        ASSERT_EQ(rig.buffer.SetBufferSize(IO_BUFFER_READ, s.capacity), S_OK);
        // Queued after the resize and before the first step, so each load of the script comes from
        // these responses in order.
        rig.io.responses.assign(s.responses.begin(), s.responses.end());
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const ReadStep& st = s.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            // One byte more than asked, so a step with count 0 still passes the address of a real
            // byte.
            std::string got(static_cast<size_t>(st.count) + 1, '\0');
            LONG actual = -1;
            HRESULT hr = S_OK;
            switch (st.op) {
            case S::Read: hr = rig.buffer.Read(got.data(), st.count, &actual, false); break;
            case S::ReadFlush: hr = rig.buffer.Read(got.data(), st.count, &actual, true); break;
            case S::Unget: hr = rig.buffer.UngetChar(); break;
            case S::Flush: hr = rig.buffer.FlushRead(); break;
            case S::Block: hr = rig.buffer.ReadBinaryBlockData(got.data(), st.count, &actual, false); break;
            }
            EXPECT_EQ(hr, st.hr);
            // Unget and Flush deliver nothing; their untouched string holds one zero byte and
            // would not equal the empty text.
            if (st.op == S::Read || st.op == S::ReadFlush || st.op == S::Block) {
                // Cuts the string to what was delivered. A count left at -1 becomes 0 here, since
                // a negative number cast to size_t would ask for a huge string.
                got.resize(static_cast<size_t>(std::max<LONG>(actual, 0)));
                EXPECT_EQ(got, st.bytes);
            }
        }
        if (s.loads >= 0) {
            EXPECT_EQ(rig.io.reads, s.loads);
        }
    }
}

TEST(InstrBuffer, PushBackFailureNamesTheReason)
{
    Rig rig;
    // The status only says out of memory; that push-back was the cause can be learned from the
    // reported text alone.
    EXPECT_EQ(rig.buffer.UngetChar(), FakeReporter::kOutOfMemory);
    ASSERT_EQ(rig.reporter.reports.size(), 1u);
    EXPECT_EQ(rig.reporter.reports[0].text, kPushBackText);
}

TEST(InstrBuffer, BlockPayloadSwitchesTheTerminationCharacterOffAndOn)
{
    Rig rig;
    rig.io.responses = {"x1\n2", "345"};
    // With two bytes a load, the first one brings "x1". Reading 'x' leaves '1' in the block, so
    // the payload has to come from both the block and the device.
    rig.buffer.SetBufferSize(IO_BUFFER_READ, 2);
    char c = 0;
    ASSERT_EQ(rig.buffer.Read(&c), MORE);
    char payload[5] = {};
    LONG actual = 0;
    // Drops the record of the first load, leaving only what the payload read does.
    rig.io.events.clear();
    // The loaded byte, then the rest of the payload straight from the device.
    EXPECT_EQ(rig.buffer.ReadBinaryBlockData(payload, 3, &actual, false), S_OK);
    EXPECT_EQ(std::string(payload, 3), "1\n2");
    EXPECT_EQ(actual, 3);
    // The order matters: with the character still enabled, the device read could stop at the '\n'
    // inside the payload, and left disabled it would change how later responses end. Only 2 bytes
    // are asked for, as '1' was already loaded.
    EXPECT_EQ(rig.io.events, (std::vector<std::string>{"termchar off", "read 2", "termchar on"}));
    EXPECT_TRUE(rig.io.termCharEnabled);
}

TEST(InstrBuffer, FailedLoadIsPassedOnAndForgotten)
{
    Rig rig;
    rig.io.responses = {"ok\n"};
    // The fault hits one read and leaves the queued response in place, so the second call can
    // still fetch "ok".
    rig.io.failNextRead = E_FAKE_IO;
    char buf[8] = {};
    LONG actual = -1;
    EXPECT_EQ(rig.buffer.Read(buf, 8, &actual, false), E_FAKE_IO);
    // The count is set even on failure: it started at -1.
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(rig.buffer.Read(buf, 8, &actual, false), S_OK);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(actual)), "ok");
}

TEST(InstrBuffer, BstrReadKeepsTheBytesAsReceived)
{
    Rig rig;
    rig.io.responses = {"h\xE9llo\n"};
    BSTR bstr = nullptr;
    ASSERT_EQ(rig.buffer.Read(&bstr, 10, false), S_OK);
    ASSERT_NE(bstr, nullptr);
    // Five bytes for five characters: the BSTR carries the raw bytes. Widened to UTF-16 the length
    // would be 10.
    EXPECT_EQ(SysStringByteLen(bstr), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bstr), 5), "h\xE9llo");
    // The string handed out belongs to the caller.
    SysFreeString(bstr);
}

TEST(InstrBuffer, NullPointersAreReportedNeverUsed)
{
    Rig rig;
    LONG actual = 0;
    // The casts pick the overload, as a bare nullptr would fit more than one.
    EXPECT_EQ(rig.buffer.Read(static_cast<char*>(nullptr), 4, &actual, false), FakeReporter::kNullPointer);
    EXPECT_EQ(rig.buffer.Read(static_cast<BSTR*>(nullptr), 4, false), FakeReporter::kNullPointer);
    EXPECT_EQ(rig.buffer.ReadBinaryBlockData(nullptr, 4, &actual, false), FakeReporter::kNullPointer);
    EXPECT_EQ(rig.buffer.Write(static_cast<const BYTE*>(nullptr), 4, &actual, true), FakeReporter::kNullPointer);
    EXPECT_EQ(rig.buffer.Write(static_cast<const char*>(nullptr), &actual, true), FakeReporter::kNullPointer);
    std::vector<std::string> params;
    for (const auto& r : rig.reporter.reports) params.push_back(r.parameter);
    // One report for each refused call, in call order, naming the parameter at fault. They are
    // collected before the size getters run, so those are checked by status only.
    EXPECT_EQ(params, (std::vector<std::string>{"pBuf", "pbstrBuf", "pBuf", "pBuf", "psz"}));
    EXPECT_EQ(rig.buffer.GetReadBufferSize(nullptr), E_POINTER);
    EXPECT_EQ(rig.buffer.GetWriteBufferSize(nullptr), E_POINTER);
    // The refused writes asked for a flush, yet not even a terminator went out.
    EXPECT_TRUE(rig.io.transfers.empty());
}

// ------------------------------------------------------------------ write side

struct WriteCase {
    const char* name;
    LONG capacity;
    std::string command;
    bool flush;
    // The transfers in order, each with its bytes and whether END went with it.
    std::vector<FakeLowLevelIo::Transfer> expected;
};

TEST(InstrBuffer, WriteChunking)
{
    const std::string k5000(5000, 'x');
    const std::string k4096(4096, 'y');
    const std::string k8192(8192, 'z');
    // A full block is sent only when more data follows, so the last chunk is still there to take
    // the terminator and END. 5000 bytes go as 4096 without END, then 904 plus "\n". Exactly 4096
    // bytes go as a single transfer of 4097, so the terminator may exceed the capacity.
    const std::vector<WriteCase> cases = {
        {"terminator and END added", 4096, "*RST", true, {{"*RST\n", true}}},
        {"a command ending in the terminator gets no second one", 4096, "*RST\n", true, {{"*RST\n", true}}},
        {"without flush nothing goes out", 4096, "VOLT 1", false, {}},
        {"5000 bytes: a full chunk without END, then the rest with terminator", 4096, k5000, true,
         {{k5000.substr(0, 4096), false}, {k5000.substr(4096) + "\n", true}}},
        {"exactly the capacity still ends the command", 4096, k4096, true, {{k4096 + "\n", true}}},
        {"exactly twice the capacity", 4096, k8192, true, {{k8192.substr(0, 4096), false}, {k8192.substr(4096) + "\n", true}}},
        {"tiny capacity", 2, "abcde", true, {{"ab", false}, {"cd", false}, {"e\n", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_EQ(rig.buffer.SetBufferSize(IO_BUFFER_WRITE, c.capacity), S_OK);
        LONG actual = -1;
        EXPECT_EQ(rig.buffer.Write(reinterpret_cast<const BYTE*>(c.command.data()), static_cast<LONG>(c.command.size()),
                                   &actual, c.flush),
                  S_OK);
        // Counts the bytes of the command, not the terminator added to it.
        EXPECT_EQ(actual, static_cast<LONG>(c.command.size()));
        ASSERT_EQ(rig.io.transfers.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(rig.io.transfers[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(rig.io.transfers[i].end, c.expected[i].end) << i;
        }
        EXPECT_TRUE(rig.io.sendEnd) << "END setting restored";
        // Whatever was sent, a closing flush finds nothing more to send.
        const size_t before = rig.io.transfers.size();
        EXPECT_EQ(rig.buffer.FlushWrite(true), S_OK);
        // A case written without flush still has its command pending, so this flush sends it as
        // one transfer; after a flushed case it must send nothing.
        EXPECT_EQ(rig.io.transfers.size(), before + (c.flush || c.command.empty() ? 0 : 1));
    }
}

TEST(InstrBuffer, ShortTransferIsReportedAndTheBlockEmptied)
{
    Rig rig;
    rig.io.shortWrite = 3;
    // "ABCD" and its terminator make the 5 bytes of the message, of which the device takes 3.
    EXPECT_EQ(rig.buffer.Write("ABCD", nullptr, true), FakeReporter::kIoError);
    ASSERT_EQ(rig.reporter.reports.size(), 1u);
    EXPECT_EQ(rig.reporter.reports[0].entry, "IoError");
    EXPECT_EQ(rig.reporter.reports[0].text,
              "Flush of formatted I/O write buffer only successfully sent 3 of 5 bytes to the device.");
    EXPECT_EQ(rig.buffer.FlushWrite(true), S_OK);
    // Still the one short transfer: the 2 bytes left over were dropped, not kept for the next
    // flush.
    EXPECT_EQ(rig.io.transfers.size(), 1u);
}

TEST(InstrBuffer, FailedTransferIsNotSentAgain)
{
    Rig rig;
    rig.io.failNextWrite = E_FAKE_IO;
    EXPECT_EQ(rig.buffer.Write("VOLT 1", nullptr, true), E_FAKE_IO);
    EXPECT_EQ(rig.buffer.Write("VOLT 2", nullptr, true), S_OK);
    // The failed command is neither repeated nor put in front of the next one, and the fake does
    // not record the failed transfer.
    ASSERT_EQ(rig.io.transfers.size(), 1u);
    EXPECT_EQ(rig.io.transfers[0].bytes, "VOLT 2\n");
}

TEST(InstrBuffer, SingleCharacterAndBstrWrites)
{
    Rig rig;
    EXPECT_EQ(rig.buffer.Write('A', false), S_OK);
    BSTR text = BstrFromNarrow("B\xFF");
    LONG actual = 0;
    EXPECT_EQ(rig.buffer.Write(text, &actual, false), S_OK);
    SysFreeString(text);
    EXPECT_EQ(actual, 2);
    // This character is itself the terminator, so the flush adds no second one. The three writes
    // leave as one transfer.
    EXPECT_EQ(rig.buffer.Write('\n', true), S_OK);
    ASSERT_EQ(rig.io.transfers.size(), 1u);
    EXPECT_EQ(rig.io.transfers[0].bytes, "AB\xFF\n");
}

TEST(InstrBuffer, SetBufferSize)
{
    Rig rig;
    LONG size = 0;
    // An unknown kind is accepted and changes nothing, while a size of 0 or less is refused for a
    // known kind.
    EXPECT_EQ(rig.buffer.SetBufferSize(3, 10), S_OK);
    EXPECT_EQ(rig.buffer.GetReadBufferSize(&size), S_OK);
    EXPECT_EQ(size, 4096);
    for (LONG bad : {0, -1}) {
        EXPECT_EQ(rig.buffer.SetBufferSize(IO_BUFFER_BOTH, bad), E_INVALIDARG);
    }
    EXPECT_EQ(rig.buffer.GetWriteBufferSize(&size), S_OK);
    EXPECT_EQ(size, 4096);

    // Kind 2: the read side is drained before the write side is flushed. (A command's first byte
    // drops what is left of the last response, so the command is begun before the read.)
    rig.io.responses = {"abcdef\n"};
    // Two bytes a load make the read of 'a' leave "b" and the rest of the response behind, which
    // gives the resize something to drain.
    ASSERT_EQ(rig.buffer.SetBufferSize(IO_BUFFER_READ, 2), S_OK);
    ASSERT_EQ(rig.buffer.Write("X", nullptr, false), S_OK);
    char c = 0;
    ASSERT_EQ(rig.buffer.Read(&c), MORE);
    rig.io.events.clear();
    EXPECT_EQ(rig.buffer.SetBufferSize(IO_BUFFER_BOTH, 16), S_OK);
    // The 2 bytes written are the pending "X" and its terminator.
    EXPECT_EQ(rig.io.events, (std::vector<std::string>{"drain 1000", "write 2"}));
    EXPECT_EQ(rig.buffer.GetReadBufferSize(&size), S_OK);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(rig.buffer.GetWriteBufferSize(&size), S_OK);
    EXPECT_EQ(size, 16);
}

TEST(InstrBuffer, NewWriteTerminatorKeepsPendingData)
{
    Rig rig;
    ASSERT_EQ(rig.buffer.Write("VOLT", nullptr, false), S_OK);
    // The terminator is added at the flush, not at the write, so text already waiting goes out
    // with the new one.
    ASSERT_EQ(rig.buffer.SetWriteTerminator("\r\n", 2), S_OK);
    ASSERT_EQ(rig.buffer.FlushWrite(true), S_OK);
    ASSERT_EQ(rig.io.transfers.size(), 1u);
    EXPECT_EQ(rig.io.transfers[0].bytes, "VOLT\r\n");
    EXPECT_EQ(rig.buffer.SetReadTerminator(nullptr, 1), E_INVALIDARG);
    EXPECT_TRUE(rig.buffer.GetBigEndian());
}

}  // namespace

namespace {

// The buffer reports through the driver's reporter: message text, inserts and extra line.
TEST(InstrBuffer, ReportsThroughTheDriversReporter)
{
    SetErrorInfo(0, nullptr);  // no I/O library description to insert
    FakeReporter reporter;
    reporter.SetRunningMethod("ITavrolenDCSystem", "ReadBytes");
    FakeLowLevelIo io;
    CInstrBuffer buffer(&io, &reporter, "\n", 1, "\n", 1);
    EXPECT_EQ(buffer.Read(static_cast<char*>(nullptr), 1, nullptr, false), FakeReporter::kNullPointer);
    // Zero is a real setting here: the device takes none of the 2 bytes, "X" and the terminator.
    io.shortWrite = 0;
    EXPECT_EQ(buffer.Write("X", nullptr, true), FakeReporter::kIoError);
    ASSERT_EQ(reporter.raised.size(), 2u);
    EXPECT_EQ(reporter.raised[0].number, MSG_NULL_POINTER);
    // The method name comes from SetRunningMethod, not from the buffer call that failed; the
    // buffer supplies only the parameter name.
    EXPECT_EQ(reporter.raised[0].description,
              "TavrolenDC: Null pointer passed for method 'ReadBytes', parameter 'pBuf'.");
    EXPECT_EQ(reporter.raised[1].description,
              "TavrolenDC: IO error: "
              "Flush of formatted I/O write buffer only successfully sent 0 of 2 bytes to the device.");
}

}  // namespace
