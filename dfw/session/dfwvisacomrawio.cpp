// Raw transfers over the session's IMessage: the unpolled reads and writes under the byte buffer,
// and the whole-response direct I/O that the driver offers its clients.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The room a whole response's growing result takes next: the first at least `firstRoom` (the last
// response's length), each later one a quarter more (at least 64 KiB), never past `largest`.
// `capacity` is 0 before the first.
uint64_t NextRoom(uint64_t needed, uint64_t capacity, uint64_t firstRoom, uint64_t largest)
{
    constexpr uint64_t kGrowthStep = uint64_t{64} << 10;
    const uint64_t wanted = capacity == 0 ? std::max(needed, firstRoom)
                                          : std::max(needed, capacity + std::max(capacity / 4, kGrowthStep));
    return std::min(largest, wanted);
}

// The byte array a whole response is read into, in place. Its first room is exactly the last
// response's length, so that a caller who frees each result gives back a block that serves the
// next request of that size, and the C library maps nothing new per call. A read lands straight in
// the array while a whole chunk's room is left; otherwise (the end of a reply of the last one's
// length, or one that goes on) it lands in a chunk of its own, and only what came is kept, the
// array growing by a quarter when it must. It is cut to what came when it is handed out.
class GrowingByteArray {
public:
    explicit GrowingByteArray(ULONG lastSize) : m_firstRoom(lastSize) {}
    GrowingByteArray(const GrowingByteArray&) = delete;
    GrowingByteArray& operator=(const GrowingByteArray&) = delete;
    ~GrowingByteArray() { SafeArrayDestroy(m_array); }

    // Where the next read of `count` bytes goes; null when memory ran out.
    BYTE* Room(LONG count)
    {
        if (m_array == nullptr && m_firstRoom > 0 && !Reserve(m_firstRoom)) return nullptr;
        m_viaChunk = uint64_t{m_size} + static_cast<uint64_t>(count) > Capacity();
        return m_viaChunk ? m_chunk : static_cast<BYTE*>(m_array->pvData) + m_size;
    }
    bool OutOfMemory() const { return m_outOfMemory; }
    // Keeps the `count` bytes the last read put where Room said; false when memory ran out.
    bool Took(LONG count)
    {
        if (m_viaChunk) return Append(m_chunk, count);
        m_size += static_cast<ULONG>(count);
        return true;
    }
    ULONG Held() const { return m_size; }
    bool Append(const void* bytes, LONG count)
    {
        if (!Reserve(uint64_t{m_size} + static_cast<uint64_t>(count))) return false;
        if (count > 0) std::memcpy(static_cast<BYTE*>(m_array->pvData) + m_size, bytes, static_cast<size_t>(count));
        m_size += static_cast<ULONG>(count);
        return true;
    }
    // The array of the bytes that came, for the caller to own; null when memory ran out.
    SAFEARRAY* Detach()
    {
        if (m_array == nullptr) return SafeArrayCreateVector(VT_UI1, 0, 0);
        SAFEARRAYBOUND cut{m_size, 0};
        if (Capacity() != m_size && FAILED(SafeArrayRedim(m_array, &cut))) return nullptr;
        return std::exchange(m_array, nullptr);
    }

private:
    uint64_t Capacity() const { return m_array != nullptr ? m_array->rgsabound[0].cElements : 0; }
    // Room for `needed` bytes in all; false when memory ran out or the array would pass the
    // largest one a SAFEARRAY describes.
    bool Reserve(uint64_t needed)
    {
        constexpr uint64_t kLargest = uint64_t{1} << 31;
        if (needed <= Capacity() && m_array != nullptr) return true;
        const auto grown = static_cast<ULONG>(NextRoom(needed, Capacity(), m_firstRoom, kLargest));
        SAFEARRAYBOUND bound{grown, 0};
        if (needed > kLargest) m_outOfMemory = true;
        // Every byte kept is written by a read; the rest is cut off by Detach.
        else if (m_array == nullptr) m_outOfMemory = (m_array = SafeArrayCreateByteVectorToFill(grown)) == nullptr;
        else m_outOfMemory = FAILED(SafeArrayRedim(m_array, &bound));
        return !m_outOfMemory;
    }

