#pragma once
// One registry hive: its tree of keys and values, its text file and the locking around that file.
//
// File format (ASCII text, one record per line, lines end in '\n'; blanks, tabs and CRs around a
// line are ignored, as editors add them; a file with CRs and no '\n' is read line by line on CR, and
// so is a line with CRs inside whose pieces read as records, as when LF lines were added to it,
// which is told as damage, since a write gives every line an LF):
//   TavrolenDC registry hive 1          the first line, exactly
//   [<path>]                            a key; its ancestors exist implicitly. "[]" is the hive's root.
//   <name>=<type>:s:<text>              a value of the key above whose data is UTF-16 text
//   <name>=<type>:x:<bytes>             a value whose data is raw bytes
// <path> is the key's components joined by '\'. <type> is the decimal REG_* number. A name of
// nothing is the key's default value. String-typed data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// of even length is written in the "s" form, one code unit at a time; all other data in the
// "x" form, one byte at a time. Every name, path component, code unit and byte that is not a
// printable ASCII character, or is one of % = [ ] \ and space, is escaped: "%XX" for values up to
// 0xFF, "%uXXXX" for larger code units (hex digits upper-case on writing, either case on reading).
// A raw '[' or ']' in a value's data, as written by hand, is read as itself unless the line ends
// in ']'.
//
// A damaged file (a wrong first line, a stray line, a bad escape, a cut or binary tail) loses only
// what is damaged and what cannot be placed for sure: every well-formed key and value is read,
// except the values below a damaged key line, whose key is unknown, and below any damaged line that
// may be a key line (one that ends in ']', or holds no raw '=', which every value line and no key
// line holds), up to the next key line; each line left out is recorded with its number, its text
// and why. A line is never read as a record it is not: no value is filed under a key it was not
// written under. Before a damaged file is written over, its text is kept in a backup beside it that
// is never overwritten.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/registryfiles.h"
#include "platform/win32/wintypes.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace tdc::registry {

struct RegValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct RegNode {
    std::u16string name;           // as first created (case-preserving)
    std::vector<RegValue> values;  // in the order they were first set
    std::map<std::u16string, std::unique_ptr<RegNode>, NameLess> subkeys;

    RegNode() = default;
    // Takes the tree below apart level by level: its depth costs no stack.
    ~RegNode();
    RegNode(RegNode&&) = default;
    RegNode& operator=(RegNode&&) = default;

    const RegValue* FindValue(std::u16string_view valueName) const;
    RegValue* FindValue(std::u16string_view valueName);
};

using KeyPath = std::vector<std::u16string>;

const RegNode* FindKey(const RegNode& root, const KeyPath& path);
RegNode* FindKey(RegNode& root, const KeyPath& path);
// Creates the missing keys along path; created tells whether the last one is new.
RegNode& CreateKey(RegNode& root, const KeyPath& path, bool& created);

// The hive's text: a key line for each key that has values or no subkeys (the others exist as
// ancestors), so the text grows with the hive, not with the square of its depth.
std::string SerializeHive(const RegNode& root);

// One line of a hive file that was left out, or why a file cannot be read (line 0).
struct HiveDamage {
    size_t line = 0;
    std::string what;
    std::string quote;  // the line as a screen shows it (bytes that are not printable as "\xHH"), cut to fit one
};
// At most this many damaged lines are described; the others are only counted.
constexpr size_t kMaxDamageDescribed = 20;

struct ParsedHive {
    std::unique_ptr<RegNode> root;   // never null: what could be read
    std::vector<HiveDamage> damage;  // the first kMaxDamageDescribed damaged lines
    size_t damagedLines = 0;         // all of them
    bool Damaged() const { return damagedLines != 0; }
};
// Reads every well-formed key and value of the text; lines beyond the registry's bounds are damage.
ParsedHive ParseHive(std::string_view text);

// What the file's reader is told about its damage, one message per line:
// "<file>, line <n> ("<quote>"): <what>", then "<file>: <k> more damaged lines" past the described
// ones.
std::vector<std::string> DamageMessages(const std::string& path, const std::vector<HiveDamage>& damage,
                                        size_t damagedLines);

