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

// The response is appended to the result as it comes, nothing in the result cleared first. Each read
// lands in a chunk that is appended; a result the caller reads into again and again has its room
// already and neither allocates nor is moved. Room is set aside only for a reply that has shown
// itself long: one that opens with a definite-length block is given the length its first bytes
// say, once; one that goes on past its first chunk is given the length of the last long response
// and a chunk to spare, so that long replies of about one length, read into new results, are each
// held once and never moved. What goes past the room goes into pieces that grow as it goes on,
// joined to the result once at its end, so that a reply of unforeseen length holds at most itself
// twice in the heap's count. In memory it holds less: the result's pages are taken only as the
// pieces are copied in, and each piece is freed once copied; the pieces are kept small (at most
// 256 KB) so that, where the C library gives a freed piece back to the system, the reply and one
// piece are what is held at the most. A short reply after a long one costs what the short one
// needs.
// So a response cut off at the maximum response size never held much more than that size in
// memory. The first bytes read before a failure stay in the result (at most the first chunk's
// worth: a failed read does no work after its deadline that grows with what came), unless the
// response was too long to keep; embedded zero bytes are kept. A carriage return that ends the
// response is the end of an instrument's CR LF line and is dropped, as the line reads of the input
// engine drop it, unless it is payload of a block that opens the message and runs to its end.
HRESULT CIoSession::ReadStringNoPoll(std::string& result, LONG lTimeout)
{
    return ReadOperation(lTimeout, [&](CInstrBuffer& buffer) {
        constexpr size_t kChunk = size_t{64} << 10;
        constexpr size_t kLargestPiece = size_t{1} << 18;
        constexpr size_t kMostKeptAfterFailure = kChunk;
        result.clear();
        LONG cbCapacity = 0;
        HRESULT hr = buffer.GetReadBufferSize(&cbCapacity);
        if (FAILED(hr)) return hr;
        const size_t cbBlock = static_cast<size_t>(cbCapacity);
        const size_t cbMost = static_cast<size_t>(
            std::min<LONGLONG>(GetMaxResponseSize() + 2 * static_cast<LONGLONG>(cbBlock), INT32_MAX));
        size_t total = 0;
        // At most what the response may still bring, but at least a block, so that a response
        // past the maximum is seen to be one.
        auto bounded = [&](size_t wanted) { return std::max(std::min(wanted, cbMost - std::min(cbMost, total)), cbBlock); };
        auto readInto = [&](char* pDest, size_t cbWanted, size_t* pcbGot) {
            LONG cbRead = 0;
            const HRESULT hrRead =
                ReadNoPoll(pDest, static_cast<LONG>(cbWanted), &cbRead, false, kIoKeepTimeout);
            *pcbGot = static_cast<size_t>(std::clamp<LONG>(cbRead, 0, static_cast<LONG>(cbWanted)));
            total += *pcbGot;
            return hrRead;
        };
        struct Piece {
            std::unique_ptr<char[]> bytes;
            size_t size;
        };
        std::vector<Piece> pieces;
        try {
            std::unique_ptr<char[]> chunk(new char[std::max(kChunk, cbBlock)]);
            size_t whole = 0;
            bool indefiniteBlock = false;
            bool tookRoom = false;
            size_t nextPiece = kChunk;
            hr = S_IO_MORE_DATA;
            while (hr == S_IO_MORE_DATA) {
                const size_t roomLeft = result.capacity() - result.size();
                if (pieces.empty() && (total == 0 || roomLeft > 0)) {
                    const bool firstRead = total == 0;
                    size_t got = 0;
                    hr = readInto(chunk.get(), firstRead ? bounded(kChunk) : std::min(bounded(kChunk), roomLeft), &got);
                    if (firstRead) {
                        const std::string_view first(chunk.get(), got);
                        whole = DefiniteBlockMessageLength(first);
                        indefiniteBlock = OpensIndefiniteBlock(first);
                        // The reply goes on: room for the length its block says, or for the last
                        // long one's, with a block or a chunk to spare so that its end comes in the
                        // room; taken before the first bytes go in, so that nothing is moved.
                        const size_t room = hr != S_IO_MORE_DATA           ? 0
                                            : whole > total                ? whole + cbBlock
                                            : m_cbLastLongResponse > kChunk ? m_cbLastLongResponse + kChunk
                                                                           : 0;
                        // A header past the maximum response size makes no room: the reply fails.
                        if (room > result.capacity() && (room <= cbMost || whole == 0)) {
                            result.reserve(std::min(room, cbMost));
                            tookRoom = true;
                        }
                    }
                    result.append(chunk.get(), got);
                } else {
                    const size_t wanted = bounded(nextPiece);
                    pieces.push_back({std::unique_ptr<char[]>(new char[wanted]), 0});
                    hr = readInto(pieces.back().bytes.get(), wanted, &pieces.back().size);
                    nextPiece = std::min(2 * nextPiece, kLargestPiece);
                }
            }
            const bool endsInBlockPayload = indefiniteBlock || (whole > 0 && total <= whole);
            size_t kept = total;
            if (FAILED(hr)) {
                const bool tooLong = static_cast<LONGLONG>(total) >= GetMaxResponseSize();
                kept = tooLong ? 0 : std::min(total, kMostKeptAfterFailure);
                if (result.size() > kept) result.resize(kept);
            } else if (!pieces.empty()) {
                result.reserve(total);
            }
            for (Piece& piece : pieces) {
                result.append(piece.bytes.get(), std::min(piece.size, kept - std::min(kept, result.size())));
                piece.bytes.reset();
            }
            // What a failed read made room for is given back, and so is room taken for this reply
            // when it came out far shorter.
            if ((FAILED(hr) && result.capacity() > kMostKeptAfterFailure + cbBlock) ||
                (tookRoom && result.capacity() > 2 * (kept + cbBlock)))
                result.shrink_to_fit();
            if (SUCCEEDED(hr) && kept > kChunk) m_cbLastLongResponse = kept;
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
