// IEEE 488.2 binary blocks and raw binary data on input.
//
// The header of a block comes from the instrument, so nothing is sized by it: payload goes
// straight into the caller's array (which the format sized), and what does not fit is read and
// dropped in fixed chunks; growable destinations grow as the bytes arrive.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dfw/format/dfwscanarray.h"
#include "dfw/format/dfwscanelement.h"
#include "dfw/format/dfwscannumber.h"
#include "platform/com/safearray.h"

namespace {

constexpr int64_t kMaxPiece = 1 << 30;      // one ReadBinaryBlockData call at most
constexpr int64_t kChunk = 64 * 1024;       // growth step of a SAFEARRAY payload
constexpr int64_t kRawChunkElements = 500;  // raw data of unknown size

// The element count of a block or raw-data directive: its first run of decimal digits.
LONG DirectiveCount(const std::string& directive)
{
    size_t i = directive.find_first_of("0123456789");
    if (i == std::string::npos) return -1;
    int64_t v = 0;
    for (; i < directive.size() && IsDecimalDigit(directive[i]); ++i)
        v = std::min<int64_t>(v * 10 + (directive[i] - '0'), INT32_MAX);
    return static_cast<LONG>(v);
}

// "#", one digit n, n length digits. *pLength is -1 for the indefinite form "#0".
HRESULT ReadBlockHeader(IIoBuffer* pBuffer, int64_t* pLength)
{
    char ch;
    bool got;
    HRESULT hr = ReadScanByte(pBuffer, &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got || ch != '#' || hr != S_IO_MORE_DATA) return E_UNEXPECTED;
    hr = ReadScanByte(pBuffer, &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got || !IsDecimalDigit(ch)) return E_UNEXPECTED;
    int n = ch - '0';
    if (n == 0) {
        *pLength = -1;
        return hr;
    }
    if (hr != S_IO_MORE_DATA) return E_UNEXPECTED;
    char digits[9];
    LONG cb = 0;
    hr = pBuffer->Read(digits, n, &cb, false);
    if (FAILED(hr)) return hr;
    if (cb != n) return E_UNEXPECTED;
    int64_t length = 0;
    for (int i = 0; i < n; ++i) {
        if (!IsDecimalDigit(digits[i])) return E_UNEXPECTED;
        length = length * 10 + (digits[i] - '0');
    }
    *pLength = length;
    return hr;
}

template <class T> HRESULT StoreCount(int* pCount, int64_t elements, HRESULT hr)
{
    if (pCount && SUCCEEDED(hr)) *pCount = static_cast<int>(std::min<int64_t>(elements, INT32_MAX));
    return hr;
}

// The payload of one field, read while the response goes on: a read never asks the buffer for
// bytes once a read has said that the response ended.
struct CPayload {
    IIoBuffer* pBuffer;
    HRESULT hr;         // the status of the last read; at first that of the header
    int64_t total = 0;  // bytes that came

