// IEEE 488.2 definite-length binary blocks over the session: "#", the digit count, the byte count,
// then the elements in the instrument's byte order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/format/dfwscanelement.h"
#include "dfw/format/dfwscannumber.h"
#include "dfw/format/dfwswapbytes.h"
#include "platform/com/safearray.h"

namespace {

// The header's length field holds at most nine digits.
constexpr int64_t kMaxBlockBytes = 999999999;
// Byte-swapped elements go out through a staging area of this many bytes.
constexpr LONG kSwapChunkBytes = 4096;
// The rest of a block is discarded through a scratch area of this many bytes.
constexpr LONG kDiscardChunkBytes = 1000;

const char kHeaderNotFound[] = "Binary block header not found.";

}  // namespace

// ---------------------------------------------------------------- writes

// The buffer takes every byte of a write or fails: a device that accepts fewer bytes than a
// transfer holds is reported where that happens, by the write block's flush ("Flush of formatted
// I/O write buffer only successfully sent ..."), so a block write has no short count of its own.
template <class T>
HRESULT CIoSession::WriteBinaryBlockNoPollT(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout)
{
    return BufferOperation(lTimeout, [&](CInstrBuffer& buffer) {
        constexpr LONG s = static_cast<LONG>(sizeof(T));
        const int64_t cbTotal = static_cast<int64_t>(lCount) * s;
        if (lCount < 0 || cbTotal > kMaxBlockBytes) return ReportInvalidCount("lCount", lCount);
        if (pValues == nullptr && lCount > 0) return ReportNullPointer("pValues");
        const LONG cbBlock = static_cast<LONG>(cbTotal);
        char header[16];
        char digits[12];
        std::snprintf(digits, sizeof digits, "%d", cbBlock);
        std::snprintf(header, sizeof header, "#%d%s", static_cast<int>(std::strlen(digits)), digits);
        const LONG cbHeader = static_cast<LONG>(std::strlen(header));
        HRESULT hr = WriteNoPoll(header, cbHeader, nullptr, false, kIoKeepTimeout);
        if (FAILED(hr)) return hr;

        if (s > 1 && lCount > 0 && buffer.GetBigEndian()) {
            // Swapped through a staging area; the last piece carries the flush flag.
            constexpr LONG kPerChunk = kSwapChunkBytes / s;
            T staged[kPerChunk];
            for (LONG i = 0; i < lCount; i += kPerChunk) {
                const LONG n = std::min(kPerChunk, lCount - i);
                std::memcpy(staged, pValues + i, static_cast<size_t>(n) * s);
                hr = SwapBytes(staged, n);
                if (FAILED(hr)) return hr;
                const bool bLast = i + n == lCount;
                hr = WriteNoPoll(reinterpret_cast<const char*>(staged), n * s, nullptr, bLast && bFlush,
                                 kIoKeepTimeout);
                if (FAILED(hr)) return hr;
            }
            return hr;
        }
        // An empty block still carries the flush flag, so that it ends its command.
        static const char kNoData[1] = {};
        const char* pData = pValues != nullptr ? reinterpret_cast<const char*>(pValues) : kNoData;
        return WriteNoPoll(pData, cbBlock, nullptr, bFlush, kIoKeepTimeout);
    });
}

HRESULT CIoSession::WriteBinaryBlockNoPoll(SAFEARRAY* psaValues, bool bFlush, LONG lTimeout)
{
    return WriteSafeArrayAs(psaValues, [&](const auto* pValues, LONG lCount) {
        return WriteBinaryBlockNoPoll(pValues, lCount, bFlush, lTimeout);
    });
}

// ---------------------------------------------------------------- the header

