// A run of in-place reads (IMessageInPlace::ReadChunksInto) against the same reads made one at a
// time (ReadInto): over every transport, whatever the reply and however it arrives, each read of the
// run ends as the lone read would, with the same bytes, and what the run did not read is read next,
// in order, with nothing lost or repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/atl/comptr.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"
#include "tests/platform/visa/visacomtesting.h"

namespace {

using tdcsim::Fault;
using namespace visatest;

constexpr LONG kChunk = 4096;
// ReadInto's status when its count came before the message's end.
constexpr HRESULT kCountReached = 0x00040006;

// A definite-length block of `size` bytes in which every tenth byte is a line feed.
std::string Block(size_t size)
{
    std::string payload(size, 'b');
    for (size_t i = 0; i < size; i += 10) payload[i] = '\n';
    const std::string digits = std::to_string(size);
    return "#" + std::to_string(digits.size()) + digits + payload;
}

// Text that shows where each byte stood, so that a byte out of place cannot pass.
std::string Counting(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

struct Read {
    HRESULT status = S_OK;
    std::string bytes;
    bool operator==(const Read&) const = default;
};

// What one side saw of a reply: its reads of kChunk, the one read of the rest of the message when
// they stopped inside it, then the reads up to the answer of a query of its own.
struct Seen {
    std::vector<Read> chunks;
    Read rest;
    std::vector<Read> next;
    bool operator==(const Seen&) const = default;
};

// Reads as "status:size", the bytes themselves compared apart.
std::string Shape(const std::vector<Read>& reads)
{
    std::string shape;
    char one[32];
    for (const Read& read : reads) {
        std::snprintf(one, sizeof one, "%s%x:%zu", shape.empty() ? "" : " ", static_cast<unsigned>(read.status),
                      read.bytes.size());
        shape += one;
    }
    return shape;
}
void PrintTo(const Seen& seen, std::ostream* os)
{
    *os << "reads [" << Shape(seen.chunks) << "] rest [" << Shape({seen.rest}) << "] next [" << Shape(seen.next)
        << "]";
}

struct Case {
    const char* name;
    std::string reply;
    Fault fault;
    LONG room;         // the run's room
    size_t stopAfter;  // reads the run makes at most
    LONG timeoutMs;
};

class ReadChunksTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const std::string kind = GetParam();
        if (kind == "socket") {
            tcp = std::make_unique<tdcsim::TcpInstrument>();
        } else if (kind == "serial") {
            pty = std::make_unique<tdcsim::PtyInstrument>("Tavrolen Instruments,PKR20-10,SN000002,1.00", '\n');
        } else {
            vxi11 = std::make_unique<tdcsim::Vxi11Instrument>();
            visa::Vxi11Transport::SetPortmapperPortForTesting(vxi11->Port());
        }
        const std::string name = tcp ? tcp->ResourceName() : pty ? pty->ResourceName() : vxi11->ResourceName();
        CComPtr<IVisaSession> session;
        ASSERT_EQ(Open(name, session), S_OK) << ErrorDescription();
        ASSERT_EQ(session->QueryInterface(IID_OF(IMessage), reinterpret_cast<void**>(&message)), S_OK);
        ASSERT_EQ(session->QueryInterface(IID_OF(IMessageInPlace), reinterpret_cast<void**>(&inPlace)), S_OK);
    }
    void TearDown() override { visa::Vxi11Transport::SetPortmapperPortForTesting(0); }
    tdcsim::InstrumentLogic& Logic() { return tcp ? tcp->Logic() : pty ? pty->Logic() : vxi11->Logic(); }
    void QueueFault(const Fault& fault)
    {
        if (tcp) tcp->QueueFault(fault);
        if (pty) pty->QueueFault(fault);
        if (vxi11) vxi11->QueueFault(fault);
    }

    // Asks for the reply and reads it as `chunks` says, then the rest, then a reply of its own.
    template <class Chunks>
    Seen Ask(const Case& c, Chunks chunks)
    {
        Seen seen;
        QueueFault(c.fault);
        EXPECT_EQ(WriteText(message, "DATA?\n"), S_OK);
        std::string room(static_cast<size_t>(c.room), '\0');
        chunks(reinterpret_cast<BYTE*>(room.data()), IoDeadline::After(IoClock::now(), c.timeoutMs), seen.chunks);
        if (!seen.chunks.empty() && seen.chunks.back().status == kCountReached)
            seen.rest = ReadOnce(8 << 20, c.timeoutMs);
        EXPECT_EQ(WriteText(message, "*ESR?\n"), S_OK);
        do {
            seen.next.push_back(ReadOnce(kChunk, 60000));
        } while (seen.next.back().bytes != "0\n" && FAILED(seen.next.back().status) == false && seen.next.size() < 3);
        return seen;
    }
    Read ReadOnce(LONG count, LONG timeoutMs)
    {
        std::string bytes(static_cast<size_t>(count), '\0');
        LONG got = 0;
        const HRESULT hr = inPlace->ReadInto(reinterpret_cast<BYTE*>(bytes.data()), count, &got,
                                             IoDeadline::After(IoClock::now(), timeoutMs));
        bytes.resize(static_cast<size_t>(got));
        return {hr, bytes};
    }

