#pragma once
// The channel interfaces that an IVI-C session's calls found by name, kept for the session so that
// the next call naming the same channel through the same interface need not fetch the root object
// and ask its channel collection again. A kept interface stands only while its driver's channel
// generation is the one it was found in, and never while the driver traces calls: a traced call
// runs the whole look-up, so that the collection's record is written. Closing the session
// forgets its channels. The table is bounded in entries and in the length of the names it keeps.
#include <cstdint>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/ivi/ivictypes.h"

class CDriver;

namespace ivic_channel_cache {

// The kept interface iid of the channel that `name` found in session vi, with a reference for the
// caller; null when none stands.
IUnknown* Find(ViSession vi, std::string_view name, REFIID iid) noexcept;
// Keeps `channel` (interface iid) under the name that found it. `root` is the driver object the
// collection belongs to, kept alive with the entry; `generation` is the driver's channel
// generation read before the collection was asked.
void Keep(ViSession vi, std::string_view name, REFIID iid, IUnknown* channel, IUnknown* root, const CDriver* driver,
          uint64_t generation) noexcept;
// Drops every channel kept for vi.
void Forget(ViSession vi) noexcept;
// How many interfaces are kept for vi.
size_t CountKept(ViSession vi) noexcept;

}  // namespace ivic_channel_cache