    // Up to cb bytes into p (terminator bytes included); returns how many came.
    int64_t Read(char* p, int64_t cb)
    {
        int64_t done = 0;
        while (done < cb && hr == S_IO_MORE_DATA) {
            LONG want = static_cast<LONG>(std::min(cb - done, kMaxPiece));
            LONG got = 0;
            hr = pBuffer->ReadBinaryBlockData(p + done, want, &got, false);
            if (FAILED(hr)) break;
            got = std::clamp<LONG>(got, 0, want);
            done += got;
            if (got == 0) break;  // no progress: nothing more is coming
        }
        total += done;
        return done;
    }
    // Up to cb bytes read and dropped in fixed chunks: nothing is sized by cb.
    int64_t Discard(int64_t cb)
    {
        char chunk[4096];
        int64_t done = 0;
        while (done < cb && hr == S_IO_MORE_DATA) {
            int64_t want = std::min<int64_t>(cb - done, sizeof chunk);
            int64_t got = Read(chunk, want);
            done += got;
            if (got < want) break;
        }
        return done;
    }
    // A definite block must deliver all it announced; anything less is a malformed reply.
    HRESULT Result(int64_t length) const
    {
        if (FAILED(hr)) return hr;
        return (length >= 0 && total < length) ? E_UNEXPECTED : hr;
    }
};

template <class T> HRESULT SkipBlockData(CPayload& payload, LONG count, int* pCount, int64_t length)
{
    if (count < 0 && length < 0) {
        // The rest of the response, read to its end: a buffer that has not loaded the response
        // yet would otherwise leave all of it for the next read.
        payload.Discard(INT64_MAX);
        return StoreCount<T>(pCount, 0, payload.Result(length));
    }
    payload.Discard(length >= 0 ? length : int64_t{count} * sizeof(T));
    return StoreCount<T>(pCount, payload.total / static_cast<int64_t>(sizeof(T)), payload.Result(length));
}

template <class T>
HRESULT ReadBlockIntoArray(CPayload& payload, va_list* pArgs, LONG count, int* pCount, int64_t length, bool swap)
{
    if (count < 0) return E_UNEXPECTED;
    T* pArray = va_arg(*pArgs, T*);
    if (!pArray) return E_INVALIDARG;
    int64_t room = int64_t{count} * sizeof(T);
    int64_t want = length >= 0 ? std::min(room, length) : room;
    int64_t stored = payload.Read(reinterpret_cast<char*>(pArray), want);
    if (length > want && stored == want) payload.Discard(length - want);
    HRESULT hr = payload.Result(length);
    if (FAILED(hr)) return hr;
    if (swap) SwapBytes(pArray, static_cast<LONG>(stored / static_cast<int64_t>(sizeof(T))));
    return StoreCount<T>(pCount, payload.total / static_cast<int64_t>(sizeof(T)), hr);
}

template <class T>
HRESULT ReadBlockIntoSafeArray(CPayload& payload, va_list* pArgs, LONG count, int* pCount, int64_t length,
                               bool swap, bool indefinite)
{
    SAFEARRAY** ppsa = va_arg(*pArgs, SAFEARRAY**);
    if (!ppsa) return E_INVALIDARG;
    // Without a count the payload runs to its length, or for raw data to the end of the response;
    // an indefinite block without a count has no end the engine could honour.
    bool toEnd = count < 0 && length < 0;
    if (toEnd && indefinite) return E_UNEXPECTED;
    int64_t limit = length >= 0 ? length : toEnd ? INT64_MAX : int64_t{count} * sizeof(T);
    int64_t keep = count >= 0 ? std::min<int64_t>(limit, int64_t{count} * sizeof(T)) : limit;
    int64_t step = toEnd ? kRawChunkElements * sizeof(T) : kChunk;

    // The array grows as the bytes arrive.
    std::vector<char> bytes;
    int64_t kept = 0;
    while (kept < keep && payload.hr == S_IO_MORE_DATA) {
        int64_t piece = std::min(step, keep - kept);
        try {
            bytes.resize(static_cast<size_t>(kept + piece));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        int64_t got = payload.Read(bytes.data() + kept, piece);
        kept += got;
        if (got < piece) break;
    }
    if (length > keep && kept == keep) payload.Discard(length - keep);
    HRESULT hr = payload.Result(length);
    if (FAILED(hr)) return hr;

    int64_t k = kept / static_cast<int64_t>(sizeof(T));
    if (k > INT32_MAX) return E_OUTOFMEMORY;
    SAFEARRAY* psa = SafeArrayCreateVector(ScanElementTraits<T>::vt, 0, static_cast<ULONG>(k));
    if (!psa) return E_OUTOFMEMORY;
    if (k > 0) {
        std::memcpy(psa->pvData, bytes.data(), static_cast<size_t>(k) * sizeof(T));
        if (swap) SwapBytes(static_cast<T*>(psa->pvData), static_cast<LONG>(k));
    }
    HRESULT hrStore = ReplaceSafeArray(ppsa, psa);
    if (FAILED(hrStore)) return hrStore;
    return StoreCount<T>(pCount, k, hr);
}

// The payload after the header (status hrHeader): length -1 when none states it.
template <class T>
HRESULT ReadPayloadArg(IIoBuffer* pBuffer, HRESULT hrHeader, std::string& directive, va_list* pArgs, bool suppress,
                       int* pCount, int64_t length, bool swap, bool indefinite)
{
    CPayload payload{pBuffer, hrHeader};
    LONG count = DirectiveCount(directive);
    if (suppress) return SkipBlockData<T>(payload, count, pCount, length);
    if (directive.find("$S") == std::string::npos)
        return ReadBlockIntoArray<T>(payload, pArgs, count, pCount, length, swap);
    return ReadBlockIntoSafeArray<T>(payload, pArgs, count, pCount, length, swap, indefinite);
}

}  // namespace

template <class T> HRESULT ReadBinaryBlockArg(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs)
{
    bool suppress = false;
    int* pCount = nullptr;
    HRESULT hr = PrepareScanfDirective(directive, pArgs, &suppress, nullptr, &pCount, nullptr);
    if (FAILED(hr)) return hr;
    int64_t length = -1;
    hr = ReadBlockHeader(pBuffer, &length);
    if (FAILED(hr)) return hr;
    return ReadPayloadArg<T>(pBuffer, hr, directive, pArgs, suppress, pCount, length, pBuffer->GetBigEndian(),
                             length < 0);
}

template <class T> HRESULT ReadRawBinaryArg(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs)
{
    bool suppress = false;
    int* pCount = nullptr;
    HRESULT hr = PrepareScanfDirective(directive, pArgs, &suppress, nullptr, &pCount, nullptr);
    if (FAILED(hr)) return hr;
    bool swap = directive.find("!ol") == std::string::npos;
    return ReadPayloadArg<T>(pBuffer, S_IO_MORE_DATA, directive, pArgs, suppress, pCount, -1, swap, false);
}

#define TDC_SCAN_BLOCK_INSTANCES(T)                                                  \
    template HRESULT ReadBinaryBlockArg<T>(IIoBuffer*, std::string&, va_list*);          \
    template HRESULT ReadRawBinaryArg<T>(IIoBuffer*, std::string&, va_list*);
TDC_SCAN_BLOCK_INSTANCES(BYTE)
TDC_SCAN_BLOCK_INSTANCES(SHORT)
TDC_SCAN_BLOCK_INSTANCES(LONG)
TDC_SCAN_BLOCK_INSTANCES(float)
TDC_SCAN_BLOCK_INSTANCES(double)
TDC_SCAN_BLOCK_INSTANCES(__int64)