    std::unique_ptr<tdcsim::TcpInstrument> tcp;
    std::unique_ptr<tdcsim::PtyInstrument> pty;
    std::unique_ptr<tdcsim::Vxi11Instrument> vxi11;
    CComPtr<IMessage> message;
    CComPtr<IMessageInPlace> inPlace;
};

// Hears the run's reads, each as it ends, and stops it after `stopAfter` of them.
struct Recorder final : IChunkSink {
    Recorder(std::vector<Read>& into, size_t stop) : reads(into), stopAfter(stop) {}
    bool ChunkRead(HRESULT status, const BYTE* bytes, LONG count) override
    {
        reads.push_back({status, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count))});
        return reads.size() < stopAfter;
    }
    std::vector<Read>& reads;
    size_t stopAfter;
};

TEST_P(ReadChunksTest, EachReadOfARunEndsAsItWouldAloneAndTheRestIsReadNext)
{
    const std::string counting3m = Counting(3000000);
    const Case cases[] = {
        {"a long reply and a short one in one segment", Counting(10000), {Fault::Kind::Append, 0, 0, "7\n"}, 1 << 20,
         SIZE_MAX, 60000},
        {"a block holding terminators, a short reply behind it", Block(300000), {Fault::Kind::Append, 0, 0, "7\n"},
         1 << 20, SIZE_MAX, 60000},
        {"a reply of more than one receive can bring", counting3m, {Fault::Kind::Delay, 0, 0, {}}, 4 << 20, SIZE_MAX,
         60000},
        {"a reply in slow pieces", Counting(20000), {Fault::Kind::Split, 30, 4, {}}, 1 << 20, SIZE_MAX, 60000},
        {"a run stopped part-way", Counting(100000), {Fault::Kind::Delay, 0, 0, {}}, 1 << 20, 3, 60000},
        {"a room that ends inside the reply, not on a whole read", Counting(10000), {Fault::Kind::Delay, 0, 0, {}},
         2 * kChunk + 100, SIZE_MAX, 60000},
        {"a reply that never ends", "", {Fault::Kind::Replace, 0, 0, "42"}, 1 << 20, SIZE_MAX, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logic().ScriptReply("DATA?", c.reply);
        const Seen alone = Ask(c, [&](BYTE* room, const IoDeadline& deadline, std::vector<Read>& reads) {
            for (LONG at = 0; at < c.room && reads.size() < c.stopAfter;) {
                const LONG count = std::min(kChunk, c.room - at);
                LONG got = 0;
                const HRESULT hr = inPlace->ReadInto(room + at, count, &got, deadline);
                reads.push_back({hr, std::string(reinterpret_cast<const char*>(room + at), static_cast<size_t>(got))});
                at += got;
                if (hr != kCountReached) break;
            }
        });
        const Seen run = Ask(c, [&](BYTE* room, const IoDeadline& deadline, std::vector<Read>& reads) {
            Recorder recorder(reads, c.stopAfter);
            LONG got = -1;
            const HRESULT hr = inPlace->ReadChunksInto(room, c.room, kChunk, &got, deadline, &recorder);
            ASSERT_FALSE(reads.empty());
            EXPECT_EQ(hr, reads.back().status);
            LONG heard = 0;
            for (const Read& read : reads) heard += static_cast<LONG>(read.bytes.size());
            EXPECT_EQ(got, heard);
            // The run's bytes lie where its reads took them, one after the other.
            std::string inRoom(reinterpret_cast<const char*>(room), static_cast<size_t>(got));
            std::string joined;
            for (const Read& read : reads) joined += read.bytes;
            EXPECT_TRUE(inRoom == joined);
        });
        EXPECT_EQ(run, alone);
        // Nothing lost, repeated or moved: the reads, joined, are what the instrument sent.
        std::string joined;
        for (const Read& read : run.chunks) joined += read.bytes;
        joined += run.rest.bytes;
        for (const Read& read : run.next) joined += read.bytes;
        const std::string sent = c.fault.kind == Fault::Kind::Replace ? c.fault.bytes
                                 : c.fault.kind == Fault::Kind::Append ? c.reply + "\n" + c.fault.bytes
                                                                       : c.reply + "\n";
        EXPECT_TRUE(joined == sent + "0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ReadChunksTest, ::testing::Values("socket", "serial", "vxi11"));

}  // namespace
