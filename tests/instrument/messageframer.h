#pragma once
// Cuts a byte stream from the driver into messages at the terminator, skipping over the payload of
// IEEE 488.2 definite-length blocks, whose bytes may contain the terminator.
#include <optional>
#include <string>

namespace tdcsim {

class MessageFramer {
public:
    explicit MessageFramer(char terminator = '\n') : m_terminator(terminator) {}
    void Append(const char* data, size_t size) { m_pending.append(data, size); }
    // The next complete message without its terminator (and without a CR before a LF terminator).
    std::optional<std::string> Next();
    void SetTerminator(char terminator) { m_terminator = terminator; }

private:
    std::string m_pending;
    char m_terminator;
};

}  // namespace tdcsim
