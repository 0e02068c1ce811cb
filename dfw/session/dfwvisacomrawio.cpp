// Raw transfers over the session's IMessage: the unpolled reads and writes under the byte buffer,
// and the whole-response direct I/O that the driver offers its clients.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwiobuffer.h"
#include "dfw/session/dfwtimeoutoverride.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace {

// IMessage's read statuses.
constexpr HRESULT kVisaTermCharReached = H_(0x00040005);
constexpr HRESULT kVisaCountReached = H_(0x00040006);
constexpr LONG kWholeResponseChunk = 4096;
// The most one run of in-place reads covers: a LONG's count, in whole chunks.
constexpr uint64_t kLargestRun = uint64_t{1} << 30;
// The run of a text's reads, widened once it has come: as much as one receive of a long reply
// brings, so that the reply streams in with as few receives as through the line's own stage.
constexpr LONG kTextRun = LONG{1} << 18;

// The bytes of as many whole reads of `count` as `space` holds, in one run at most.
LONG WholeReads(uint64_t space, LONG count)
{
    return static_cast<LONG>(std::min(space, kLargestRun) / static_cast<uint64_t>(count) * count);
}

// To the framework a read either ended the response (S_OK) or left more of it (more data).
HRESULT TranslateReadStatus(HRESULT hr)
{
    if (hr == kVisaCountReached) return S_IO_MORE_DATA;
    if (hr == kVisaTermCharReached) return S_OK;
    return hr;
}

LONG ElementCount(SAFEARRAY* psa)
{
    LONG lower = 0;
    LONG upper = -1;
    if (psa == nullptr || FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper)))
        return 0;
    return upper - lower + 1;
}

// The room a reply of `length` takes: a little more, rounded, so that replies of about one length
// take rooms of one size, which the allocator gives back where the last one stood.
uint64_t RoomFor(uint64_t length)
{
    constexpr uint64_t kRoomStep = uint64_t{64} << 10;
    return (length + 2 * kRoomStep - 1) / kRoomStep * kRoomStep;
}

// The room a whole response's growing result takes next, for `needed` in all. Nothing is set aside
// for a reply that has not come: the first read has a chunk of its own. Once the reply goes on, it
// takes at once the room of the last reply that went on (`lastLong`). Past that it doubles while
// small and grows by a quarter once past 1 MiB, so that a reply of unforeseen length is gathered in
// few steps and, when the allocator cannot grow it where it stands, moved few times. Never past
// `largest`.
uint64_t NextRoom(uint64_t needed, uint64_t capacity, uint64_t lastLong, uint64_t largest)
{
    constexpr uint64_t kDoublingUpTo = uint64_t{1} << 20;
    uint64_t grown = capacity < kDoublingUpTo ? 2 * capacity : capacity + capacity / 4;
    if (capacity > 0 && lastLong >= capacity) grown = std::max(grown, RoomFor(lastLong));
    return std::min(largest, std::max(needed, grown));
}

// A result is handed out at the length that came, its block cut to the room a reply of that length
// takes next (RoomFor), so that the next one finds the block this one gives back.
template <class Resize>
bool CutTo(uint64_t capacity, uint64_t length, Resize resize)
{
    const uint64_t kept = std::min(capacity, RoomFor(length));
    return (kept == capacity || resize(kept)) && (kept == length || resize(length));
}

// The byte array a whole response is read into, in place. The first read lands in a chunk of its
// own: a reply it ends is handed out in an array of exactly its length, and one that goes on gets
// its array then, with its room (NextRoom), the first bytes copied in. Every later read lands at the
// end of the bytes that came, the array growing without being cleared
// (SafeArrayResizeByteVectorToFill, where its block stands when the allocator can), and it is cut
// to what came, once, when it is handed out (CutTo). So each byte past the first read is written
// once, by its read, and a reply of any length after any other costs what the reply needs. A counted
// read gathers in one too, whatever form its result takes, so that its room is not cleared first.
class GrowingByteArray {
public:
    // `lastLong`: the length of the last reply that went on past its first read.
    explicit GrowingByteArray(ULONG lastLong) : m_lastLong(lastLong) {}
    GrowingByteArray(const GrowingByteArray&) = delete;
    GrowingByteArray& operator=(const GrowingByteArray&) = delete;
    ~GrowingByteArray() { SafeArrayDestroy(m_array); }

