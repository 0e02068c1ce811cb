/*
 * Changes how replies reach the wire by using up a queue of faults, one per reply. Queue appends a
 * fault; Deliver takes the oldest, sends what that fault leaves of the reply and returns whether
 * the connection stays open. With no fault waiting, the reply goes out whole.
 */
#include "tests/instrument/faultscript.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace tdcsim {

namespace {

void Pause(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void FaultScript::Queue(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

bool FaultScript::Deliver(std::string reply, const Send& send)
{
    // The fault is taken out under the lock but applied after it is released, so a long Pause or a
    // slow send does not hold up Queue.
    std::optional<Fault> fault;
    {
        std::lock_guard lock(m_mutex);
        if (!m_faults.empty()) {
            fault = std::move(m_faults.front());
            m_faults.pop_front();
        }
    }
    if (!fault) {
        send(reply.data(), reply.size());
        return true;
    }
    switch (fault->kind) {
    case Fault::Kind::Silence:
        return true;
    case Fault::Kind::Delay:
        Pause(fault->delayMs);
        send(reply.data(), reply.size());
        return true;
    case Fault::Kind::Split: {
        size_t parts = std::max<size_t>(1, fault->parts);
        // Rounds up, so at most `parts` segments go out: 10 bytes in 3 parts give 4, 4 and 2.
        size_t step = std::max<size_t>(1, (reply.size() + parts - 1) / parts);
        for (size_t off = 0; off < reply.size(); off += step) {
            if (off > 0) Pause(fault->delayMs);
            send(reply.data() + off, std::min(step, reply.size() - off));
        }
        return true;
    }
    case Fault::Kind::Replace:
        send(fault->bytes.data(), fault->bytes.size());
        return true;
    case Fault::Kind::CloseEarly:
        return false;
    case Fault::Kind::CloseMidReply:
        send(reply.data(), reply.size() / 2);
        return false;
    case Fault::Kind::Append:
        reply += fault->bytes;
        send(reply.data(), reply.size());
        return true;
    }
    return true;
}

}  // namespace tdcsim
