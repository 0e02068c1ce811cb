/*
 * Carries out a VISA session's calls on the transport it holds. A transfer first passes
 * CheckReady, which turns it away when the session is closed or the resource's locks deny access,
 * then goes to the transport, and a failure leaves its words in m_why through Fail. The three
 * reads share ReadInto, which splits a large request into steps under one deadline. Locks live in
 * an object shared by the resource's sessions, and an exclusive one on a VXI-11 resource is taken
 * on the device too. Close gives up locks before the transport.
 */
#include "platform/visa/visasession.h"

#include <algorithm>

#include "platform/visa/serialtransport.h"
#include "platform/visa/sockettransport.h"
#include "platform/visa/visacom.h"
#include "platform/visa/vxi11transport.h"

namespace visa {

namespace {

// Reads larger than this go to the transport in steps.
constexpr size_t kReadStep = size_t{1} << 20;

const char* const kMaskText = "The buffer mask must name the input buffer (16), the output buffer (32) or both.";

// At least one of the two bits and no others: 16, 32 and 48 pass, while 0 and 17 are refused.
bool ValidMask(int32_t mask) { return mask != 0 && !(mask & ~(IO_IN_BUF | IO_OUT_BUF)); }

}  // namespace

Session::~Session() { Close(); }

// The cast is unchecked, so an Instr session must hold no other type of transport. After Close the
// pointer is null and so is the result.
Vxi11Transport* Session::Vxi11() const
{
    return m_kind == SessionKind::Instr ? static_cast<Vxi11Transport*>(m_transport.get()) : nullptr;
}

ViStatus Session::Fail(ViStatus status, std::string why)
{
    m_why = std::move(why);
    return status;
}

// Only a failure copies the transport's words, so after a success or completion code Why() still
// tells of an earlier failure.
ViStatus Session::TransportResult(ViStatus status)
{
    return VisaFailed(status) ? Fail(status, m_transport->LastError()) : status;
}

ViStatus Session::CheckReady()
{
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    // The look before every transfer: no reason is made ready unless a lock is held somewhere.
    if (!m_lock->AnyHeld()) return VI_SUCCESS;
    std::string why;
    ViStatus status = m_lock->CheckAccess(this, why);
    return VisaFailed(status) ? Fail(status, why) : VI_SUCCESS;
}

IoDeadline Session::TimeoutFromNow() const { return DeadlineAfterMs(m_settings.timeoutMs); }

// A full step is not the end of the request. With max at 2.5 MiB the transport is asked for 1 MiB,
// 1 MiB and 0.5 MiB, all by the same deadline, and a message that ends sooner stops the loop.
ViStatus Session::ReadInto(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline)
{
    ReadEnd end{m_settings.termChar, m_settings.termCharEnabled};
    count = 0;
    for (;;) {
        size_t got = 0;
        ViStatus status = m_transport->Read(buffer + count, std::min(max - count, kReadStep), got, deadline, end);
        // Added before the status is looked at, so that a failed read still reports the bytes that
        // arrived.
        count += got;
        if (VisaFailed(status)) return TransportResult(status);
        if (status != VI_SUCCESS_MAX_CNT || count >= max) return status;
    }
}

ViStatus Session::Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline)
{
    count = 0;
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    // Nothing was asked for, so the count is already reached and the transport is left alone.
    if (max == 0) return VI_SUCCESS_MAX_CNT;
    return ReadInto(buffer, max, count, deadline);
}

ViStatus Session::ReadChunks(uint8_t* buffer, size_t max, size_t chunk, size_t& count, const IoDeadline& deadline,
                             const ChunkTaken& more)
{
    count = 0;
    if (chunk == 0) return Fail(VI_ERROR_INV_PARAMETER, "The read count must be positive.");
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    // The run ends however the reads do, so that no byte is left where only its memory holds it.
    struct ReadAhead {
        Transport& transport;
        ~ReadAhead() { transport.EndReadAhead(); }
    } run{*m_transport};
    // Bytes may land beyond the current chunk, so the whole buffer up to max must be writable and
    // stay in place until the run ends.
    m_transport->BeginReadAhead(buffer + max);
    ViStatus status = VI_SUCCESS_MAX_CNT;
    // With max 10 and chunk 4 the reads ask for 4, 4 and 2 bytes. A max of 0 reads nothing and
    // returns VI_SUCCESS_MAX_CNT.
    while (count < max) {
        size_t got = 0;
        // Each chunk goes through CheckReady again, so a lock that denies access midway stops the
        // run.
        status = Read(buffer + count, std::min(chunk, max - count), got, deadline);
        count += got;
        // The callback stands first in the test so that it also sees the last chunk and a failed
        // one, with the bytes that came.
        if (!more(status, buffer + count - got, got) || status != VI_SUCCESS_MAX_CNT) break;
    }
    return status;
}

