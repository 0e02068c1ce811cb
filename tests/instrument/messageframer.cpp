#include "tests/instrument/messageframer.h"

namespace tdcsim {

std::optional<std::string> MessageFramer::Next()
{
    size_t i = 0;
    while (i < m_pending.size()) {
        char c = m_pending[i];
        if (c == '#' && i + 1 < m_pending.size() && m_pending[i + 1] >= '1' && m_pending[i + 1] <= '9') {
            size_t digits = static_cast<size_t>(m_pending[i + 1] - '0');
            if (i + 2 + digits > m_pending.size()) return std::nullopt;  // header not complete yet
            size_t length = 0;
            bool valid = true;
            for (size_t k = 0; k < digits; ++k) {
                char d = m_pending[i + 2 + k];
                if (d < '0' || d > '9') valid = false;
                length = length * 10 + static_cast<size_t>(d - '0');
            }
            if (valid) {
                i += 2 + digits + length;
                continue;
            }
        }
        if (c == m_terminator) {
            std::string message = m_pending.substr(0, i);
            m_pending.erase(0, i + 1);
            if (m_terminator == '\n' && !message.empty() && message.back() == '\r') message.pop_back();
            return message;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace tdcsim