    // Where the next read of `count` bytes goes; null when memory ran out.
    BYTE* Room(LONG count)
    {
        if (m_size == 0 && count <= kWholeResponseChunk) return m_first;
        if (!Reserve(uint64_t{m_size} + static_cast<uint64_t>(count))) return nullptr;
        return static_cast<BYTE*>(m_array->pvData) + m_size;
    }
    // The bytes of consecutive rooms of `count` that lie at the last room: the first read's chunk
    // alone, then what the array holds past the bytes that came.
    LONG Rooms(LONG count) const
    {
        if (m_array == nullptr) return count;
        return WholeReads(Capacity() - m_size, count);
    }
    bool OutOfMemory() const { return m_outOfMemory; }
    ULONG Held() const { return m_size; }
    // The bytes that came; none once memory ran out, as those before are lost with those after.
    std::string_view View() const
    {
        if (m_outOfMemory) return {};
        return {reinterpret_cast<const char*>(m_array != nullptr ? m_array->pvData : m_first), m_size};
    }
    // Keeps the `count` bytes the last read put where Room said.
    bool Took(LONG count)
    {
        m_size += static_cast<ULONG>(count);
        return true;
    }
    bool Append(const void* bytes, LONG count)
    {
        BYTE* room = Room(count);
        if (room == nullptr) return false;
        if (count > 0) std::memcpy(room, bytes, static_cast<size_t>(count));
        return Took(count);
    }
    // The array of the bytes that came, for the caller to own; null when memory ran out.
    SAFEARRAY* Detach()
    {
        if (m_array == nullptr && !Reserve(m_size, m_size)) return nullptr;
        if (!CutTo(Capacity(), m_size, [this](uint64_t n) {
                return SUCCEEDED(SafeArrayResizeByteVectorToFill(m_array, static_cast<ULONG>(n)));
            }))
            return nullptr;
        return std::exchange(m_array, nullptr);
    }

private:
    uint64_t Capacity() const { return m_array != nullptr ? m_array->rgsabound[0].cElements : 0; }
    // Room for `needed` bytes in all (`room` of them, when given); false when memory ran out or the
    // array would pass the largest one a SAFEARRAY describes.
    bool Reserve(uint64_t needed, uint64_t room = 0)
    {
        constexpr uint64_t kLargest = uint64_t{1} << 31;
        if (needed <= Capacity() && m_array != nullptr) return true;
        if (room == 0) room = NextRoom(needed, std::max<uint64_t>(Capacity(), m_size), m_lastLong, kLargest);
        const auto grown = static_cast<ULONG>(room);
        // Every byte kept is written by a read; the rest is cut off by Detach.
        if (needed > kLargest) {
            m_outOfMemory = true;
        } else if (m_array == nullptr) {
            m_outOfMemory = (m_array = SafeArrayCreateByteVectorToFill(grown)) == nullptr;
            if (!m_outOfMemory && m_size > 0) std::memcpy(m_array->pvData, m_first, m_size);
        } else {
            m_outOfMemory = FAILED(SafeArrayResizeByteVectorToFill(m_array, grown));
        }
        return !m_outOfMemory;
    }

    uint64_t m_lastLong;
    SAFEARRAY* m_array = nullptr;
    ULONG m_size = 0;
    bool m_outOfMemory = false;
    BYTE m_first[kWholeResponseChunk];
};

// The caller's buffer as the place a whole response is read into: what does not fit goes through
// a scratch chunk and is counted, not kept, so that the whole response is still consumed.
class CallerBuffer {
public:
    explicit CallerBuffer(CDirectBytes& target) : m_target(target) {}
    BYTE* Room(LONG count)
    {
        m_scratched = uint64_t{m_target.held} + static_cast<uint64_t>(count) > m_target.size;
        return m_scratched ? m_scratch : m_target.buffer + m_target.held;
    }
    // A read never straddles the buffer's end: its last part smaller than a read takes the rest
    // through the scratch chunk.
    LONG Rooms(LONG count) const
    {
        if (m_scratched) return count;
        return WholeReads(m_target.size - m_target.held, count);
    }
    bool Took(LONG count)
    {
        if (m_scratched && m_target.held < m_target.size)
            std::memcpy(m_target.buffer + m_target.held, m_scratch, std::min<ULONG>(count, m_target.size - m_target.held));
        m_target.held += static_cast<ULONG>(count);
        return true;
    }
    bool Append(const void* bytes, LONG count)
    {
        const ULONG fits = m_target.held < m_target.size ? std::min<ULONG>(count, m_target.size - m_target.held) : 0;
        if (fits > 0) std::memcpy(m_target.buffer + m_target.held, bytes, fits);
        m_target.held += static_cast<ULONG>(count);
        return true;
    }

private:
    CDirectBytes& m_target;
    bool m_scratched = false;
    BYTE m_scratch[kWholeResponseChunk];
};

std::string_view ArrayBytes(SAFEARRAY* psa)
{
    if (psa == nullptr || psa->pvData == nullptr) return {};
    return std::string_view(static_cast<const char*>(psa->pvData), static_cast<size_t>(ElementCount(psa)));
}

