#pragma once
// What the registry's hive files add to the Windows registry functions (registry.h): the order of
// names, batches of changes that write each hive once, and the damage a hive file reports (a
// damaged file loses only what is damaged; its text is kept in a backup before it is rewritten).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace tdc::registry {

// Compares names the way the registry does: without regard to ASCII and Latin-1 letter case.
int CompareNames(std::u16string_view a, std::u16string_view b);
struct NameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNames(a, b) < 0; }
};

// The registry's bounds: a key lies at most this many levels below its hive's root, and key and
// value names have at most these many characters. A hive file beyond them is corrupt.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Gathers the thread's hive changes while it lives, so that each hive changed is written once, by
// Commit. The first change of a hive locks its file and reads it; the lock is held until the batch
// ends, and the thread reads its own changes meanwhile (other threads and processes see the hive
// as it was). Batches nest: only the outermost one commits, and one that ends uncommitted drops
// its changes. A change made in a batch must leave the tree as it found it when it fails.
class HiveBatch {
public:
    HiveBatch();
    ~HiveBatch();
    HiveBatch(const HiveBatch&) = delete;
    HiveBatch& operator=(const HiveBatch&) = delete;

    // Writes each changed hive (a damaged one's backup first) and ends the batch's locks; stops at
    // the first hive that cannot be written and answers its status. Inside an enclosing batch it
    // does nothing: the enclosing batch writes.
    LSTATUS Commit();
};

// The damage of the machine hive file, then of the user hive file, as they are now: one message a
// line, "<file>, line <n>: <what>", or why a file cannot be read; none when both are sound.
std::vector<std::string> HiveDamageMessages();

// Why the thread's latest hive change that the hive files refused (ERROR_ACCESS_DENIED,
// ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_REGISTRY_IO_FAILED) was refused, in words a user can act
// on: the file, the cause and the remedy, no final period. For example: the hive's lock file, which
// no write changes, refuses this writer; the hive's folder refuses one whom the hive admits; the
// file or folder that refuses this user, with its owner and mode; a read-only file system; a
// symbolic link that another user may have planted; a lock name that holds no regular file; a
// hive file with more than one hard link; a hive file that cannot be read; no free name for the
// new text or a damaged hive's backup; no room for them. Empty where nothing tells more than the
// status, and once a later change has written a hive. A change that writes nothing, such as the
// undoing of a refused registration, leaves it.
std::string HiveRefusal();

// Told, in the process that writes, each time a damaged hive's text has been kept in a backup
// (the message names the hive and the backup); null stops it. The registry tools print it.
using BackupHandler = std::function<void(const std::string& message)>;
void SetHiveBackupHandler(BackupHandler handler);

}  // namespace tdc::registry

TDC_PLATFORM_API_END