ViStatus Session::Read(size_t max, std::string& data, const IoDeadline& deadline)
{
    data.clear();
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    if (max == 0) return VI_SUCCESS_MAX_CNT;
    for (;;) {
        // Storage grows with what arrives, so a huge count allocates only what the reply needs.
        size_t step = std::min(max - data.size(), kReadStep);
        size_t before = data.size();
        data.resize(before + step);
        size_t count = 0;
        ViStatus status = ReadInto(reinterpret_cast<uint8_t*>(data.data() + before), step, count, deadline);
        // Cuts off the unfilled part of the step, on failure as well, so data holds just what
        // arrived.
        data.resize(before + count);
        if (status != VI_SUCCESS_MAX_CNT || data.size() >= max) return status;
    }
}

ViStatus Session::Write(std::string_view data, size_t& written, const IoDeadline& deadline)
{
    written = 0;
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    return TransportResult(m_transport->Write(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                              m_settings.sendEnd, written, deadline));
}

ViStatus Session::Clear()
{
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    return TransportResult(m_transport->Clear(m_settings.timeoutMs));
}

ViStatus Session::Clear(const IoDeadline& deadline)
{
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    return TransportResult(m_transport->ClearBy(deadline));
}

ViStatus Session::ReadStatusByte(uint16_t& stb)
{
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    return TransportResult(m_transport->ReadStatusByte(stb, m_settings.timeoutMs));
}

ViStatus Session::AssertTrigger(int32_t visaProtocol)
{
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    // Only GPIB and VXI backplanes have other trigger protocols; none of them is carried here.
    if (visaProtocol != 0)
        return Fail(VI_ERROR_INV_PROT, "Only the default trigger protocol is available on this resource.");
    return TransportResult(m_transport->AssertTrigger(m_settings.timeoutMs));
}

ViStatus Session::Lock(LockKind kind, uint32_t timeoutMs, const std::string& requestedKey, std::string& accessKey)
{
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    if (kind != LockKind::Exclusive && kind != LockKind::Shared)
        return Fail(VI_ERROR_INV_LOCK_TYPE, "The lock type must be exclusive (1) or shared (2).");
    std::string why;
    std::string key;
    // CheckReady is not asked here: Acquire itself deals with other holders, within the caller's
    // time-out.
    ViStatus status = m_lock->Acquire(this, kind, timeoutMs, requestedKey, key, why);
    if (VisaFailed(status)) return Fail(status, why);
    // An exclusive lock on a VXI-11 device also keeps out the clients of other hosts.
    if (kind == LockKind::Exclusive && Vxi11()) {
        // Only the outermost exclusive lock reaches the device; nested ones just raise the depth.
        if (m_vxi11LockDepth == 0) {
            ViStatus device = Vxi11()->Lock(timeoutMs, m_settings.timeoutMs);
            if (VisaFailed(device)) {
                // The shared lock object was taken first and must be given back, or other sessions
                // would stay shut out by a lock the caller was told it did not get.
                m_lock->Release(this, why);
                return TransportResult(device);
            }
        }
        ++m_vxi11LockDepth;
    }
    accessKey = kind == LockKind::Shared ? key : std::string();
    return status;
}

ViStatus Session::Unlock()
{
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    // Asked before Release, which may leave nothing to tell the kind by.
    bool exclusive = m_lock->HeldBy(this) == LockKind::Exclusive;
    std::string why;
    ViStatus status = m_lock->Release(this, why);
    if (VisaFailed(status)) return Fail(status, why);
    // After two exclusive locks the first Unlock brings the depth to 1 and stays local, and the
    // second brings it to 0 and unlocks the device.
    if (exclusive && Vxi11() && --m_vxi11LockDepth == 0) return TransportResult(Vxi11()->Unlock());
    return status;
}

LockKind Session::HeldLock() const { return m_lock->HeldBy(this); }

ViStatus Session::Flush(int32_t mask, bool discard)
{
    if (ViStatus s = CheckReady(); VisaFailed(s)) return s;
    if (!ValidMask(mask)) return Fail(VI_ERROR_INV_MASK, kMaskText);
    // Input is dropped whatever discard says, which concerns only the output, and it is gone even
    // if the output flush then fails.
    if (mask & IO_IN_BUF) m_transport->DiscardInput();
    return mask & IO_OUT_BUF ? TransportResult(m_transport->FlushOutput(discard)) : VI_SUCCESS;
}

ViStatus Session::SetBufferSize(int32_t mask, int32_t size)
{
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    if (!ValidMask(mask)) return Fail(VI_ERROR_INV_MASK, kMaskText);
    if (size < 0) return Fail(VI_ERROR_INV_PARAMETER, "The buffer size must not be negative.");
    // The session's buffers grow with what they hold, so any size is honoured as it stands.
    return VI_SUCCESS;
}

void Session::Close()
{
    if (!m_transport) return;
    // The lock object knows its holders by session pointer and can outlive this session, so the
    // entries must go before the session does.
    m_lock->ReleaseAll(this);
    m_transport->Close();
    m_transport.reset();
}

}  // namespace visa