// The device reads of kWholeResponseChunk bytes in place, at the end of the bytes that came, for as
// long as the room holds them and `took` asks for more: where the room has space for many, the
// library receives a long reply straight into it. `took(status, bytes, count)` hears each read as it
// ends, inside the library's call; running out of memory after a read loses what it took, and
// `count` still says how much that was. Returns the last read's status.
template <class Bytes, class Took>
HRESULT ReadInPlace(IMessageInPlace* inPlace, Bytes& bytes, const IoDeadline& deadline, Took& took)
{
    BYTE* room = bytes.Room(kWholeResponseChunk);
    if (room == nullptr) {
        took(E_OUTOFMEMORY, std::string_view(), 0);
        return E_OUTOFMEMORY;
    }
    // Keeps what one read took; false when the reads end with it.
    HRESULT last = S_OK;
    auto keep = [&](HRESULT hr, const BYTE* at, LONG got) {
        got = std::clamp<LONG>(got, 0, kWholeResponseChunk);
        last = bytes.Took(got) ? hr : E_OUTOFMEMORY;
        const std::string_view read(reinterpret_cast<const char*>(at), static_cast<size_t>(got));
        return took(last, read, got) && last == kVisaCountReached;
    };
    using Keep = decltype(keep);
    struct Sink final : IChunkSink {
        explicit Sink(Keep& k) : kept(k) {}
        bool ChunkRead(HRESULT hr, const BYTE* at, LONG got) override { return kept(hr, at, got); }
        Keep& kept;
    } sink(keep);
    LONG got = 0;
    const HRESULT hr = inPlace->ReadChunksInto(room, bytes.Rooms(kWholeResponseChunk), kWholeResponseChunk, &got,
                                               deadline, &sink);
    return last == E_OUTOFMEMORY ? E_OUTOFMEMORY : hr;
}

// The text a whole response is read into in place: the reads land in bytes and are widened
// (ISO-8859-1, as IMessage::ReadString widens bytes) at the end of one BSTR. As with the byte array,
// the first read's bytes wait in a chunk of their own: a reply they end is handed out in a string
// of exactly its length, and one that goes on gets its string then, with its room (NextRoom). The
// later reads land by runs in the session's kept run of bytes (`run`, made when first needed). The
// string grows without being cleared and is cut where it stands at the end (CutTo).
class GrowingText {
public:
    // `lastLong`: the length of the last reply that went on past its first read.
    GrowingText(ULONG lastLong, std::unique_ptr<BYTE[]>& run) : m_lastLong(lastLong), m_run(run) {}
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;
    ~GrowingText() { SysFreeString(m_text); }

    // Null when memory ran out.
    BYTE* Room(LONG)
    {
        m_at = 0;
        if (m_firstCount == 0) return m_first;
        if (!m_run) m_run.reset(new (std::nothrow) BYTE[kTextRun]);
        return m_run.get();
    }
    LONG Rooms(LONG count) const { return m_firstCount == 0 ? count : kTextRun; }
    // Widens what the last read put where its room was; false when memory ran out or the text
    // would pass a BSTR's length.
    bool Took(LONG count)
    {
        if (m_firstCount == 0) {
            m_firstCount = static_cast<ULONG>(count);
            // A read that brought nothing leaves the first chunk for the next.
            return true;
        }
        if (m_text == nullptr && !Widen(m_first, m_firstCount, m_firstCount + static_cast<uint64_t>(count)))
            return false;
        const BYTE* bytes = m_run.get() + m_at;
        m_at += count;
        return Widen(bytes, static_cast<ULONG>(count));
    }
    ULONG Held() const { return m_text == nullptr ? m_firstCount : m_size; }
    // The first bytes of the text, before any read (fewer than a read's chunk).
    bool Append(const void* bytes, LONG count)
    {
        BYTE* room = Room(count);
        if (room == nullptr) return false;
        if (count > 0) std::memcpy(room, bytes, static_cast<size_t>(count));
        return Took(count);
    }
    // The text that came, for the caller to own; null when memory ran out.
    BSTR Detach()
    {
        if (m_text == nullptr && !Widen(m_first, m_firstCount)) return nullptr;
        if (!CutTo(m_capacity, m_size, [this](uint64_t n) { return ResizeBstrToFill(&m_text, static_cast<UINT>(n)); }))
            return nullptr;
        // (A room made to its exact length is not cut, and has no end yet.)
        m_text[m_size] = u'\0';
        return std::exchange(m_text, nullptr);
    }

private:
    // Widens `count` bytes at the end of the text, which grows by NextRoom; made, it takes its room
    // for `going` characters in all (the reply goes on), or exactly `count` (it ended).
    bool Widen(const BYTE* bytes, ULONG count, uint64_t going = 0)
    {
        // The most characters a BSTR's 32-bit byte length describes.
        constexpr uint64_t kLongest = (uint64_t{1} << 31) - 8;
        const uint64_t needed = uint64_t{m_size} + count;
        if (needed > m_capacity || m_text == nullptr) {
            if (needed > kLongest) return false;
            const auto grown = static_cast<UINT>(
                m_text == nullptr && going > 0 ? NextRoom(going, m_firstCount, m_lastLong, kLongest)
                : m_text == nullptr           ? needed
                                              : NextRoom(needed, m_capacity, m_lastLong, kLongest));
            // Every character kept is written below; the rest is cut off by Detach, which writes
            // the end: a room's own end would be the only byte written on its last page.
            if (!ResizeBstrToFill(&m_text, grown, BstrEnd::LeftToCaller)) return false;
            m_capacity = grown;
        }
        // Locals, so that the widening is one vector loop, not reloads of the members.
        const BYTE* __restrict from = bytes;
        OLECHAR* __restrict to = m_text + m_size;
        for (ULONG i = 0; i < count; ++i) to[i] = from[i];
        m_size += count;
        return true;
    }

