// Typed queries and reads. A typed query sends its command as one message and reads the reply; it
// does not discard input left unread by an earlier operation, which is then read as the answer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/session/dfwreadrange.h"
#include "dfw/format/dfwscannumber.h"
#include "platform/com/bstr.h"

// ---------------------------------------------------------------- queries

// The output is checked before the command goes out: a reply that nobody could take would be left
// behind for the next reader.
template <class Reply>
HRESULT CIoSession::QueryStringT(const std::string& command, Reply readReply, LONG lTimeout)
{
    // The command and its reply are one call: they share its deadline.
    return BufferOperation(lTimeout, [&](CInstrBuffer&) {
        HRESULT hr = WriteStringNoPoll(command, true, kIoKeepTimeout);
        return FAILED(hr) ? hr : readReply();
    });
}

HRESULT CIoSession::CheckBstrResult(BSTR* pbstrResult)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (pbstrResult == nullptr) return ReportNullPointer("pbstrResult");
    *pbstrResult = nullptr;
    return S_OK;
}

HRESULT CIoSession::QueryStringNoPoll(const std::string& command, BSTR* pbstrResult, LONG lTimeout)
{
    HRESULT hr = CheckBstrResult(pbstrResult);
    if (FAILED(hr)) return hr;
    return QueryStringT(command, [&] { return ReadStringNoPoll(pbstrResult, lTimeout); }, lTimeout);
}

HRESULT CIoSession::QueryStringNoPoll(const std::string& command, std::string& result, LONG lTimeout)
{
    return QueryStringT(command, [&] { return ReadStringNoPoll(result, lTimeout); }, lTimeout);
}

template <class T>
HRESULT CIoSession::QueryNumberNoPollT(const std::string& command, T* pValue, bool bFlush, LONG lTimeout)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (pValue == nullptr) return ReportNullPointer("pValue");
    return QueryStringT(command, [&] { return ReadNumberNoPoll(pValue, bFlush, lTimeout); }, lTimeout);
}

// ---------------------------------------------------------------- raw reads

HRESULT CIoSession::ReadNoPoll(SAFEARRAY** ppsa, LONG lCount, bool bFlush, LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        if (ppsa == nullptr) return ReportNullPointer("ppsa");
        if (lCount < 0) return ReportInvalidCount("lCount", lCount);
        return buffer.Read(ppsa, lCount, bFlush);
    });
}

HRESULT CIoSession::ReadNoPoll(char* pBuf, LONG lCount, LONG* plActual, bool bFlush, LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        if (pBuf == nullptr) return ReportNullPointer("pBuf");
        if (lCount < 0) return ReportInvalidCount("lCount", lCount);
        return buffer.Read(pBuf, lCount, plActual, bFlush);
    });
}

HRESULT CIoSession::ReadNoPoll(char* pch, LONG lTimeout)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (pch == nullptr) return ReportNullPointer("pch");
    return ReadNoPoll(pch, 1, nullptr, false, lTimeout);
}

// ---------------------------------------------------------------- whole responses

