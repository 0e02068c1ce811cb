// A command that its deadline cuts off after part of it went out leaves the instrument holding the
// start of a command: no reply after it can be counted on, so the next command realigns first. On
// a serial line whose far end is the test's own bare pseudo-terminal, which reads nothing until the
// test says so: the first write fills what the line holds and times out part-way. A direct write
// cut off so does the same, against the simulated instrument, which reads nothing while it waits
// to send a late reply: the next query's realignment comes in front of it, and it gets its own
// answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/combstr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/core/testnode.h"
#include "tests/dfw/session/taggedinstrument.h"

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

    void WriteFarEnd(std::string_view bytes)
    {
        ASSERT_EQ(::write(m_far, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_far = -1;
};

TEST_F(CutCommand, TheNextCommandRealignsBeforeItGoesOut)
{
    // The session first reads the instrument's identity, as the driver's Initialize does, with a
    // time-out no busy machine reaches.
    const std::string identity = "TAVROLEN,DC,0,1";
    ASSERT_EQ(session.SetTimeout(60000), S_OK);
    std::thread answer([&] {
        if (ReadFarEndUntil("*IDN?\n").empty()) return;
        WriteFarEnd(identity + "\n");
    });
    std::string reply;
    EXPECT_EQ(session.QueryString("*IDN?", reply, -2), S_OK);
    answer.join();
    ASSERT_EQ(session.SetTimeout(kTimeoutMs), S_OK);

    // Far more than a pseudo-terminal holds, in one transfer of the session's buffer.
    const std::string command = "SYST:TEXT " + std::string(4 << 20, 'A');
    ASSERT_EQ(session.SetBufferSize(IO_BUFFER_WRITE, static_cast<LONG>(command.size() + 16)), S_OK);
    EXPECT_EQ(session.WriteString(command, true, -2), kVisaTimeout);
    // Room on the line again; what the pseudo-terminal still hands on of the cut command comes
    // later, in front of what follows.
    const std::string cut = ReadFarEnd();
    ASSERT_GT(cut.size(), 0u);
    ASSERT_LT(cut.size(), command.size());

    // From here the far end answers each "*IDN?" on a line of its own, as the instrument does.
    std::string seen;
    std::thread instrument([&] {
        std::string line;
        for (;;) {
            const std::string got = ReadFarEnd();
            if (got.empty()) return;
            for (const char c : got) {
                seen += c;
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (line == "VOLT 5") return;
                if (line == "*IDN?") WriteFarEnd(identity + "\n");
                line.clear();
            }
        }
    });
    // The next command ends the cut one with the probe's terminator, waits for the identity and
    // goes only then, on a line of its own.
    ASSERT_EQ(session.SetTimeout(60000), S_OK);
    EXPECT_EQ(session.WriteString(std::string("VOLT 5"), true, -2), S_OK);
    instrument.join();
    const size_t cutEnd = seen.find_first_not_of('A');
    ASSERT_NE(cutEnd, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(cutEnd), "\n*IDN?\nVOLT 5\n");
}

// The direct writes: the IVI-C viWrite's and WriteBytes' array write, the text write, and the raw
// transfers of the session's own interface.
enum class DirectWrite { Bytes, Text, LowLevelBytes, LowLevelText };

// Room for the realignment, which waits for the probe's identity behind the cut bytes: the query
// still ends within its two time-outs on a busy machine.
constexpr LONG kDirectTimeoutMs = 300;

struct DirectWriteRow {
    const char* name;
    DirectWrite form;
};

const DirectWriteRow kDirectWrites[] = {
    {"WriteBytes", DirectWrite::Bytes},
    {"WriteString", DirectWrite::Text},
    {"LowLevelWrite", DirectWrite::LowLevelBytes},
    {"LowLevelWriteString", DirectWrite::LowLevelText},
};

class CutDirectWrite : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tagged.Open(instrument, kDirectTimeoutMs, CIoExchange::kDefaultMaxResponseSize), S_OK);
        ASSERT_EQ(tagged.Settle(), S_OK);
        node.session = &tagged.session;
    }
    // The row's direct write of `command`, made ready beforehand, so that the write begins at
    // once when asked (a megabyte of text takes a while to copy in a sanitized build).
    std::function<HRESULT()> DirectWriteOf(const std::string& command)
    {
        CVisaComSession& session = tagged.session;
        switch (kDirectWrites[GetParam()].form) {
        case DirectWrite::Bytes:
            bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(command.size()));
            if (bytes != nullptr) std::memcpy(bytes->pvData, command.data(), command.size());
            return [this, &session] {
                LONGLONG written = 0;
                return bytes != nullptr ? session.WriteBytes(&bytes, &written) : E_OUTOFMEMORY;
            };
        case DirectWrite::Text:
            text = CComBSTR(command);
            return [this, &session] { return session.WriteString(static_cast<BSTR>(text)); };
        case DirectWrite::LowLevelBytes:
            return [&session, &command] {
                LONG sent = 0;
                return session.LowLevelWrite(command.data(), static_cast<LONG>(command.size()), &sent, kIoKeepTimeout);
            };
        case DirectWrite::LowLevelText:
            return [&session, &command] {
                LONG sent = 0;
                return session.LowLevelWriteString(command, &sent, kIoKeepTimeout);
            };
        }
        return [] { return E_UNEXPECTED; };
    }
    void TearDown() override { SafeArrayDestroy(bytes); }

    TaggedInstrument instrument{Line::Serial};
    TaggedSession tagged;
    CTestDriverNode node;
    SAFEARRAY* bytes = nullptr;
    CComBSTR text;
};

