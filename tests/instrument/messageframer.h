#pragma once
// Cuts the byte stream from the driver into messages, as the driver's own transports cut the
// instrument's replies: at the terminator, except inside IEEE 488.2 definite-length blocks.
#include <optional>
#include <string>

#include "platform/visa/messageframer.h"

namespace tdcsim {

class MessageFramer {
public:
    explicit MessageFramer(char terminator = '\n') : m_framer(static_cast<uint8_t>(terminator)) {}
    void Append(const char* data, size_t size) { m_pending.append(data, size); }
    // The next complete message without its terminator (and without a CR before a LF terminator).
    std::optional<std::string> Next();
    void SetTerminator(char terminator) { m_framer.SetTerminator(static_cast<uint8_t>(terminator)); }

private:
    visa::MessageFramer m_framer;
    std::string m_pending;
    size_t m_scanned = 0;  // bytes of m_pending the framer has seen
};

}  // namespace tdcsim