namespace {

// The length of a message that begins with a definite-length block ("#<n><len>"), header
// included; 0 when its first bytes do not show one. Bytes after the block are not foreseen.
size_t DefiniteBlockMessageLength(std::string_view first)
{
    if (first.size() < 2 || first[0] != '#' || first[1] < '1' || first[1] > '9') return 0;
    const size_t digits = static_cast<size_t>(first[1] - '0');
    if (first.size() < 2 + digits) return 0;
    size_t length = 0;
    for (char c : first.substr(2, digits)) {
        if (c < '0' || c > '9') return 0;
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    return 2 + digits + length;
}

// An indefinite-length block ("#0"): its payload runs to the end of the message.
bool OpensIndefiniteBlock(std::string_view first) { return first.size() >= 2 && first[0] == '#' && first[1] == '0'; }

}  // namespace

// The response read straight into memory: into the result's own storage as far as it goes (a
// caller that reads replies of one length again and again neither allocates nor copies), and a new
// result starts with room for the last response's length when that was long, so that long replies
// of one length read into new results go straight into them as well and hold nothing beside the
// reply. A message
// that opens with a definite-length block says its length in its first bytes: the result is made
// that long once and the rest read straight into it, so that it never holds much more than the
// reply. Anything else goes on into pieces that grow as it goes on, joined to the result once at
// its end. Only what the result grows by is zero-filled (by resize).
// So a response cut off at the maximum response size never held much more than that size in
// memory. The first bytes read before a failure stay in the result (at most the first piece's
// worth: a failed read does no work after its deadline that grows with what came), unless the
// response was too long to keep; embedded zero bytes are kept. A carriage return that ends the
// response is the end of an instrument's CR LF line and is dropped, as the line reads of the input
// engine drop it, unless it is payload of a block that opens the message and runs to its end.
HRESULT CIoSession::ReadStringNoPoll(std::string& result, LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        constexpr size_t kFirstPiece = size_t{64} << 10;
        constexpr size_t kLargestPiece = size_t{1} << 20;
        constexpr size_t kMostKeptAfterFailure = kFirstPiece;
        LONG cbCapacity = 0;
        HRESULT hr = buffer.GetReadBufferSize(&cbCapacity);
        if (FAILED(hr)) {
            result.clear();
            return hr;
        }
        const size_t cbBlock = static_cast<size_t>(cbCapacity);
        const size_t cbMost = static_cast<size_t>(
            std::min<LONGLONG>(GetMaxResponseSize() + 2 * static_cast<LONGLONG>(cbBlock), INT32_MAX));
        auto readInto = [&](char* pDest, size_t cbWanted, size_t* pcbGot) {
            LONG cbRead = 0;
            const HRESULT hrRead =
                ReadNoPoll(pDest, static_cast<LONG>(cbWanted), &cbRead, false, kIoKeepTimeout);
            *pcbGot = static_cast<size_t>(std::clamp<LONG>(cbRead, 0, static_cast<LONG>(cbWanted)));
            return hrRead;
        };
        struct Piece {
            std::unique_ptr<char[]> bytes;
            size_t size;
        };
        std::vector<Piece> pieces;
        // Bytes read and where they lie: the first inResult in the result, the rest in pieces.
        size_t inResult = 0;
        size_t total = 0;
        try {
            // One block past the result's length where its storage allows, so that a reply of
            // the last one's length ends within this read.
            size_t room = std::min(result.size(), cbMost);
            if (room > 0 && result.capacity() >= room + cbBlock) room += cbBlock;
            // (A short one is read as it always was: into a first piece.)
            const bool roomOfLastResponse = room == 0 && m_cbLastWholeResponse > kFirstPiece;
            if (roomOfLastResponse) room = std::min(m_cbLastWholeResponse + cbBlock, cbMost);
            hr = S_IO_MORE_DATA;
            if (room > 0) {
                result.resize(room);
                hr = readInto(result.data(), room, &inResult);
                total = inResult;
            }
            size_t next = kFirstPiece;
            auto readPiece = [&] {
                const size_t wanted = std::max(std::min(next, cbMost - std::min(cbMost, total)), cbBlock);
                pieces.push_back({std::unique_ptr<char[]>(new char[wanted]), 0});
                hr = readInto(pieces.back().bytes.get(), wanted, &pieces.back().size);
                total += pieces.back().size;
                next = std::min(2 * next, kLargestPiece);
            };
            if (hr == S_IO_MORE_DATA && room == 0) readPiece();
            const std::string_view first = room > 0         ? std::string_view(result.data(), inResult)
                                           : pieces.empty() ? std::string_view()
                                                            : std::string_view(pieces[0].bytes.get(), pieces[0].size);
            const size_t whole = DefiniteBlockMessageLength(first);
            const bool indefiniteBlock = OpensIndefiniteBlock(first);
            if (hr == S_IO_MORE_DATA && whole > total && whole <= cbMost) {
                // A block to spare, as below, for a reused result.
                result.resize(inResult);
                result.reserve(whole + cbBlock);
                result.resize(whole);
                for (Piece& piece : pieces) {
                    std::memcpy(result.data() + inResult, piece.bytes.get(), piece.size);
                    inResult += piece.size;
                }
                pieces.clear();
                size_t got = 0;
                hr = readInto(result.data() + inResult, whole - inResult, &got);
                inResult += got;
                total = inResult;
            }
            while (hr == S_IO_MORE_DATA) readPiece();
            const bool endsInBlockPayload = indefiniteBlock || (whole > 0 && total <= whole);
            size_t kept = total;
            if (FAILED(hr)) {
                const bool tooLong = static_cast<LONGLONG>(total) >= GetMaxResponseSize();
                kept = tooLong ? 0 : std::min(total, kMostKeptAfterFailure);
            } else if (!pieces.empty()) {
                // A block to spare, so that a reply of this length next time ends within the read
                // into the result's own storage.
                result.reserve(total + cbBlock);
            }
            result.resize(kept);
            // What a failed read made room for is given back (a copy of what is kept), and so is
            // a new result's room when the reply came out far shorter than the last one.
            if ((FAILED(hr) && result.capacity() > kMostKeptAfterFailure + cbBlock) ||
                (roomOfLastResponse && result.capacity() > 2 * (kept + cbBlock)))
                result.shrink_to_fit();
            size_t at = inResult;
            for (Piece& piece : pieces) {
                const size_t cb = std::min(piece.size, kept - std::min(kept, at));
                if (cb > 0) std::memcpy(result.data() + at, piece.bytes.get(), cb);
                at += piece.size;
                piece.bytes.reset();
            }
            if (SUCCEEDED(hr)) m_cbLastWholeResponse = kept;
            if (hr == S_OK && !endsInBlockPayload && !result.empty() && result.back() == '\r') result.pop_back();
        } catch (const std::bad_alloc&) {
            result.clear();
            return ErrorReporter()->ReportOutOfMemory("Couldn't allocate temporary buffer.");
        }
        return hr;
    });
}