    uint64_t m_lastLong;
    BSTR m_text = nullptr;
    ULONG m_capacity = 0;
    ULONG m_size = 0;
    ULONG m_firstCount = 0;
    BYTE m_first[kWholeResponseChunk];
    std::unique_ptr<BYTE[]>& m_run;
    LONG m_at = 0;
};

BSTR BstrOf(std::u16string_view characters)
{
    if (characters.size() > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(characters.data(), static_cast<UINT>(characters.size()));
}

}  // namespace

IoDeadline CVisaComSession::DeadlineOf(LONG lTimeout)
{
    if (lTimeout <= kIoKeepTimeout && FAILED(GetTimeout(&lTimeout))) {
        // The session's own cannot be had: the transfer itself reports what is wrong.
        SetErrorInfo(0, nullptr);
        lTimeout = 0;
    }
    return IoDeadline::After(IoClock::now(), lTimeout);
}

HRESULT CVisaComSession::LowLevelReadNoPoll(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    LONG cbArrived = 0;
    HRESULT hr;
    if (pBuf != nullptr && m_pInPlace != nullptr && Exchange() != nullptr)
        hr = Exchange()->DirectRead(reinterpret_cast<BYTE*>(pBuf), cbCount, &cbArrived, DeadlineOf(lTimeout));
    else
        hr = EndDirectRead(LowLevelReadArrivedNoPoll(pBuf, cbCount, &cbArrived, DeadlineOf(lTimeout)));
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = cbArrived;
    return hr;
}

