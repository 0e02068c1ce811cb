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

}  // namespace benchreplies
