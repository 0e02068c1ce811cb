#pragma once
// CIdentityRealign: whether a raw socket or serial line is in step with its instrument, and how it
// is brought back, decided by the instrument's own identity. No I/O and no clock: the exchange
// feeds it what it sends and receives, with the time as a value.
//
// Invariant. An instrument answers in order, and its identity (the line an in-step "*IDN?"
// returned) is like no other reply. Out of step, no command goes: the exchange sends a probe (its
// write terminator, which ends any command left cut, then "*IDN?") and every line is dropped. Each
// line that ends with the identity pays one of the identities owed: the probes sent and the
// "*IDN?" queries that failed. Once none is owed, everything sent before the last probe has been
// answered or never will be, and the line is back in step; so it is, too, once the line has stayed
// quiet for a whole quiet window after an identity came, as a probe lost on the way is never
// answered, or held back so long that it is given up. An identity given up is still owed: in step,
// a line that ends with the identity is never the reply to anything but "*IDN?" and is dropped,
// paying one; out of step again, the next probe's identity comes behind every one still owed, so
// none of them is taken for it. A reply that is no identity shows that every identity owed from
// before it has come or never will. The state is the identity, the step, the count owed, whether
// an identity came since the last probe, when bytes last came, and the tail of the line being
// read: nothing grows with what came before.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/visa/iodeadline.h"

class CIdentityRealign {
public:
    using TimePoint = IoClock::time_point;
    using Duration = IoClock::duration;

    // The identity that an in-step "*IDN?" returned, its line end and a CR before it not kept. An
    // empty line is no identity.
    void SetIdentity(std::string_view line);
    bool HasIdentity() const { return !m_identity.empty(); }
    const std::string& Identity() const { return m_identity; }
    // The byte that ends the instrument's lines.
    void SetTerminator(char terminator) { m_terminator = terminator; }

    bool InStep() const { return m_bInStep; }
    // An exchange failed: what the instrument still owes may come in front of the next reply.
    void LoseStep();
    // A "*IDN?" query failed before its reply had come: its identity is owed too.
    void IdentityQueryFailed();

    // Nothing of the session's is owed yet (no command went out): back in step as it is.
    void NothingOwed();
    // In step: a line that ends with the identity was dropped where a reply was expected; a reply
    // that is no identity was taken.
    void IdentityLineDropped();
    void ReplyLineTaken() { m_owed = 0; }
    // In step, identities given up may still come.
    bool IdentityMayCome() const { return m_bInStep && m_owed > 0; }
    // Out of step, with no identity since the last probe: a probe is wanted (one a call).
    bool WantsProbe() const { return !m_bInStep && !m_bIdentitySinceProbe; }
    void ProbeSent();
    // A command went out in step: a line that is no identity, coming while out of step after it,
    // answers it or what came later, so every identity owed from before it came or never will.
    void CommandSent();
    // Bytes that arrived while out of step, at `now`: every line is dropped, and each that ends
    // with the identity pays one owed.
    void Feed(std::string_view bytes, TimePoint now);
    // Back in step by `now`, with `quiet` as the quiet window: none owed, or quiet for the whole
    // window since an identity came (the rest are given up, and stay owed).
    bool ComesBack(TimePoint now, Duration quiet);
    // When the quiet window would bring the line back if nothing more comes; max() while no
    // identity came since the last probe.
    TimePoint QuietEnds(Duration quiet) const;
    uint64_t Owed() const { return m_owed; }
    // Bytes of a line came whose end has not.
    bool LineOpen() const { return !m_tail.empty(); }

    // The line (without its terminator) ends with the identity, a CR before its end not counted.
    bool EndsWithIdentity(std::string_view line) const;
    // The longest line that could be looked at to tell an identity or an echo of `command`.
    size_t LookedAt(size_t commandLength) const { return m_identity.size() + commandLength + 2; }
    // A line without a CR that ends it.
    static std::string_view WithoutCr(std::string_view line);
    static bool IsProbeEcho(std::string_view line);

private:
    std::string m_identity;
    char m_terminator = '\n';
    bool m_bInStep = true;
    uint64_t m_owed = 0;
    bool m_bIdentitySinceProbe = false;
    bool m_bCommandOut = false;
    uint64_t m_probesSinceCommand = 0;
    TimePoint m_lastArrival{};
    // The end of the line being read, as long as the identity and a CR: enough to tell whether it
    // ends with the identity.
    std::string m_tail;
};