HRESULT CVisaComSession::LowLevelReadArrivedNoPoll(char* pBuf, LONG cbCount, LONG* pcbArrived,
                                                   const IoDeadline& deadline)
{
    *pcbArrived = 0;
    if (pBuf == nullptr) return ReportNullPointer("LowLevelReadNoPoll", "pBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr)
        return TranslateReadStatus(m_pInPlace->ReadInto(reinterpret_cast<BYTE*>(pBuf), cbCount, pcbArrived, deadline));
    // A library without in-place transfers has only its time-out setting, set around the read.
    CTimeoutOverride timeout(this, deadline.WaitMs());
    SAFEARRAY* psa = nullptr;
    const HRESULT hrRead = m_pMessage->Read(cbCount, &psa);
    HRESULT hr = hrRead;
    if (SUCCEEDED(hrRead)) {
        const LONG n = ElementCount(psa);
        void* data = nullptr;
        hr = SafeArrayAccessData(psa, &data);
        if (SUCCEEDED(hr)) {
            if (n > cbCount) {
                hr = ReportIoError("Read function failed to copy data into the user buffer.");
            } else {
                if (n > 0) std::memcpy(pBuf, data, static_cast<size_t>(n));
                *pcbArrived = n;
            }
            HRESULT hrUnaccess = SafeArrayUnaccessData(psa);
            if (SUCCEEDED(hr)) hr = hrUnaccess;
        }
        HRESULT hrDestroy = SafeArrayDestroy(psa);
        if (SUCCEEDED(hr)) hr = FAILED(hrDestroy) ? hrDestroy : hrRead;
    } else if (psa != nullptr) {
        SafeArrayDestroy(psa);
    }
    return TranslateReadStatus(hr);
}

// In place, the bytes of one read of at most cbCount (not negative) land in `bytes`, whose room grows
// by steps with what arrives and is not cleared before the read fills it, so that a huge count
// allocates only what the reply needs. A negative count gets IMessage's own refusal from the forms
// that use this. Bytes that found no room are lost with those before them.
template <class Bytes>
HRESULT CVisaComSession::ReadCountedInPlace(Bytes& bytes, LONG cbCount, const IoDeadline& deadline)
{
    constexpr LONG kStep = LONG{1} << 16;
    HRESULT hr = S_IO_MORE_DATA;
    while (hr == S_IO_MORE_DATA && static_cast<LONG>(bytes.Held()) < cbCount) {
        const LONG step = std::min(kStep, cbCount - static_cast<LONG>(bytes.Held()));
        BYTE* room = bytes.Room(step);
        if (room == nullptr) return ReportOutOfMemory("Could not allocate the bytes read.");
        LONG got = 0;
        hr = Exchange() != nullptr ? Exchange()->DirectRead(room, step, &got, deadline)
                                   : TranslateReadStatus(m_pInPlace->ReadInto(room, step, &got, deadline));
        got = std::clamp<LONG>(got, 0, step);
        bytes.Took(got);
        if (hr == S_IO_MORE_DATA && got < step) break;
    }
    return hr;
}

HRESULT CVisaComSession::LowLevelReadNoPoll(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout)
{
    if (ppsaBuf == nullptr) return ReportNullPointer("LowLevelReadNoPoll", "ppsaBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr && cbCount >= 0) {
        GrowingByteArray bytes(0);
        const HRESULT hr = ReadCountedInPlace(bytes, cbCount, DeadlineOf(lTimeout));
        if (FAILED(hr)) return hr;
        SAFEARRAY* psa = bytes.Detach();
        if (psa == nullptr) return ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
        *ppsaBuf = psa;
        return hr;
    }
    CTimeoutOverride timeout(this, lTimeout);
    return EndDirectRead(TranslateReadStatus(m_pMessage->Read(cbCount, ppsaBuf)));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout)
{
    if (pbstrBuf == nullptr) return ReportNullPointer("LowLevelReadStringNoPoll", "pbstrBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr && cbCount >= 0) {
        GrowingByteArray bytes(0);
        const HRESULT hr = ReadCountedInPlace(bytes, cbCount, DeadlineOf(lTimeout));
        if (FAILED(hr)) return hr;
        *pbstrBuf = BstrFromNarrow(bytes.View());
        return *pbstrBuf != nullptr ? hr : ReportOutOfMemory("Could not allocate the string read.");
    }
    CTimeoutOverride timeout(this, lTimeout);
    return EndDirectRead(TranslateReadStatus(m_pMessage->ReadString(cbCount, pbstrBuf)));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(std::string& strBuf, LONG cbCount, LONG lTimeout)
{
    if (m_pMessage != nullptr && m_pInPlace != nullptr && cbCount >= 0) {
        GrowingByteArray bytes(0);
        HRESULT hr = ReadCountedInPlace(bytes, cbCount, DeadlineOf(lTimeout));
        try {
            strBuf.assign(bytes.View());
        } catch (const std::bad_alloc&) {
            strBuf.clear();
            hr = ReportOutOfMemory("Could not allocate the bytes read.");
        }
        return hr;
    }
    CComBSTR text;
    HRESULT hr = LowLevelReadStringNoPoll(&text, cbCount, lTimeout);
    if (SUCCEEDED(hr)) strBuf = NarrowFromBstr(text);
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteNoPoll(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    if (psaBuf == nullptr) return ReportNullPointer("LowLevelWriteNoPoll", "psaBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    // A one-dimensional byte array that holds the count goes in place; anything else gets
    // IMessage::Write's own refusal (and may ask anything).
    VARTYPE vt = VT_EMPTY;
    const bool bytes = SafeArrayGetDim(psaBuf) == 1 && SUCCEEDED(SafeArrayGetVartype(psaBuf, &vt)) && vt == VT_UI1 &&
                       cbCount >= 0 && cbCount <= ElementCount(psaBuf) && psaBuf->pvData != nullptr;
    HRESULT hrStep = RecoverBeforeDirectCommand(
        bytes ? CIoExchange::DirectCommandOf(
                    std::string_view(static_cast<const char*>(psaBuf->pvData), static_cast<size_t>(cbCount)))
              : CIoExchange::DirectCommand{});
    if (FAILED(hrStep)) return hrStep;
    if (m_pInPlace != nullptr && bytes)
        return LowLevelWriteNoPoll(static_cast<const char*>(psaBuf->pvData), cbCount, pcbActual, lTimeout);
    CTimeoutOverride timeout(this, lTimeout);
    LONG written = 0;
    HRESULT hr = m_pMessage->Write(&psaBuf, cbCount, &written);
    EndDirectWrite(hr, written, cbCount);
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteNoPoll(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout)
{
    // A direct command never goes out behind what the line still owes from a failed exchange.
    HRESULT hr = pBuf != nullptr && m_pMessage != nullptr
                     ? RecoverBeforeDirectCommand(
                           cbCount < 0 ? CIoExchange::DirectCommand{}
                                       : CIoExchange::DirectCommandOf(std::string_view(pBuf, static_cast<size_t>(cbCount))))
                     : S_OK;
    if (FAILED(hr)) return hr;
    LONG cbSent = 0;
    hr = LowLevelWriteSentNoPoll(pBuf, cbCount, &cbSent, DeadlineOf(lTimeout));
    EndDirectWrite(hr, cbSent, cbCount);
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = cbSent;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteSentNoPoll(const char* pBuf, LONG cbCount, LONG* pcbSent,
                                                 const IoDeadline& deadline)
{
    *pcbSent = 0;
    if (pBuf == nullptr) return ReportNullPointer("LowLevelWriteNoPoll", "pBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr && cbCount >= 0)
        return m_pInPlace->WriteFrom(reinterpret_cast<const BYTE*>(pBuf), cbCount, pcbSent, deadline);
    // A library without in-place transfers has only its time-out setting, set around the write.
    CTimeoutOverride timeout(this, deadline.WaitMs());
    return TransferFromBuffer(VT_UI1, pBuf, cbCount, 1, "Write could not allocate SAFEARRAY.", false,
                              "Write could not copy data to SAFEARRAY.", [&](SAFEARRAY* psa) {
                                  LONG written = 0;
                                  const HRESULT hr = m_pMessage->Write(&psa, cbCount, &written);
                                  if (SUCCEEDED(hr)) *pcbSent = written;
                                  return hr;
                              });
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout)
{
    if (bstrBuf == nullptr) return ReportNullPointer("LowLevelWriteStringNoPoll", "bstrBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr) return LowLevelWriteStringNoPoll(NarrowFromBstr(bstrBuf), pcbActual, lTimeout);
    HRESULT hr = RecoverBeforeDirectCommand(CIoExchange::DirectCommandOf(BstrView(bstrBuf)));
    if (FAILED(hr)) return hr;
    CTimeoutOverride timeout(this, lTimeout);
    LONG written = 0;
    hr = m_pMessage->WriteString(bstrBuf, &written);
    EndDirectWrite(hr, written, static_cast<LONG>(SysStringLen(bstrBuf)));
    if (SUCCEEDED(hr) && pcbActual != nullptr) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(const std::string& strBuf, LONG* pcbActual, LONG lTimeout)
{
    if (m_pMessage != nullptr && m_pInPlace != nullptr && strBuf.size() <= static_cast<size_t>(INT32_MAX))
        return LowLevelWriteNoPoll(strBuf.data(), static_cast<LONG>(strBuf.size()), pcbActual, lTimeout);
    CComBSTR text(strBuf);
    if (!text && !strBuf.empty()) return ReportOutOfMemory("Could not allocate the string to write.");
    // An empty command still goes out as an empty string, not as a null one.
    if (!text) text = CComBSTR(u"");
    return LowLevelWriteStringNoPoll(static_cast<BSTR>(text), pcbActual, lTimeout);
}

// A direct write that its deadline cut off part-way has left the start of a command in the device,
// which the next command would run into: the next command, the driver's own or a direct one, first
// brings the device back in step. One that sent nothing, or all, changes nothing.
void CVisaComSession::EndDirectWrite(HRESULT hr, LONG cbSent, LONG cbCount)
{
    if (FAILED(hr) && cbSent > 0 && cbSent < cbCount && Exchange() != nullptr) Exchange()->DirectWriteCut();
}

HRESULT CVisaComSession::EndDirectRead(HRESULT hr)
{
    if (Exchange() != nullptr) Exchange()->DirectReadEnded(hr);
    return hr;
}

// ---------------------------------------------------------------- whole-response direct I/O

// Direct I/O keeps VISA's rules: a read takes what comes, a write sends at once, and a late reply
// stays readable. Only a failed read, or a write cut off part-way, puts the exchange out of step,
// and the next command, the driver's own or a direct one, then waits for the device to be back in
// step; when it cannot be brought back, that command fails as the driver's own would.
//
// A whole response is read kWholeResponseChunk bytes at a time into one growing result, in place
// where the session's library offers it, so that the work stays linear in the reply: there the
// reads go by runs, one library call for as many as the result has room for, so that a long reply
// is received straight into the result and each read costs little more than its bytes. Its reads
// share one deadline, the session's time-out from the call's start. A response longer than the
// maximum is not kept: the device is cleared, so that its rest does not answer the next read, and
// the read fails.
template <class First, class Chunks>
HRESULT CVisaComSession::ReadWholeResponse(First takeFirst, Chunks readChunks)
{
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message) return E_UNEXPECTED;
    CComQIPtr<IMessageInPlace> inPlace(message);
    const IoDeadline deadline = inPlace ? DeadlineOf(kIoKeepTimeout) : IoDeadline::Never();
    // A probe's identity that the direct command did not ask for is no response: the line's start
    // may have been looked at whole already, and waits here to be taken first.
    std::string first;
    bool firstEnded = false;
    if (Exchange() != nullptr && inPlace) {
        const HRESULT hrFirst = Exchange()->BeforeDirectResponse(deadline, first, &firstEnded);
        if (FAILED(hrFirst)) {
            Exchange()->DirectReadEnded(hrFirst);
            return hrFirst;
        }
    }
    if (Exchange() != nullptr) Exchange()->DirectBytesSeen(first);
    if (!first.empty() && !takeFirst(std::string_view(first))) {
        Exchange()->DirectReadEnded(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // Each chunk's read ends by the deadline, but a reply that keeps coming must not hold the whole
    // read past it either: the deadline is looked at every kChunksPerLook chunks, so that what a
    // look costs is spread over 64 KB and a read ends at most that much after it.
    constexpr int kChunksPerLook = 16;
    LONGLONG total = static_cast<LONGLONG>(first.size());
    int chunks = 1;
    bool tooLong = false;
    bool late = false;
    // Hears each read as it ends (inside the library's call, which it must not call back); false
    // when the response's reads end with it.
    auto took = [&](HRESULT hr, LONG got) {
        // Bytes a read took before memory ran out are gone: the response is left part-read.
        if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY) total += got;
        if (SUCCEEDED(hr) && Exchange() != nullptr && Exchange()->ResponseTooLong(total)) {
            tooLong = true;
            return false;
        }
        if (hr != kVisaCountReached) return false;
        late = ++chunks % kChunksPerLook == 0 && deadline.WaitMs() == 0;
        return !late;
    };
    HRESULT hr = firstEnded ? S_OK : kVisaCountReached;
    while (hr == kVisaCountReached && !tooLong && !late) hr = readChunks(message.p, inPlace.p, deadline, took);
    if (tooLong) {
        // On a stream line the rest may still be coming: the clear puts the line out of step.
        Clear();
        Exchange()->DirectReadEnded(E_FAIL);
        SetErrorInfo(0, nullptr);
        return Exchange()->ReportResponseTooLong();
    }
    if (late) hr = ReportCallTimeout();
    // A response left part-read, whatever stopped it, is out of step; one read to its end ends the
    // line it was on.
    if (Exchange() != nullptr) Exchange()->DirectReadEnded(FAILED(hr) ? hr : S_OK);
    return hr;
}

// A reply that went on past its first read gives the next one that does its room.
void CVisaComSession::KeepLongDirectResponse(ULONG cbHeld)
{
    if (cbHeld > static_cast<ULONG>(kWholeResponseChunk)) m_lastLongDirectResponse = cbHeld;
}

template <class Bytes>
HRESULT CVisaComSession::ReadWholeResponseBytes(Bytes& bytes)
{
    auto takeFirst = [&](std::string_view first) { return bytes.Append(first.data(), static_cast<LONG>(first.size())); };
    const HRESULT hr = ReadWholeResponse(takeFirst, [&](IMessage* message, IMessageInPlace* inPlace,
                                                        const IoDeadline& deadline, auto& took) {
        if (inPlace != nullptr) {
            auto seen = [&](HRESULT h, std::string_view read, LONG got) {
                if (Exchange() != nullptr) Exchange()->DirectBytesSeen(read);
                return took(h, got);
            };
            return ReadInPlace(inPlace, bytes, deadline, seen);
        }
        SAFEARRAY* chunk = nullptr;
        LONG got = 0;
        HRESULT h = message->Read(kWholeResponseChunk, &chunk);
        if (SUCCEEDED(h)) {
            got = ElementCount(chunk);
            void* data = nullptr;
            HRESULT hAccess = SafeArrayAccessData(chunk, &data);
            if (SUCCEEDED(hAccess)) {
                if (!bytes.Append(data, got)) h = E_OUTOFMEMORY;
                hAccess = SafeArrayUnaccessData(chunk);
            }
            if (FAILED(hAccess) && SUCCEEDED(h)) h = hAccess;
        }
        const HRESULT hDestroy = SafeArrayDestroy(chunk);
        if (FAILED(hDestroy) && SUCCEEDED(h)) h = hDestroy;
        took(h, got);
        return h;
    });
    return hr;
}

HRESULT CVisaComSession::ReadBytes(SAFEARRAY** ppsaData)
{
    if (ppsaData == nullptr) return ReportNullPointer("ReadBytes", "ppsaData");
    *ppsaData = nullptr;
    GrowingByteArray bytes(m_lastLongDirectResponse);
    const HRESULT hr = ReadWholeResponseBytes(bytes);
    if (SUCCEEDED(hr)) KeepLongDirectResponse(bytes.Held());
    SAFEARRAY* psa = SUCCEEDED(hr) ? bytes.Detach() : nullptr;
    if (bytes.OutOfMemory() || (SUCCEEDED(hr) && psa == nullptr))
        return ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
    if (FAILED(hr)) return hr;
    *ppsaData = psa;
    return hr;
}

// While a trace runs, the whole response is kept for it as ReadBytes hands it out, and its first
// bytes copied; otherwise the bytes go straight into the caller's buffer.
HRESULT CVisaComSession::ReadBytesInto(CDirectBytes& target)
{
    target.held = 0;
    if (target.keepWhole) {
        const HRESULT hr = ReadBytes(&target.whole);
        if (FAILED(hr)) return hr;
        const std::string_view bytes = ArrayBytes(target.whole);
        target.held = static_cast<ULONG>(bytes.size());
        if (target.Copied() > 0) std::memcpy(target.buffer, bytes.data(), target.Copied());
        return hr;
    }
    CallerBuffer bytes(target);
    return ReadWholeResponseBytes(bytes);
}

HRESULT CVisaComSession::ReadString(BSTR* pbstrData)
{
    if (pbstrData == nullptr) return ReportNullPointer("ReadString", "pbstrData");
    *pbstrData = nullptr;
    // In place the reply's bytes are widened into one growing text as they come; through
    // IMessage::ReadString its characters are gathered.
    bool inPlaceReads = m_pInPlace != nullptr;
    GrowingText text(m_lastLongDirectResponse, m_textRun);
    std::u16string characters;
    CComBSTR chunk;
    // (Only in place is the line's start looked at before the read: it comes first in the text.)
    auto takeFirst = [&](std::string_view first) { return text.Append(first.data(), static_cast<LONG>(first.size())); };
    const HRESULT hr = ReadWholeResponse(takeFirst, [&](IMessage* message, IMessageInPlace* inPlace,
                                                        const IoDeadline& deadline, auto& took) {
        inPlaceReads = inPlace != nullptr;
        if (inPlaceReads) {
            auto seen = [&](HRESULT h, std::string_view read, LONG got) {
                if (Exchange() != nullptr) Exchange()->DirectBytesSeen(read);
                return took(h, got);
            };
            return ReadInPlace(inPlace, text, deadline, seen);
        }
        chunk.Empty();
        HRESULT h = message->ReadString(kWholeResponseChunk, &chunk);
        LONG got = 0;
        if (SUCCEEDED(h)) {
            got = static_cast<LONG>(chunk.Length());
            try {
                characters.append(BstrView(chunk));
            } catch (const std::bad_alloc&) {
                h = E_OUTOFMEMORY;
            }
        }
        took(h, got);
        return h;
    });
    if (FAILED(hr)) return hr;
    if (inPlaceReads) KeepLongDirectResponse(text.Held());
    BSTR result = inPlaceReads ? text.Detach() : BstrOf(characters);
    if (result == nullptr) return E_OUTOFMEMORY;
    *pbstrData = result;
    return hr;
}

HRESULT CVisaComSession::WriteBytes(SAFEARRAY** ppsaData, LONGLONG* pcbActual)
{
    if (pcbActual == nullptr) return ReportNullPointer("WriteBytes", "pcbActual");
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message || ppsaData == nullptr) return E_UNEXPECTED;
    VARTYPE vt = VT_EMPTY;
    const bool bytes = *ppsaData != nullptr && SafeArrayGetDim(*ppsaData) == 1 &&
                       SUCCEEDED(SafeArrayGetVartype(*ppsaData, &vt)) && vt == VT_UI1;
    HRESULT hr = RecoverBeforeDirectCommand(bytes ? CIoExchange::DirectCommandOf(ArrayBytes(*ppsaData))
                                                  : CIoExchange::DirectCommand{});
    if (FAILED(hr)) return hr;
    LONG upper = 0;
    hr = SafeArrayGetUBound(*ppsaData, 1, &upper);
    if (FAILED(hr)) return hr;
    LONG written = 0;
    hr = message->Write(ppsaData, upper + 1, &written);
    EndDirectWrite(hr, written, upper + 1);
    if (SUCCEEDED(hr)) *pcbActual = written;
    return hr;
}

HRESULT CVisaComSession::WriteString(BSTR bstrData)
{
    if (bstrData == nullptr) return ReportNullPointer("WriteString", "bstrData");
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message) return E_UNEXPECTED;
    const HRESULT hr = RecoverBeforeDirectCommand(CIoExchange::DirectCommandOf(BstrView(bstrData)));
    if (FAILED(hr)) return hr;
    LONG written = 0;
    const HRESULT hrWrite = message->WriteString(bstrData, &written);
    EndDirectWrite(hrWrite, written, static_cast<LONG>(SysStringLen(bstrData)));
    return hrWrite;
}

// The string-object forms are the session's own buffered transfers of one complete message.
HRESULT CVisaComSession::ReadString(std::string& data) { return CIoSession::ReadString(data, kIoKeepTimeout); }

HRESULT CVisaComSession::WriteString(const std::string& data)
{
    return CIoSession::WriteString(data, true, kIoKeepTimeout);
}