// Each read is made only while the response goes on: a header cut short never waits for a
// response that is not coming.
HRESULT CIoSession::ReadBinaryBlockHeader(bool bSeek, ULONG* pcbBlock)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    auto notFound = [&] { return ErrorReporter()->ReportUnexpectedResponse(kHeaderNotFound); };
    char ch = 0;
    bool got = false;
    do {
        hr = ReadScanByte(Buffer(), &ch, &got);
        if (FAILED(hr)) return hr;
        if (!got) return notFound();
        if (ch == '#') break;
        if (!bSeek || hr != S_IO_MORE_DATA) return notFound();
    } while (true);
    if (hr != S_IO_MORE_DATA) return notFound();
    hr = ReadScanByte(Buffer(), &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got || ch < '1' || ch > '9' || hr != S_IO_MORE_DATA) return notFound();
    const LONG cDigits = ch - '0';
    char digits[9];
    LONG cRead = 0;
    hr = Buffer()->Read(digits, cDigits, &cRead, false);
    if (FAILED(hr)) return hr;
    if (cRead < cDigits) return notFound();
    ULONG cb = 0;
    for (LONG i = 0; i < cDigits; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return notFound();
        cb = cb * 10 + static_cast<ULONG>(digits[i] - '0');
    }
    *pcbBlock = cb;
    return hr;
}

// ---------------------------------------------------------------- reads

// Up to cbWanted data bytes while the response goes on, however the device splits them;
// *pStatus is the status of the last read (S_OK: the response has ended).
HRESULT CIoSession::ReadBlockBytes(char* pDest, LONG cbWanted, LONG* pcbReceived, HRESULT* pStatus)
{
    *pcbReceived = 0;
    while (*pcbReceived < cbWanted && *pStatus == S_IO_MORE_DATA) {
        LONG cbGot = 0;
        const HRESULT hr = Buffer()->ReadBinaryBlockData(pDest + *pcbReceived, cbWanted - *pcbReceived, &cbGot, false);
        if (FAILED(hr)) return hr;
        *pStatus = hr;
        *pcbReceived += cbGot;
        if (cbGot == 0) break;
    }
    return S_OK;
}

// After the elements: without bFlush the last read's status; with it the rest of the payload is
// discarded by count and the response then ended, so that neither a terminator of another length
// nor a short payload leaves the reader waiting or reading into the next response.
HRESULT CIoSession::EndBinaryBlock(int64_t cbRemaining, HRESULT status, bool bFlush)
{
    if (!bFlush) return status;
    char scratch[kDiscardChunkBytes];
    while (cbRemaining > 0 && status == S_IO_MORE_DATA) {
        LONG cbGot = 0;
        const LONG cbChunk = static_cast<LONG>(std::min<int64_t>(cbRemaining, kDiscardChunkBytes));
        const HRESULT hr = ReadBlockBytes(scratch, cbChunk, &cbGot, &status);
        if (FAILED(hr)) return hr;
        if (cbGot == 0) break;
        cbRemaining -= cbGot;
    }
    return Buffer()->FlushRead();
}

template <class T>
HRESULT CIoSession::ReadBinaryBlockNoPollT(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,
                                           LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        constexpr LONG s = static_cast<LONG>(sizeof(T));
        if (lCapacity < 0) return ReportInvalidCount("lCapacity", lCapacity);
        if (pData == nullptr && lCapacity > 0) return ReportNullPointer("pData");
        ULONG cbBlock = 0;
        HRESULT status = ReadBinaryBlockHeader(bSeek, &cbBlock);
        if (FAILED(status)) return status;
        const LONG cbWanted = static_cast<LONG>(std::min<int64_t>(static_cast<int64_t>(lCapacity) * s, cbBlock));
        LONG cbReceived = 0;
        HRESULT hr = ReadBlockBytes(reinterpret_cast<char*>(pData), cbWanted, &cbReceived, &status);
        if (FAILED(hr)) return hr;
        const LONG cElements = cbReceived / s;
        if (buffer.GetBigEndian()) {
            hr = SwapBytes(pData, cElements);
            if (FAILED(hr)) return hr;
        }
        if (plActual != nullptr) *plActual = cElements;
        return EndBinaryBlock(static_cast<int64_t>(cbBlock) - cbReceived, status, bFlush);
    });
}

