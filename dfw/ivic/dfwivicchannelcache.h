#pragma once
// The channel interfaces that an IVI-C session's calls found by name, kept for the session so that
// the next call naming the same channel through the same interface need not fetch the root object
// and ask its channel collection again. A kept interface stands only while its driver's channel
// generation is the one it was found in, and never while the driver traces calls: a traced call
// runs the whole look-up, so that the collection's record is written. Closing the session
// forgets its channels. The table is bounded in entries and in the length of the names it keeps.
//
// A kept channel is taken under the table's lock alone while no thread holds its session locked
// through LockSession: LockSession notes its hold here before it takes the session's lock, and a
// close stops the session's look-ups here before it disposes of the session, both under the
// table's lock, so that such a look-up comes wholly before or wholly after each of them, as one
// under the session's lock would. While a hold is noted, the session's lock is taken as well.
#include <cstdint>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/ivi/ivictypes.h"

class CDriver;

namespace ivic_channel_cache {

// The kept interface iid of the channel that `name` found in session vi, with a reference for the
// caller; null when none stands. A caller without the session's lock (`sessionLocked` false) gets
// null and *lockNeeded true while a LockSession hold of vi is noted: it then asks again under the
// session's lock.
IUnknown* Find(ViSession vi, std::string_view name, REFIID iid, bool sessionLocked, bool* lockNeeded) noexcept;
// Keeps `channel` (interface iid) under the name that found it. `root` is the driver object the
// collection belongs to, kept alive with the entry; `generation` is the driver's channel
// generation read before the collection was asked.
void Keep(ViSession vi, std::string_view name, REFIID iid, IUnknown* channel, IUnknown* root, const CDriver* driver,
          uint64_t generation) noexcept;
// LockSession's hold of vi, noted before the session's lock is taken (false: no memory to note it,
// and nothing may be locked) and let go after the lock is, or when taking it failed.
bool NoteLockHeld(ViSession vi) noexcept;
void NoteLockReleased(ViSession vi) noexcept;
// The start of vi's close, under the session's lock before it is disposed: its channels are
// dropped and none is kept for it any more.
void BeginClose(ViSession vi) noexcept;
// After vi is disposed: drops every record of vi.
void Forget(ViSession vi) noexcept;
// How many interfaces are kept for vi, and how many LockSession holds of vi are noted.
size_t CountKept(ViSession vi) noexcept;
size_t CountLockHolds(ViSession vi) noexcept;

}  // namespace ivic_channel_cache