HRESULT CIoSession::ReadStringNoPoll(BSTR* pbstrResult, LONG lTimeout)
{
    HRESULT hr = CheckBstrResult(pbstrResult);
    if (FAILED(hr)) return hr;
    std::string text;
    hr = ReadStringNoPoll(text, lTimeout);
    if (FAILED(hr)) return hr;
    // As a C string the text ends at its first zero byte.
    BSTR bstr = BstrFromNarrow(std::string_view(text.c_str()));
    if (bstr == nullptr) return ErrorReporter()->ReportOutOfMemory("Couldn't allocate the result string.");
    *pbstrResult = bstr;
    return hr;
}

// ---------------------------------------------------------------- numbers

// One number of the current response, read as a double ("%e", at most 100 characters) and
// checked against the range of T before it is stored. With bFlush the rest of the response is
// gone also when the value is refused.
template <class T> HRESULT CIoSession::ReadNumberNoPollT(T* pValue, bool bFlush, LONG lTimeout)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (pValue == nullptr) return ReportNullPointer("pValue");
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        std::string directive = "%e";
        double value = 0.0;
        HRESULT hrRead = ScanElement<double>(&buffer, directive, kNumberWidth, &value);
        if (SUCCEEDED(hrRead) && bFlush) hrRead = buffer.FlushRead();
        if (FAILED(hrRead)) return hrRead;
        hrRead = CheckReadRange<T>(value, ErrorReporter());
        if (FAILED(hrRead)) return hrRead;
        *pValue = static_cast<T>(value);  // integers truncated toward zero
        return hrRead;
    });
}

HRESULT CIoSession::ReadNumberOf(IoElements pValue, bool bFlush, LONG lTimeout)
{
    return std::visit([&](auto* p) { return ReadNumberNoPollT(p, bFlush, lTimeout); }, pValue);
}

HRESULT CIoSession::QueryNumberOf(const std::string& command, IoElements pValue, bool bFlush, LONG lTimeout)
{
    return std::visit([&](auto* p) { return QueryNumberNoPollT(command, p, bFlush, lTimeout); }, pValue);
}