// The array grows with the data that actually arrive, up to the header's count: a header alone
// claims no memory.
template <class T>
HRESULT CIoSession::ReadBinaryBlockSafeArrayT(SAFEARRAY** ppsaData, bool bSeek, bool bFlush, LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        constexpr ULONG s = sizeof(T);
        constexpr ULONG kFirstElements = 65536 / s;
        ULONG cbBlock = 0;
        HRESULT status = ReadBinaryBlockHeader(bSeek, &cbBlock);
        if (FAILED(status)) return status;
        const ULONG cElements = cbBlock / s;
        ULONG capacity = std::min(cElements, kFirstElements);
        SAFEARRAY* psa = SafeArrayCreateVectorEx(ScanElementTraits<T>::vt, 0, capacity, nullptr);
        if (psa == nullptr) return ErrorReporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
        LONG cbReceived = 0;  // of the elements' cElements * s bytes
        HRESULT hr = S_OK;
        for (;;) {
            void* pData = nullptr;
            hr = SafeArrayAccessData(psa, &pData);
            if (FAILED(hr)) break;
            LONG cbGot = 0;
            hr = ReadBlockBytes(static_cast<char*>(pData) + cbReceived, static_cast<LONG>(capacity * s) - cbReceived,
                                &cbGot, &status);
            cbReceived += cbGot;
            const HRESULT hrUnlock = SafeArrayUnaccessData(psa);
            if (SUCCEEDED(hr) && FAILED(hrUnlock)) hr = hrUnlock;
            if (FAILED(hr) || static_cast<ULONG>(cbReceived) < capacity * s || capacity == cElements ||
                status != S_IO_MORE_DATA)
                break;
            capacity = capacity > cElements / 2 ? cElements : capacity * 2;
            SAFEARRAYBOUND grown{capacity, 0};
            hr = SafeArrayRedim(psa, &grown);
            if (FAILED(hr)) break;
        }
        const ULONG cReceived = static_cast<ULONG>(cbReceived) / s;
        if (SUCCEEDED(hr) && buffer.GetBigEndian() && cReceived > 0) {
            void* pData = nullptr;
            hr = SafeArrayAccessData(psa, &pData);
            if (SUCCEEDED(hr)) {
                hr = SwapBytes(static_cast<T*>(pData), static_cast<LONG>(cReceived));
                const HRESULT hrUnlock = SafeArrayUnaccessData(psa);
                if (SUCCEEDED(hr) && FAILED(hrUnlock)) hr = hrUnlock;
            }
        }
        if (SUCCEEDED(hr) && cReceived < capacity) {
            SAFEARRAYBOUND used{cReceived, 0};
            hr = SafeArrayRedim(psa, &used);
        }
        if (SUCCEEDED(hr)) hr = EndBinaryBlock(static_cast<int64_t>(cbBlock) - cbReceived, status, bFlush);
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
        *ppsaData = psa;
        return hr;
    });
}

HRESULT CIoSession::ReadBinaryBlockNoPoll(SAFEARRAY** ppsaData, LONG eType, bool bSeek, bool bFlush, LONG lTimeout)
{
    HRESULT hr = PrepareSafeArrayOutput(ppsaData);
    if (FAILED(hr)) return hr;
    switch (eType) {
    case IO_ELEMENT_BYTE: return ReadBinaryBlockSafeArrayT<BYTE>(ppsaData, bSeek, bFlush, lTimeout);
    case IO_ELEMENT_SHORT: return ReadBinaryBlockSafeArrayT<SHORT>(ppsaData, bSeek, bFlush, lTimeout);
    case IO_ELEMENT_LONG: return ReadBinaryBlockSafeArrayT<LONG>(ppsaData, bSeek, bFlush, lTimeout);
    case IO_ELEMENT_FLOAT: return ReadBinaryBlockSafeArrayT<float>(ppsaData, bSeek, bFlush, lTimeout);
    case IO_ELEMENT_DOUBLE: return ReadBinaryBlockSafeArrayT<double>(ppsaData, bSeek, bFlush, lTimeout);
    default: return ErrorReporter()->ReportInvalidValue("eType", eType, "%d", "");
    }
}

HRESULT CIoSession::WriteBinaryBlockOf(IoConstElements pValues, LONG lCount, bool bFlush, LONG lTimeout)
{
    return std::visit([&](auto* p) { return WriteBinaryBlockNoPollT(p, lCount, bFlush, lTimeout); }, pValues);
}

HRESULT CIoSession::ReadBinaryBlockOf(IoElements pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,
                                      LONG lTimeout)
{
    return std::visit([&](auto* p) { return ReadBinaryBlockNoPollT(p, lCapacity, plActual, bSeek, bFlush, lTimeout); },
                      pData);
}
