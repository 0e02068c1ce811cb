#include "dfw/ivic/dfwivicchannelcache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dfw/core/dfwdriver.h"
#include "platform/atl/comptr.h"
#include "platform/ivi/ivisession.h"

namespace ivic_channel_cache {
namespace {

struct KeyView {
    ViSession vi;
    std::string_view name;
    const IID* iid;
};

struct Key {
    ViSession vi;
    std::string name;
    IID iid;
    KeyView View() const { return {vi, name, &iid}; }
};

struct Hash {
    using is_transparent = void;
    size_t operator()(const KeyView& key) const noexcept
    {
        return std::hash<std::string_view>{}(key.name) ^ (static_cast<size_t>(key.iid->Data1) * 31u) ^
               (static_cast<size_t>(key.vi) << 7);
    }
    size_t operator()(const Key& key) const noexcept { return (*this)(key.View()); }
};

struct Equal {
    using is_transparent = void;
    static bool Same(const KeyView& a, const KeyView& b) noexcept
    {
        return a.vi == b.vi && a.name == b.name && std::memcmp(a.iid, b.iid, sizeof(IID)) == 0;
    }
    bool operator()(const Key& a, const Key& b) const noexcept { return Same(a.View(), b.View()); }
    bool operator()(const KeyView& a, const Key& b) const noexcept { return Same(a, b.View()); }
    bool operator()(const Key& a, const KeyView& b) const noexcept { return Same(a.View(), b); }
};

struct Entry {
    CComPtr<IUnknown> channel;
    CComPtr<IUnknown> root;
    const CDriver* driver = nullptr;
    uint64_t generation = 0;
};

// Every name spelling a client uses takes an entry; past this many the table starts again.
constexpr size_t kMaxEntries = 4096;
// A longer spelling is not kept, so that the table's bytes stay bounded too: such calls take the
// full look-up, which answers them alike.
constexpr size_t kMaxKeptName = 256;

struct Table {
    std::mutex mutex;
    std::unordered_map<Key, Entry, Hash, Equal> entries;
    // LockSession holds by session, from just before the session's lock is taken to just after it
    // is let go.
    std::unordered_map<ViSession, size_t> holds;
    // Sessions between the start of their close and their disposal; a start that could not be
    // noted (no memory) keeps every session's channels from being kept until its close ends.
    std::vector<ViSession> closing;
    size_t closingUnnoted = 0;

    bool Closing(ViSession vi) const
    {
        return closingUnnoted > 0 || std::find(closing.begin(), closing.end(), vi) != closing.end();
    }
    // Takes vi's entries out, into `dropped` where there is room, else letting them go here.
    void Drop(ViSession vi, std::vector<Entry>& dropped) noexcept
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->first.vi != vi) {
                ++it;
                continue;
            }
            try {
                dropped.push_back(std::move(it->second));
            } catch (...) {
                // No room to carry it out of the lock: it is released here.
            }
            it = entries.erase(it);
        }
    }
};

Table& Kept()
{
    // Never destroyed: sessions may still be closed from other threads while the process exits.
    static auto* table = new Table;
    return *table;
}

}  // namespace

IUnknown* Find(ViSession vi, std::string_view name, REFIID iid, bool sessionLocked, bool* lockNeeded) noexcept
{
    *lockNeeded = false;
    if (name.size() > kMaxKeptName) return nullptr;
    Table& table = Kept();
    std::lock_guard lock(table.mutex);
    if (!sessionLocked && !table.holds.empty() && table.holds.count(vi) != 0) {
        *lockNeeded = true;
        return nullptr;
    }
    const auto it = table.entries.find(KeyView{vi, name, &iid});
    if (it == table.entries.end()) return nullptr;
    const Entry& entry = it->second;
    if (entry.driver->IsTracingCalls() || entry.driver->GetChannelGeneration() != entry.generation) return nullptr;
    entry.channel->AddRef();
    return entry.channel;
}

void Keep(ViSession vi, std::string_view name, REFIID iid, IUnknown* channel, IUnknown* root, const CDriver* driver,
          uint64_t generation) noexcept
{
    if (vi == VI_NULL || channel == nullptr || root == nullptr || driver == nullptr || name.size() > kMaxKeptName)
        return;
    std::vector<Entry> dropped;
    try {
        Entry entry{channel, root, driver, generation};
        Table& table = Kept();
        std::lock_guard lock(table.mutex);
        // A session closed meanwhile keeps nothing: its close stops keeping before the session
        // is disposed and forgets after, and this check and those steps are ordered by the
        // table's lock.
        ViAddr data = nullptr;
        if (table.Closing(vi) || IviSession_GetDataPtr(vi, &data) != VI_SUCCESS) return;
        if (table.entries.size() >= kMaxEntries) {
            dropped.reserve(table.entries.size());
            for (auto& [key, old] : table.entries) dropped.push_back(std::move(old));
            table.entries.clear();
        }
        auto [it, inserted] = table.entries.try_emplace(Key{vi, std::string(name), iid}, std::move(entry));
        if (!inserted) {
            // The entry it replaces is let go after the lock, as every other.
            dropped.push_back(std::move(it->second));
            it->second = std::move(entry);
        }
    } catch (...) {
        // Not kept: the next call looks the channel up again.
    }
    // The references dropped go outside the table's lock.
}

bool NoteLockHeld(ViSession vi) noexcept
{
    Table& table = Kept();
    std::lock_guard lock(table.mutex);
    try {
        ++table.holds[vi];
        return true;
    } catch (...) {
        return false;
    }
}

void NoteLockReleased(ViSession vi) noexcept
{
    Table& table = Kept();
    std::lock_guard lock(table.mutex);
    // A session closed meanwhile has no holds left to let go.
    const auto it = table.holds.find(vi);
    if (it != table.holds.end() && --it->second == 0) table.holds.erase(it);
}

void BeginClose(ViSession vi) noexcept
{
    Table& table = Kept();
    std::vector<Entry> dropped;
    std::unique_lock lock(table.mutex);
    try {
        table.closing.push_back(vi);
    } catch (...) {
        ++table.closingUnnoted;
    }
    table.Drop(vi, dropped);
    lock.unlock();
}

void Forget(ViSession vi) noexcept
{
    Table& table = Kept();
    std::vector<Entry> dropped;
    std::unique_lock lock(table.mutex);
    const auto closing = std::find(table.closing.begin(), table.closing.end(), vi);
    if (closing != table.closing.end()) table.closing.erase(closing);
    else if (table.closingUnnoted > 0) --table.closingUnnoted;
    // Holds of a session disposed while locked end with it.
    table.holds.erase(vi);
    table.Drop(vi, dropped);
    lock.unlock();
}

size_t CountKept(ViSession vi) noexcept
{
    Table& table = Kept();
    std::lock_guard lock(table.mutex);
    size_t count = 0;
    for (const auto& [key, entry] : table.entries) count += key.vi == vi ? 1 : 0;
    return count;
}

size_t CountLockHolds(ViSession vi) noexcept
{
    Table& table = Kept();
    std::lock_guard lock(table.mutex);
    const auto it = table.holds.find(vi);
    return it == table.holds.end() ? 0 : it->second;
}

}  // namespace ivic_channel_cache