TEST_P(CutDirectWrite, TheNextQueryRealignsFirstAndGetsItsOwnAnswer)
{
    // While the instrument waits to send the late reply it reads nothing, and a write far longer
    // than the line holds is cut off by its deadline.
    const std::string command = "SYST:TEXT " + std::string(1 << 20, 'A') + "\n";
    const std::function<HRESULT()> write = DirectWriteOf(command);
    instrument.Replies().Queue(tdcsim::ReplyFault::Late, 3 * kDirectTimeoutMs);
    ASSERT_EQ(tagged.session.WriteString(static_cast<BSTR>(CComBSTR("TAG? 1\n"))), S_OK);
    // The session opened with "*IDN?" and the settling query.
    ASSERT_EQ(instrument.Logic().AwaitReceived(3).back(), "TAG? 1");
    EXPECT_EQ(write(), kVisaTimeout);
    // The late reply is read, so that only the cut command stands between the session and the
    // instrument.
    ASSERT_TRUE(instrument.Replies().AwaitSent("1", std::chrono::seconds(5)));
    ASSERT_TRUE(tagged.AwaitInputAtDriver());
    CComBSTR late;
    ASSERT_EQ(tagged.session.ReadString(&late), S_OK);
    EXPECT_EQ(NarrowFromBstr(late), "1|0\n");

    // The driver's own query through the node's helpers.
    std::string reply;
    {
        CCommandScope scope(node, "TAG? 2", nullptr);
        EXPECT_EQ(node.QueryString(reply, 0, kIoKeepTimeout), S_OK);
    }
    EXPECT_EQ(reply, "2|0");
    // The command went out on a line of its own, after a probe that came after the cut bytes.
    const std::vector<std::string> received = instrument.Logic().Received();
    const auto query = std::find(received.begin(), received.end(), "TAG? 2");
    ASSERT_NE(query, received.end());
    const auto holds = [](std::string_view text) {
        return [text](const std::string& message) { return message.find(text) != std::string::npos; };
    };
    const auto cut = std::find_if(received.begin(), query, holds("AAAA"));
    ASSERT_NE(cut, query);
    EXPECT_NE(std::find(cut + 1, query, "*IDN?"), query);
    EXPECT_EQ(std::count_if(received.begin(), received.end(), holds("TAG? 2")), 1);
}

std::string DirectWriteName(const ::testing::TestParamInfo<size_t>& info) { return kDirectWrites[info.param].name; }

INSTANTIATE_TEST_SUITE_P(, CutDirectWrite, ::testing::Range<size_t>(0, std::size(kDirectWrites)), DirectWriteName);

}  // namespace
