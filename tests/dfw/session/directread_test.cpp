// The session's whole-response direct reads (ReadString in its BSTR form, ReadBytes, ReadBytesInto)
// of replies of megabytes from the simulated instrument over a raw socket, in place and through
// IMessage's own reads: the device reads they take (4,096 characters each, one more for every 4 KB of the reply,
// however long it is), their statuses, and the result (every byte; in the string, each byte one
// character, as IMessage::ReadString widens them), whatever the length of the reply before.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "platform/atl/combstr.h"
#include "platform/com/bstr.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/countingmessage.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/unhurried.h"

namespace {

constexpr LONG kDeviceRead = 4096;
constexpr HRESULT kVisaCountReached = H_(0x00040006);

// A definite-length block holding every byte value, line feeds and zeros included.
std::string Block(size_t size)
{
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7 % 256);
    const std::string length = std::to_string(size);
    return "#" + std::to_string(length.size()) + length + payload;
}

struct NoPoll : IInstrErrorPoller {
    HRESULT PollInstrErrors() override { return S_OK; }
};

// Whether the session's library offers its in-place reads.
class DirectRead : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        session.offerInPlace = GetParam();
        ASSERT_EQ(session.Initialize(instrument.ResourceName(), &poller, &reporter, &enums), S_OK);
        // As the root sets up a LAN resource: a message ends with the reply, not at a line feed.
        ASSERT_EQ(session.SetAttribute(0x3FFF0038, false), S_OK);
        // A whole read is one deadline: megabytes under the sanitizers on a busy machine take
        // longer than the session's default time-out.
        ASSERT_EQ(session.SetTimeout(tdcsim::kUnhurriedMs), S_OK);
    }
    // The reply to `query` is what the next direct read takes; the device reads start afresh.
    void Ask(const std::string& query)
    {
        ASSERT_EQ(session.LowLevelWriteStringNoPoll(query + "\n", nullptr, kIoKeepTimeout), S_OK);
        session.message.reads.clear();
    }
    // The reads a whole message of `bytes` takes: each asks for 4,096; all but the last find more.
    void ExpectDeviceReads(size_t bytes, HRESULT result)
    {
        const auto& reads = session.message.reads;
        ASSERT_EQ(reads.size(), (bytes + kDeviceRead - 1) / kDeviceRead);
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].count, kDeviceRead) << "read " << i;
            EXPECT_EQ(reads[i].status, i + 1 < reads.size() ? kVisaCountReached : result) << "read " << i;
        }
    }

    tdcsim::TcpInstrument instrument;
    FakeReporter reporter;
    FakeEnumFormatter enums;
    NoPoll poller;
    CountedVisaComSession session;
};

// Each whole read, its result as the characters it came as (a byte array's bytes one to one).
struct WholeRead {
    const char* name;
    HRESULT (*read)(CVisaComSession& session, std::u16string& characters);
};

const WholeRead kWholeReads[] = {
    {"ReadString",
     [](CVisaComSession& session, std::u16string& characters) {
         CComBSTR text;
         const HRESULT hr = session.ReadString(&text);
         characters = BstrView(text);
         return hr;
     }},
    {"ReadBytes",
     [](CVisaComSession& session, std::u16string& characters) {
         SAFEARRAY* array = nullptr;
         const HRESULT hr = session.ReadBytes(&array);
         LONG lower = -1, upper = -1;
         if (array != nullptr && SafeArrayGetLBound(array, 1, &lower) == S_OK && lower == 0 &&
             SafeArrayGetUBound(array, 1, &upper) == S_OK)
             characters = OleFromNarrow(std::string_view(static_cast<const char*>(array->pvData), upper + 1u));
         SafeArrayDestroy(array);
         return hr;
     }},
    // viRead's: into the caller's buffer, here one with room for the longest reply.
    {"ReadBytesInto",
     [](CVisaComSession& session, std::u16string& characters) {
         static std::string buffer(5 << 20, '\0');
         CDirectBytes target(static_cast<LONG>(buffer.size()), reinterpret_cast<BYTE*>(buffer.data()));
         const HRESULT hr = session.ReadBytesInto(target);
         characters = OleFromNarrow(std::string_view(buffer.data(), target.Copied()));
         return hr;
     }},
};

TEST_P(DirectRead, AReplyOfMegabytesTakesAReadPer4KBAndComesWhole)
{
    for (const WholeRead& whole : kWholeReads) {
        for (size_t megabytes : {1, 4}) {
            SCOPED_TRACE(std::string(whole.name) + ", " + std::to_string(megabytes) + " MB");
            const std::string reply = Block(megabytes << 20);
            instrument.Logic().ScriptReply("DATA?", reply);
            // Direct reads keep the terminator.
            const std::string message = reply + "\n";
            Ask("DATA?");
            std::u16string characters;
            const HRESULT hr = whole.read(session, characters);
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            ExpectDeviceReads(message.size(), hr);
            ASSERT_EQ(characters.size(), message.size());
            EXPECT_TRUE(characters == OleFromNarrow(message));
        }
    }
}

// A read's result is sized by what comes, whatever came before: replies as long as the last, just
// shorter or longer, a long one after a short one and the reverse, and one a byte longer each time,
// around the device reads' 4,096 and far past them, come whole, in results of exactly their length.
TEST_P(DirectRead, RepliesAsLongAsShorterOrLongerThanTheLastComeWhole)
{
    // Message lengths in turn, the terminator included.
    const size_t kMessages[] = {4095,   4096,   4097,   4097,    4096, 12289,   100000,  100000, 99999,
                                100001, 300000, 2,      2,       1,    1048577, 3,       1048576, 1048577,
                                1048578, 1048579, 65536, 65537, 65538, 10};
    for (const WholeRead& whole : kWholeReads) {
        for (size_t step = 0; step < std::size(kMessages); ++step) {
            const size_t length = kMessages[step];
            SCOPED_TRACE(std::string(whole.name) + ", " + std::to_string(length) + " bytes");
            // A letter of its own, so that a byte of the reply before cannot pass for one of this.
            const std::string reply(length - 1, static_cast<char>('a' + step % 26));
            instrument.Logic().ScriptReply("DATA?", reply);
            Ask("DATA?");
            std::u16string characters;
            const HRESULT hr = whole.read(session, characters);
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            ExpectDeviceReads(length, hr);
            EXPECT_TRUE(characters == OleFromNarrow(reply + "\n"));
        }
    }
}

// A device that answers two queries at once sends the second reply right behind the first: each
// whole read ends at its own reply's end, however much of the next came with it, and the next read
// takes the next reply.
TEST_P(DirectRead, AReplyWithTheNextBehindItEndsAtItsOwnEnd)
{
    for (const WholeRead& whole : kWholeReads) {
        for (size_t length : {100, 300000, 2100000}) {
            SCOPED_TRACE(std::string(whole.name) + ", " + std::to_string(length) + " bytes");
            const std::string reply = Block(length);
            instrument.Logic().ScriptReply("DATA?", reply);
            instrument.QueueFault({tdcsim::Fault::Kind::Append, 0, 0, "+1.5\n"});
            Ask("DATA?");
            std::u16string characters;
            EXPECT_TRUE(SUCCEEDED(whole.read(session, characters)));
            EXPECT_TRUE(characters == OleFromNarrow(reply + "\n"));
            EXPECT_TRUE(SUCCEEDED(whole.read(session, characters)));
            EXPECT_TRUE(characters == u"+1.5\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, DirectRead, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InPlace" : "ThroughIMessage";
                         });

}  // namespace
