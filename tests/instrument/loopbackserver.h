#pragma once
// A TCP server on a loopback port (a free one unless a port is named) that runs a handler per connection, each on its own
// thread, until it is destroyed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tdcsim {

class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit LoopbackServer(Handler handler, uint16_t port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return m_port; }
    int ConnectionsAccepted() const { return m_accepted.load(); }
    int OpenConnections() const { return m_open.load(); }
    // A handler thread sees its connection close a little after the client does: these wait until
    // the count is reached, true when it is (false only after a minute without).
    bool AwaitOpenConnections(int count) const;
    bool AwaitConnectionsAccepted(int count) const;

private:
    void AcceptLoop();
    void Counted();
    bool Await(const std::atomic<int>& counter, int count) const;

    Handler m_handler;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    mutable std::mutex m_countMutex;
    mutable std::condition_variable m_counted;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::vector<int> m_clientFds;
    std::thread m_acceptThread;
};

void SendAll(int fd, const char* data, size_t size);
// Receives exactly `size` bytes; false when the connection ends or fails first.
bool ReceiveAll(int fd, void* into, size_t size);
// The two pieces of one message in one go, without joining them first.
void SendAll(int fd, const char* head, size_t headSize, const char* body, size_t bodySize);
// A loopback port with nobody listening on it: a connection to it is refused.
uint16_t RefusedLoopbackPort();

}  // namespace tdcsim
