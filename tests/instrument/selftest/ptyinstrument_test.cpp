// The simulated serial instrument must stop whatever its far end does with a long reply: a test
// that fails halfway leaves the reply unread, and the instrument's end of the test must not hang.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/instrument/ptyinstrument.h"

namespace {

// Opens the line as the driver would, asks for a reply far longer than the line holds, and reads
// only its first bytes.
int AskForALongReply(tdcsim::PtyInstrument& instrument)
{
    const int line = ::open(instrument.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(line, 0);
    const std::string ask = "DATA?\r";
    EXPECT_EQ(::write(line, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    pollfd in{line, POLLIN, 0};
    EXPECT_EQ(::poll(&in, 1, 60000), 1) << "no reply began";
    char first[16];
    EXPECT_GT(::read(line, first, sizeof first), 0);
    return line;
}

TEST(PtyInstrument, StopsWithALongReplyUnread)
{
    for (bool closeLineFirst : {true, false}) {
        SCOPED_TRACE(closeLineFirst ? "the driver's end closed first" : "the driver's end still open");
        auto instrument = std::make_unique<tdcsim::PtyInstrument>();
        instrument->Logic().ScriptReply("DATA?", std::string(size_t{8} << 20, 'x'));
        const int line = AskForALongReply(*instrument);
        if (closeLineFirst) ::close(line);
        // Returns: a hang here is what this guards against.
        instrument.reset();
        if (!closeLineFirst) ::close(line);
    }
}

TEST(PtyInstrument, AnswersAgainAfterTheDriverClosedOnAnUnreadReply)
{
    tdcsim::PtyInstrument instrument;
    instrument.Logic().ScriptReply("DATA?", std::string(size_t{8} << 20, 'x'));
    ::close(AskForALongReply(instrument));
    instrument.Logic().ScriptReply("DATA?", "short");
    // A fresh open of the line gets answers again, after whatever the closed one left behind.
    const int line = ::open(instrument.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    const std::string ask = "DATA?\r";
    ASSERT_EQ(::write(line, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    std::string got;
    while (got.size() < 6 || got.substr(got.size() - 6) != "short\r") {
        pollfd in{line, POLLIN, 0};
        ASSERT_EQ(::poll(&in, 1, 60000), 1) << "no answer after the reopen";
        char buffer[65536];
        const ssize_t n = ::read(line, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(line);
}

}  // namespace
