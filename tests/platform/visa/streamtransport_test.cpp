// Bytes a receive brought past the read that asked for them wait for the next read, however many
// they are: a receive takes all that has come, so what it leaves can be far more than the stage
// holds when nothing has read for a while.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/visa/streamtransport.h"

namespace {

using namespace visa;

// A stream whose bytes have all come: each receive takes as many of them as it has room for, as a
// socket's receive does once a reply waits whole in the kernel.
class ArrivedStream final : public StreamTransport {
public:
    explicit ArrivedStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    ViStatus Write(const uint8_t*, size_t size, bool, size_t& written, const IoDeadline&) override
    {
        written = size;
        return VI_SUCCESS;
    }
    ViStatus Clear(uint32_t) override { return VI_SUCCESS; }
    void Close() override {}
    size_t Receives() const { return m_receives; }

protected:
    ViStatus ReceiveSome(uint8_t* into, size_t room, const IoDeadline&, int, size_t& got) override
    {
        got = std::min(room, m_bytes.size() - m_at);
        if (got == 0) return VI_ERROR_TMO;
        std::memcpy(into, m_bytes.data() + m_at, got);
        m_at += got;
        ++m_receives;
        return VI_SUCCESS;
    }
    bool IsOpen() const override { return true; }
    int Descriptor() const override { return -1; }

private:
    std::string m_bytes;
    size_t m_at = 0;
    size_t m_receives = 0;
};

std::string Counting(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

struct Read {
    ViStatus status;
    std::string bytes;
};

Read ReadOnce(ArrivedStream& stream, uint8_t* into, size_t max)
{
    size_t count = 0;
    const ViStatus status = stream.Read(into, max, count, IoDeadline::Never(), ReadEnd{});
    return {status, std::string(reinterpret_cast<const char*>(into), count)};
}

TEST(StreamTransportTest, BytesReceivedPastAReadOrARunAreReadNextWhateverTheirSize)
{
    constexpr size_t kRead = 4096;
    const std::string longReply = Counting(3000000) + "\n";
    struct Case {
        const char* name;
        std::string sent;
        bool run;  // three reads of a run with room for all, stopped there; else one read
        size_t firstRead;
    };
    const Case cases[] = {
        {"a run stopped after three reads of a reply of megabytes", longReply + "7\n", true, kRead},
        {"a short reply read with room for megabytes, a long one behind it", "42\n" + longReply, false, 8 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivedStream stream(c.sent);
        std::vector<uint8_t> room(8 << 20);
        std::string joined;
        if (c.run) {
            stream.BeginReadAhead(room.data() + room.size());
            for (size_t at = 0; at < 3 * kRead; at += kRead) {
                const Read read = ReadOnce(stream, room.data() + at, kRead);
                EXPECT_EQ(read.status, VI_SUCCESS_MAX_CNT);
                joined += read.bytes;
            }
            stream.EndReadAhead();
            // The run's one receive took all that had come.
            EXPECT_EQ(stream.Receives(), 1u);
        } else {
            const Read read = ReadOnce(stream, room.data(), c.firstRead);
            EXPECT_EQ(read.status, VI_SUCCESS);
            EXPECT_EQ(read.bytes, "42\n");
            joined += read.bytes;
        }
        // The rest comes whole, message by message, with no receive of its own.
        const size_t receives = stream.Receives();
        for (int message = 0; message < 2 && joined.size() < c.sent.size(); ++message) {
            const Read read = ReadOnce(stream, room.data(), room.size());
            EXPECT_EQ(read.status, VI_SUCCESS);
            joined += read.bytes;
        }
        EXPECT_EQ(stream.Receives(), receives);
        EXPECT_TRUE(joined == c.sent);
    }
}

}  // namespace
