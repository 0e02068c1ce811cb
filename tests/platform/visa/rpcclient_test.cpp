#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa/ioclocktesting.h"
#include "platform/visa/rpcclient.h"
#include "platform/visa/vxi11.h"
#include "tests/instrument/loopbackserver.h"

namespace {

using visa::RpcClient;

// The far end of the connection, played by hand: reads one call and answers it with the words
// and bytes given, under the call's own transaction id.
class ScriptedServer {
public:
    explicit ScriptedServer(int fd) : m_fd(fd) {}
    ~ScriptedServer() { ::close(m_fd); }

    // Answers the next call: an accepted reply (null verifier, SUCCESS), then `results`;
    // `beforeReply` runs once the call has come.
    void Answer(const std::string& results, const std::function<void()>& beforeReply = {})
    {
        uint32_t mark = 0;
        ASSERT_TRUE(ReadExact(&mark, 4));
        std::string call(ntohl(mark) & 0x7FFFFFFFu, '\0');
        ASSERT_TRUE(ReadExact(call.data(), call.size()));
        if (beforeReply) beforeReply();
        std::string reply = call.substr(0, 4);  // the xid
        for (uint32_t word : {1u, 0u, 0u, 0u, 0u}) reply += Word(word);
        reply += results;
        const std::string record = Word(0x80000000u | static_cast<uint32_t>(reply.size())) + reply;
        ASSERT_EQ(::write(m_fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    }
    static std::string Word(uint32_t word)
    {
        word = htonl(word);
        return std::string(reinterpret_cast<const char*>(&word), 4);
    }

private:
    bool ReadExact(void* into, size_t size) { return tdcsim::ReceiveAll(m_fd, into, size); }

    int m_fd;
};

// device_read results: error 0, reason END, the data's length as claimed, then the bytes sent.
std::string ReadResults(uint32_t claimed, const std::string& bytes)
{
    return ScriptedServer::Word(0) + ScriptedServer::Word(4) + ScriptedServer::Word(claimed) + bytes;
}

TEST(RpcClient, AShortReplyAfterALongOneIsDecodedByItsOwnLength)
{
    // The client keeps its reply storage from call to call; what an earlier, longer reply left
    // there must never complete a later reply that claims more than it brought.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    RpcClient client(fds[0], DEVICE_CORE, DEVICE_CORE_VERSION);
    ScriptedServer server(fds[1]);
    const std::string longData(1000, 'x');
    std::thread far([&] {
        server.Answer(ReadResults(1000, longData));
        server.Answer(ReadResults(1000, std::string(8, 'y')));
        server.Answer(ReadResults(8, std::string(8, 'z')));
    });

    Device_ReadParms parms{};
    auto call = [&](Device_ReadResp& resp, std::string& why) {
        resp = {};
        return client.Call(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &parms,
                           reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp, 2000, why);
    };
    Device_ReadResp resp{};
    std::string why;
    EXPECT_EQ(call(resp, why), RpcClient::Outcome::Done) << why;
    EXPECT_EQ(std::string(resp.data.data_val, resp.data.data_len), longData);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));

    EXPECT_EQ(call(resp, why), RpcClient::Outcome::Refused);
    EXPECT_EQ(why, "The instrument's reply did not decode.");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));

    EXPECT_EQ(call(resp, why), RpcClient::Outcome::Done) << why;
    EXPECT_EQ(std::string(resp.data.data_val, resp.data.data_len), std::string(8, 'z'));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
    far.join();
}

// The I/O clock, ahead of the monotonic clock by what the far end says.
class ShiftedClock : public visa::IoClockSource {
public:
    IoClock::time_point Now() override { return std::chrono::steady_clock::now() + ahead.load(); }
    std::atomic<std::chrono::steady_clock::duration> ahead{};
};

TEST(RpcClient, AReplyThatComesAfterItsDeadlineIsATimeOutAndTheNextCallGetsItsOwn)
{
    // The call's time runs out once the far end has it and before the reply goes: whether the
    // client is still waiting when the reply comes, or has given up and leaves it to the next
    // call, that reply answers nothing.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    RpcClient client(fds[0], DEVICE_CORE, DEVICE_CORE_VERSION);
    ScriptedServer server(fds[1]);
    ShiftedClock clock;
    visa::ScopedIoClock useClock(clock);
    std::thread far([&] {
        server.Answer(ReadResults(4, "late"), [&] { clock.ahead = std::chrono::hours(1); });
        server.Answer(ReadResults(3, std::string("own\0", 4)));
    });

    Device_ReadParms parms{};
    Device_ReadResp resp{};
    std::string why;
    auto call = [&] {
        resp = {};
        return client.Call(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &parms,
                           reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp, 2000, why);
    };
    EXPECT_EQ(call(), RpcClient::Outcome::TimedOut);
    EXPECT_EQ(resp.data.data_val, nullptr);
    EXPECT_EQ(call(), RpcClient::Outcome::Done) << why;
    EXPECT_EQ(std::string(resp.data.data_val, resp.data.data_len), "own");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
    far.join();
}

}  // namespace
