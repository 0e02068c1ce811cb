#pragma once
// Replies the large-reply benchmarks script into the simulated instrument.
#include <string>

namespace benchreplies {

// A definite-length block whose payload holds line feeds, so that only the block's own length
// ends it.
inline std::string Block(size_t size)
{
    std::string payload(size, 'b');
    for (size_t i = 0; i < payload.size(); i += 97) payload[i] = '\n';
    const std::string length = std::to_string(payload.size());
    std::string block = "#";
    block.append(std::to_string(length.size())).append(length).append(payload);
    return block;
}

// The length of Block(size), for a program that does not make the reply itself.
inline size_t BlockLength(size_t size) { return 2 + std::to_string(size).size() + size; }

// `size` bytes of comma-separated numbers in the instrument's own notation, without a block header:
// a reply whose length nothing announces.
inline std::string Numbers(size_t size)
{
    std::string text;
    text.reserve(size + 16);
    for (unsigned i = 0; text.size() < size; ++i) {
        if (!text.empty()) text += ',';
        text += "+1.2345";
        text += static_cast<char>('0' + i % 10);
        text += "E+00";
    }
    text.resize(size);
    // Never a separator at the end.
    if (!text.empty() && text.back() == ',') text.back() = '0';
    return text;
}

}  // namespace benchreplies
