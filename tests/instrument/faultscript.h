#pragma once
// Scripted faults of the simulated instrument, shared by its transports: each queued fault
// changes how one reply reaches the wire.
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tdcsim {

struct Fault {
    enum class Kind {
        Silence,        // the reply is never sent
        Delay,          // the reply is sent after delayMs
        Split,          // the reply is sent in `parts` segments, delayMs apart (a slow drip)
        Replace,        // `bytes` are sent instead of the reply
        CloseEarly,     // the connection is closed (a serial line hangs up) instead of replying
        Append,         // `bytes` are sent right after the reply, in the same segment
        CloseMidReply,  // the first half of the reply is sent, then the connection is closed
    };
    Kind kind = Kind::Silence;
    int delayMs = 0;
    size_t parts = 2;
    std::string bytes;
};

class FaultScript {
public:
    using Send = std::function<void(const char* data, size_t size)>;
    void Queue(Fault fault);
    // Delivers one reply through `send`, applying the next queued fault. False: close the connection.
    bool Deliver(std::string reply, const Send& send);

private:
    std::mutex m_mutex;
    std::deque<Fault> m_faults;
};

}  // namespace tdcsim
