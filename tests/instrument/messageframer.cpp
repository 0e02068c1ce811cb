/*
 * Cuts each complete message off the front of the pending bytes, keeping the scan position between
 * calls so that a partial message is not scanned again.
 */
#include "tests/instrument/messageframer.h"

namespace tdcsim {

std::optional<std::string> MessageFramer::Next()
{
    m_scanned += m_framer.Scan(reinterpret_cast<const uint8_t*>(m_pending.data()) + m_scanned,
                               m_pending.size() - m_scanned);
    if (!m_framer.MessageEnded()) return std::nullopt;
    // The scanned count includes the terminator, hence the 1.
    std::string message = m_pending.substr(0, m_scanned - 1);
    m_pending.erase(0, m_scanned);
    m_scanned = 0;
    if (m_framer.Terminator() == '\n' && !message.empty() && message.back() == '\r') message.pop_back();
    return message;
}

}  // namespace tdcsim
