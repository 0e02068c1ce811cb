// A command that its deadline cuts off after part of it went out leaves the instrument holding the
// start of a command: no reply after it can be counted on, so the next command realigns first. On
// a serial line whose far end is the test's own bare pseudo-terminal, which reads nothing until the
// test says so: the first write fills what the line holds and times out part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "dfw/session/dfwvisacomsession.h"
#include "platform/com/errorinfo.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"

namespace {

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 100;

struct NoPoll : IInstrErrorPoller {
    HRESULT PollInstrErrors() override { return S_OK; }
};

class CutCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_far = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_far, 0);
        char name[128];
        ASSERT_TRUE(::grantpt(m_far) == 0 && ::unlockpt(m_far) == 0 && ::ptsname_r(m_far, name, sizeof name) == 0);
        ASSERT_EQ(session.Initialize(std::string("ASRL") + name + "::INSTR", &poller, &reporter, &enums), S_OK);
        ASSERT_EQ(session.SetTimeout(kTimeoutMs), S_OK);
    }
    void TearDown() override
    {
        session.Close();
        SetErrorInfo(0, nullptr);
        if (m_far >= 0) ::close(m_far);
    }
    // What the line holds for the instrument: at least one byte (the wait for it gives up after five
    // seconds), then whatever has come, without waiting for more.
    std::string ReadFarEnd() { return ReadFarEndUntil({}); }
    // What the line brings for the instrument up to and including `mark`; empty `mark`: as ReadFarEnd.
    std::string ReadFarEndUntil(std::string_view mark)
    {
        std::string got;
        char chunk[65536];
        for (;;) {
            const bool done = mark.empty() ? !got.empty() : got.find(mark) != std::string::npos;
            pollfd p{m_far, POLLIN, 0};
            if (::poll(&p, 1, done ? 0 : 5000) != 1) return got;
            const ssize_t n = ::read(m_far, chunk, sizeof chunk);
            if (n <= 0) return got;
            got.append(chunk, static_cast<size_t>(n));
            if (done && !mark.empty()) return got;
        }
    }

    NoPoll poller;
    FakeReporter reporter;
    FakeEnumFormatter enums;
    CVisaComSession session;

private:
    int m_far = -1;
};

TEST_F(CutCommand, TheNextCommandRealignsBeforeItGoesOut)
{
    // Far more than a pseudo-terminal holds, in one transfer of the session's buffer.
    const std::string command = "SYST:TEXT " + std::string(4 << 20, 'A');
    ASSERT_EQ(session.SetBufferSize(IO_BUFFER_WRITE, static_cast<LONG>(command.size() + 16)), S_OK);
    EXPECT_EQ(session.WriteString(command, true, -2), kVisaTimeout);
    // Room on the line again; what the pseudo-terminal still hands on of the cut command comes
    // later, in front of what follows.
    const std::string cut = ReadFarEnd();
    ASSERT_GT(cut.size(), 0u);
    ASSERT_LT(cut.size(), command.size());

    // The instrument answers nothing: the next command waits for the marker's answer in vain and
    // fails unsent; the line is then taken back, and the command after it goes out.
    EXPECT_EQ(session.WriteString(std::string("VOLT 5"), true, -2), kVisaTimeout);
    EXPECT_EQ(session.WriteString(std::string("VOLT 6"), true, -2), S_OK);
    std::string next = ReadFarEndUntil("VOLT 6");
    next.erase(0, next.find_first_not_of('A'));
    EXPECT_EQ(next.rfind("*OPC?;*OPC?;*OPC?", 0), 0u) << next;
    EXPECT_EQ(next.find("VOLT 5"), std::string::npos) << next;
    const size_t at = next.find("VOLT 6");
    ASSERT_NE(at, std::string::npos) << next;
    EXPECT_EQ(next.find_first_not_of("\r\n", at + 6), std::string::npos) << next;
}

}  // namespace