// A hive file. Writers take an exclusive lock on "<file>.lock", read the file afresh, change it and
// replace it with a temporary file renamed over it, which takes the file's mode and, where the
// writer may give it, its owner; readers need no lock, since the name always leads to a complete
// file. A lock file found in place is used as it is, whoever made it; the writer that makes one
// gives it the hive's owner and group where it may, and opens it to the hive's writers alone (its
// owner, and the group or everyone where the hive admits them to write), so that no other user may
// hold a write back. The lock is opened through no link and must be a regular file, and a writer
// that took it checks that it is still the file at its name (a lock removed meanwhile is taken
// anew); the temporary file and backups are new files, never names found in place. A name that is
// a symbolic link stays one: the file it leads to is locked and replaced, and names that lead to
// one file, however spelt, are one hive. Readers and writers alike follow only links that no other
// user can have planted (FollowTrustedLinks), and neither reads nor writes a hive file with more
// than one hard link, which may be another file linked to its name (and whose new file would part
// it from its other names). The machine's hive is shared: every user's processes read it, so the
// folders a write makes for it get mode 0755 and a new hive file 0644, whatever the umask. What
// was read is kept parsed and read again only when the file changes.
class HiveFile {
public:
    explicit HiveFile(std::string path, bool shared = false) : path_(std::move(path)), shared_(shared) {}
    const std::string& path() const { return path_; }

    // The hive as it is on disk: what can be read of a damaged file; a missing file, or one that
    // cannot be read, reads as an empty hive.
    std::shared_ptr<const RegNode> Read() const;

    // The messages about the file as it is now (DamageMessages, or why it cannot be read and what
    // to do); none for a sound or missing file.
    std::vector<std::string> Damage() const;

    // Why the file, which exists, cannot be read ("Permission denied", "it is a FIFO, not a hive
    // file"), and what to do about it where that is known; both empty for a file that can be read
    // and for a missing one.
    std::string ReadProblem() const;
    std::string ReadRemedy() const;

    // Runs change on the current tree under the exclusive lock; when it returns ERROR_SUCCESS and
    // sets changed, the result is written back. A damaged file's text is first copied to a new
    // backup "<file>.damaged.<n>" (the first n not taken); when that copy cannot be made, nothing
    // is written and the result is ERROR_REGISTRY_IO_FAILED. A file that exists but cannot be read
    // is never written over (ERROR_CANTREAD), nor is one behind a circle of symbolic links
    // (ERROR_CANTWRITE). Why a change was refused, in words that name the file and what to do, is
    // told by HiveRefusal (registryfiles.h).
    LSTATUS Update(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const;

private:
    LSTATUS UpdateLocked(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const;

    std::string path_;
    bool shared_;
};

// How many hive files this process has written (each a temporary file, one fsync and a rename).
unsigned long long HiveWriteCount();
// How many times this process has read a hive file's text: a file whose times have settled is
// not read again while its identity, size and times stay the same.
unsigned long long HiveReadCount();

// Whether the thread has a batch open (registryfiles.h): its reads then see changes not yet
// written, made to the batch's trees in place.
bool HiveBatchOpen();

// While one lives on a thread, the thread reads each hive file once: later reads see the version
// found first, so that a look-up made of many reads checks each file once and sees one registry
// throughout. The thread's own writes are seen at once. Scopes nest.
class HiveReadScope {
public:
    HiveReadScope();
    ~HiveReadScope();
    HiveReadScope(const HiveReadScope&) = delete;
    HiveReadScope& operator=(const HiveReadScope&) = delete;
};

// The hive files: both in $TAVROLENDC_REGISTRY_DIR when it is set, otherwise the machine hive
// in /var/lib/tavrolendc/registry and the user hive in $XDG_CONFIG_HOME/tavrolendc/registry
// (or ~/.config/tavrolendc/registry). The variable is read on every call.
HiveFile MachineHive();
HiveFile UserHive();

}  // namespace tdc::registry

TDC_PLATFORM_INSIDE_END
