// Replies on a raw socket or a serial line are framed by the stream transports' message framer:
// whatever the bytes, and however they arrive, the framer must cut the same messages (each ending
// with its terminator, a message without "#" at its first one), in time linear in the bytes.
//
// Input: byte 0 picks the terminator, bytes 1-2 the sizes of the reads that deliver the stream
// (cycled; 0: the rest at once), the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/visa/messageframer.h"

namespace {

// The lengths of the messages that end in the stream, the bytes delivered `pieces` at a time.
std::vector<size_t> Messages(const uint8_t* data, size_t size, uint8_t terminator, const std::vector<size_t>& pieces)
{
    visa::MessageFramer framer(terminator);
    std::vector<size_t> lengths;
    size_t current = 0, next = 0;
    for (size_t pos = 0; pos < size;) {
        const size_t piece = pieces.empty() ? size - pos : std::min(pieces[next++ % pieces.size()], size - pos);
        const size_t end = pos + piece;
        while (pos < end) {
            const size_t offered = end - pos;
            const size_t taken = framer.Scan(data + pos, offered);
            if (taken > offered) std::abort();
            // A message still going takes every byte it is given.
            if (!framer.MessageEnded() && taken != offered) std::abort();
            current += taken;
            pos += taken;
            if (framer.MessageEnded()) {
                if (taken == 0 || data[pos - 1] != terminator) std::abort();
                lengths.push_back(current);
                current = 0;
            }
        }
    }
    return lengths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    static const uint8_t kTerminators[] = {'\n', '\r', ';', 0};
    const uint8_t terminator = kTerminators[data[0] % 4];
    std::vector<size_t> pieces;
    for (size_t i = 1; i < 3; ++i)
        if (data[i] != 0) pieces.push_back(data[i] % 64 + 1);
    const uint8_t* stream = data + 3;
    const size_t length = size - 3;

    const std::vector<size_t> whole = Messages(stream, length, terminator, {});
    if (Messages(stream, length, terminator, pieces) != whole) std::abort();
    if (Messages(stream, length, terminator, {1}) != whole) std::abort();

    // A message holding no "#" has no block: it ends at its first terminator.
    size_t start = 0;
    for (size_t n : whole) {
        bool hash = false;
        for (size_t i = start; i < start + n; ++i) {
            if (stream[i] == '#') hash = true;
            if (!hash && stream[i] == terminator && i + 1 != start + n) std::abort();
        }
        start += n;
    }
    return 0;
}
