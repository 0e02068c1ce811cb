#include "dfw/session/dfwidentityrealign.h"

#include <algorithm>

void CIdentityRealign::SetIdentity(std::string_view line)
{
    line = WithoutCr(line);
    if (!line.empty()) m_identity.assign(line);
}

void CIdentityRealign::LoseStep()
{
    if (!m_bInStep) return;
    m_bInStep = false;
    // Whatever came before belongs to the exchanges before the failure.
    m_bIdentitySinceProbe = false;
    m_tail.clear();
}

void CIdentityRealign::IdentityQueryFailed()
{
    LoseStep();
    ++m_owed;
}

void CIdentityRealign::NothingOwed()
{
    m_bInStep = true;
    m_owed = 0;
    m_tail.clear();
}

void CIdentityRealign::IdentityLineDropped()
{
    if (m_owed > 0) --m_owed;
}

void CIdentityRealign::CommandSent()
{
    m_bCommandOut = true;
    m_probesSinceCommand = 0;
}

void CIdentityRealign::ProbeSent()
{
    ++m_owed;
    ++m_probesSinceCommand;
    m_bIdentitySinceProbe = false;
    // The probe begins with the write terminator: a line the instrument was still sending is no
    // part of what answers it, but bytes already on the way are; the tail keeps reading them.
}

void CIdentityRealign::Feed(std::string_view bytes, TimePoint now)
{
    if (bytes.empty()) return;
    m_lastArrival = now;
    const size_t kept = m_identity.size() + 1;
    while (!bytes.empty()) {
        const size_t end = bytes.find(m_terminator);
        const std::string_view part = bytes.substr(0, end);
        // Only the tail of a line can hold the identity it ends with.
        if (part.size() >= kept) {
            m_tail.assign(part.substr(part.size() - kept));
        } else {
            m_tail.append(part);
            if (m_tail.size() > kept) m_tail.erase(0, m_tail.size() - kept);
        }
        if (end == std::string_view::npos) return;
        // An identity none is owed for answers nothing of the session's (one sent unasked).
        if (EndsWithIdentity(m_tail)) {
            if (m_owed > 0) {
                --m_owed;
                m_bIdentitySinceProbe = true;
            }
        } else if (m_bCommandOut && !IsProbeEcho(m_tail)) {
            // The answer (or echo) of the last command, or of what came after it: identities
            // given up before it are behind the line; only the probes since are still owed.
            m_owed = std::min(m_owed, m_probesSinceCommand);
            m_bCommandOut = false;
        }
        m_tail.clear();
        bytes.remove_prefix(end + 1);
    }
}

bool CIdentityRealign::ComesBack(TimePoint now, Duration quiet)
{
    if (m_bInStep) return true;
    if (m_owed > 0 && (!m_bIdentitySinceProbe || now < QuietEnds(quiet))) return false;
    if (m_owed > 0 || m_bIdentitySinceProbe) {
        m_bInStep = true;
        m_tail.clear();
        return true;
    }
    return false;
}

CIdentityRealign::TimePoint CIdentityRealign::QuietEnds(Duration quiet) const
{
    if (!m_bIdentitySinceProbe) return TimePoint::max();
    return m_lastArrival + quiet;
}

bool CIdentityRealign::IsProbeEcho(std::string_view line)
{
    // (An echoing instrument's echo of a probe given up, or its empty first message.)
    line = WithoutCr(line);
    return line.empty() || line == "*IDN?";
}

bool CIdentityRealign::EndsWithIdentity(std::string_view line) const
{
    line = WithoutCr(line);
    return !m_identity.empty() && line.size() >= m_identity.size() &&
           line.substr(line.size() - m_identity.size()) == m_identity;
}

std::string_view CIdentityRealign::WithoutCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}