    uint64_t m_firstRoom;
    SAFEARRAY* m_array = nullptr;
    ULONG m_size = 0;
    bool m_viaChunk = false;
    bool m_outOfMemory = false;
    BYTE m_chunk[kWholeResponseChunk];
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
    ULONG Held() const { return m_target.held; }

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

// One device read in place, at the end of the bytes that came. Running out of memory after the
// read loses what it took, and `got` still says how much that was.
template <class Bytes>
HRESULT ReadInPlace(IMessageInPlace* inPlace, Bytes& bytes, LONG& got, const IoDeadline& deadline)
{
    BYTE* room = bytes.Room(kWholeResponseChunk);
    if (room == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = inPlace->ReadInto(room, kWholeResponseChunk, &got, deadline);
    return bytes.Took(got) ? hr : E_OUTOFMEMORY;
}

// The text a whole response is read into in place: each read lands in a small chunk and is
// widened (ISO-8859-1, as IMessage::ReadString widens bytes) at the end of one growing BSTR, whose
// first room is exactly the last response's length (as the byte array's is), which grows by a
// quarter when what came does not fit, and is cut where it stands at the end.
class GrowingText {
public:
    explicit GrowingText(ULONG lastSize) : m_firstRoom(lastSize) {}
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;
    ~GrowingText() { SysFreeString(m_text); }

    BYTE* Room(LONG) { return m_chunk; }
    // Widens what the last read put in the chunk; false when memory ran out or the text would
    // pass a BSTR's length.
    bool Took(LONG count)
    {
        // The most characters a BSTR's 32-bit byte length describes.
        constexpr uint64_t kLongest = (uint64_t{1} << 31) - 8;
        const uint64_t needed = uint64_t{m_size} + static_cast<uint64_t>(count);
        if (m_text == nullptr || needed > m_capacity) {
            const auto grown = static_cast<UINT>(NextRoom(needed, m_text == nullptr ? 0 : m_capacity, m_firstRoom, kLongest));
            if (needed > kLongest) return false;
            // Every character kept is written below; the rest is cut off by Detach.
            if (m_text == nullptr ? (m_text = AllocBstrToFill(grown)) == nullptr
                                  : !SysReAllocStringLen(&m_text, m_text, grown))
                return false;
            m_capacity = grown;
        }
        // Locals, so that the widening is one vector loop, not reloads of the members.
        const BYTE* __restrict from = m_chunk;
        OLECHAR* __restrict to = m_text + m_size;
        for (LONG i = 0; i < count; ++i) to[i] = from[i];
        m_size += static_cast<ULONG>(count);
        return true;
    }
    ULONG Held() const { return m_size; }
    // The text that came, for the caller to own; null when memory ran out.
    BSTR Detach()
    {
        if (m_text == nullptr) return SysAllocStringLen(u"", 0);
        if (m_capacity != m_size && !SysReAllocStringLen(&m_text, m_text, m_size)) return nullptr;
        return std::exchange(m_text, nullptr);
    }

private:
    uint64_t m_firstRoom;
    BSTR m_text = nullptr;
    ULONG m_capacity = 0;
    ULONG m_size = 0;
    BYTE m_chunk[kWholeResponseChunk];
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
    const HRESULT hr = LowLevelReadArrivedNoPoll(pBuf, cbCount, &cbArrived, DeadlineOf(lTimeout));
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

// In place, the bytes of one read of at most cbCount (not negative) go into text, which grows by
// steps with what arrives, so that a huge count allocates only what the reply needs. A negative
// count gets IMessage's own refusal from the forms that use this.
HRESULT CVisaComSession::ReadTextInPlace(std::string& text, LONG cbCount, const IoDeadline& deadline)
{
    constexpr LONG kStep = LONG{1} << 16;
    text.clear();
    HRESULT hr = S_IO_MORE_DATA;
    try {
        while (hr == S_IO_MORE_DATA && static_cast<LONG>(text.size()) < cbCount) {
            const LONG step = std::min(kStep, cbCount - static_cast<LONG>(text.size()));
            const size_t before = text.size();
            text.resize(before + static_cast<size_t>(step));
            LONG got = 0;
            BYTE* room = reinterpret_cast<BYTE*>(text.data() + before);
            hr = TranslateReadStatus(m_pInPlace->ReadInto(room, step, &got, deadline));
            text.resize(before + static_cast<size_t>(std::clamp<LONG>(got, 0, step)));
            if (hr == S_IO_MORE_DATA && got < step) break;
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return ReportOutOfMemory("Could not allocate the bytes read.");
    }
    return hr;
}

HRESULT CVisaComSession::LowLevelReadNoPoll(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout)
{
    if (ppsaBuf == nullptr) return ReportNullPointer("LowLevelReadNoPoll", "ppsaBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr && cbCount >= 0) {
        std::string bytes;
        const HRESULT hr = ReadTextInPlace(bytes, cbCount, DeadlineOf(lTimeout));
        if (FAILED(hr)) return hr;
        SAFEARRAY* psa = SafeArrayCreateByteVectorToFill(static_cast<ULONG>(bytes.size()));
        if (psa == nullptr) return ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
        if (!bytes.empty()) std::memcpy(psa->pvData, bytes.data(), bytes.size());
        *ppsaBuf = psa;
        return hr;
    }
    CTimeoutOverride timeout(this, lTimeout);
    return TranslateReadStatus(m_pMessage->Read(cbCount, ppsaBuf));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout)
{
    if (pbstrBuf == nullptr) return ReportNullPointer("LowLevelReadStringNoPoll", "pbstrBuf");
    if (m_pMessage == nullptr) return E_UNEXPECTED;
    if (m_pInPlace != nullptr && cbCount >= 0) {
        std::string text;
        const HRESULT hr = ReadTextInPlace(text, cbCount, DeadlineOf(lTimeout));
        if (FAILED(hr)) return hr;
        *pbstrBuf = BstrFromNarrow(text);
        return *pbstrBuf != nullptr ? hr : ReportOutOfMemory("Could not allocate the string read.");
    }
    CTimeoutOverride timeout(this, lTimeout);
    return TranslateReadStatus(m_pMessage->ReadString(cbCount, pbstrBuf));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(std::string& strBuf, LONG cbCount, LONG lTimeout)
{
    if (m_pMessage != nullptr && m_pInPlace != nullptr && cbCount >= 0)
        return ReadTextInPlace(strBuf, cbCount, DeadlineOf(lTimeout));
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
    // IMessage::Write's own refusal.
    VARTYPE vt = VT_EMPTY;
    if (m_pInPlace != nullptr && SafeArrayGetDim(psaBuf) == 1 && SUCCEEDED(SafeArrayGetVartype(psaBuf, &vt)) &&
        vt == VT_UI1 && cbCount >= 0 && cbCount <= ElementCount(psaBuf) && psaBuf->pvData != nullptr)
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
    LONG cbSent = 0;
    const HRESULT hr = LowLevelWriteSentNoPoll(pBuf, cbCount, &cbSent, DeadlineOf(lTimeout));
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
    CTimeoutOverride timeout(this, lTimeout);
    LONG written = 0;
    HRESULT hr = m_pMessage->WriteString(bstrBuf, &written);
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

// ---------------------------------------------------------------- whole-response direct I/O

// Direct I/O keeps VISA's rules: a read takes what comes, a write sends at once, and a late reply
// stays readable. Only a failed read, or a write cut off part-way, puts the exchange out of step,
// and the next command, the driver's own or a direct one, then waits for the device to be back in
// step; when it cannot be brought back, that command fails as the driver's own would.
//
// A whole response is read kWholeResponseChunk bytes at a time into one growing result, in place
// where the session's library offers it, so that the work stays linear in the reply; its reads
// share one deadline, the session's time-out from the call's start. A response longer than the
// maximum is not kept: the device is cleared, so that its rest does not answer the next read, and
// the read fails.
template <class Chunk>
HRESULT CVisaComSession::ReadWholeResponse(Chunk readChunk)
{
    CComPtr<IMessage> message;
    GetIMessagePointer(&message);
    if (!message) return E_UNEXPECTED;
    CComQIPtr<IMessageInPlace> inPlace(message);
    const IoDeadline deadline = inPlace ? DeadlineOf(kIoKeepTimeout) : IoDeadline::Never();
    // Each chunk's read ends by the deadline, but a reply that keeps coming must not hold the whole
    // read past it either: the deadline is looked at every kChunksPerLook chunks, so that what a
    // look costs is spread over 64 KB and a read ends at most that much after it.
    constexpr int kChunksPerLook = 16;
    HRESULT hr;
    LONGLONG total = 0;
    int chunks = 0;
    do {
        LONG got = 0;
        if (++chunks % kChunksPerLook == 0 && deadline.WaitMs() == 0) {
            hr = ReportCallTimeout();
            break;
        }
        hr = readChunk(message.p, inPlace.p, got, deadline);
        // Bytes a read took before memory ran out are gone: the response is left part-read.
        if (hr == E_OUTOFMEMORY) total += got;
        if (SUCCEEDED(hr)) {
            total += got;
            if (Exchange() != nullptr && Exchange()->ResponseTooLong(total)) {
                Clear();
                // On a stream line the rest may still be coming.
                Exchange()->DirectReadFailed(true, true);
                SetErrorInfo(0, nullptr);
                return Exchange()->ReportResponseTooLong();
            }
        }
    } while (hr == kVisaCountReached);
    // A response left part-read, whatever stopped it, is out of step.
    if (FAILED(hr) && Exchange() != nullptr) Exchange()->DirectReadFailed(total > 0);
    return hr;
}

template <class Bytes>
HRESULT CVisaComSession::ReadWholeResponseBytes(Bytes& bytes)
{
    const HRESULT hr =
        ReadWholeResponse([&](IMessage* message, IMessageInPlace* inPlace, LONG& got, const IoDeadline& deadline) {
        if (inPlace != nullptr) return ReadInPlace(inPlace, bytes, got, deadline);
        SAFEARRAY* chunk = nullptr;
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
        return FAILED(hDestroy) && SUCCEEDED(h) ? hDestroy : h;
    });
    if (SUCCEEDED(hr)) m_lastDirectResponseSize = bytes.Held();
    return hr;
}

HRESULT CVisaComSession::ReadBytes(SAFEARRAY** ppsaData)
{
    if (ppsaData == nullptr) return ReportNullPointer("ReadBytes", "ppsaData");
    *ppsaData = nullptr;
    GrowingByteArray bytes(m_lastDirectResponseSize);
    const HRESULT hr = ReadWholeResponseBytes(bytes);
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
    bool inPlaceReads = false;
    GrowingText text(m_lastDirectResponseSize);
    std::u16string characters;
    CComBSTR chunk;
    const HRESULT hr =
        ReadWholeResponse([&](IMessage* message, IMessageInPlace* inPlace, LONG& got, const IoDeadline& deadline) {
        inPlaceReads = inPlace != nullptr;
        if (inPlaceReads) return ReadInPlace(inPlace, text, got, deadline);
        chunk.Empty();
        const HRESULT h = message->ReadString(kWholeResponseChunk, &chunk);
        if (SUCCEEDED(h)) {
            got = static_cast<LONG>(chunk.Length());
            try {
                characters.append(BstrView(chunk));
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        return h;
    });
    if (FAILED(hr)) return hr;
    if (inPlaceReads) m_lastDirectResponseSize = text.Held();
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
    HRESULT hr = RecoverBeforeDirectCommand();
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
    const HRESULT hr = RecoverBeforeDirectCommand();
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
