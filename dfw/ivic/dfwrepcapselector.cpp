#include "dfw/ivic/dfwrepcapselector.h"

#include <array>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "dfw/ivic/dfwivicstatus.h"
#include "platform/ivi/ivisession.h"

namespace {

constexpr std::string_view kBadlyFormedText = "The repeated capability selector is badly-formed.";
constexpr std::string_view kInconsistentLevelsText =
    "Invalid or inconsistent number of levels specified in repeated capability selector.";
constexpr std::string_view kInvalidRangeText = "Invalid range specified in repeated capability selector.";

// Records a selector error with the session; a session that refuses the record answers instead.
ViStatus SelectorError(ViSession vi, ViStatus status, std::string_view text)
{
    ViStatus recorded = IviSession_SetError(vi, status, std::string(text).c_str());
    return recorded != VI_SUCCESS ? recorded : status;
}
ViStatus BadlyFormed(ViSession vi) { return SelectorError(vi, kViErrorBadlyFormedSelector, kBadlyFormedText); }
ViStatus InconsistentLevels(ViSession vi)
{
    return SelectorError(vi, kViErrorInconsistentLevels, kInconsistentLevelsText);
}
ViStatus InvalidRange(ViSession vi) { return SelectorError(vi, kViErrorInvalidRange, kInvalidRangeText); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsPrefixChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '!'; }
// A name is read on every call that names a channel: one look-up a character.
constexpr auto kNameChars = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c) chars[c] = IsPrefixChar(static_cast<char>(c)) || IsDigit(static_cast<char>(c));
    return chars;
}();
bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Predicate>
std::string_view Trim(std::string_view text, Predicate isSpace)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Calls each(piece) for the pieces of text between separators, in order; empty pieces vanish.
// Stops at, and answers, the first status other than 0.
template <class Each>
ViStatus ForEachPiece(std::string_view text, char separator, Each each)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (ViStatus status = each(text.substr(start, end - start)); status != VI_SUCCESS) return status;
        }
        start = end + 1;
    }
    return VI_SUCCESS;
}

// Names are compared by a hash that a range's name extends from its prefix's, digit by digit
// (64-bit FNV-1a), and placed in their path by level (the splitmix64 finaliser).
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t HashMore(uint64_t hash, std::string_view bytes)
{
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}
uint64_t Mix(uint64_t x)
{
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
uint64_t LevelTerm(size_t position, uint64_t nameHash)
{
    return Mix(nameHash + 0x9E3779B97F4A7C15ull * (position + 1));
}

// One end of a range: a prefix of letters, '_' and '!', then a decimal number that fits an int.
struct RangeEnd {
    std::string_view prefix;
    int number = 0;
};
enum class EndParse { Ok, NoMatch, Overflow };

EndParse ParseRangeEnd(std::string_view text, RangeEnd* end)
{
    size_t i = 0;
    while (i < text.size() && IsPrefixChar(text[i])) ++i;
    if (i == 0 || i == text.size()) return EndParse::NoMatch;
    end->prefix = text.substr(0, i);
    int64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return EndParse::NoMatch;
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) {
            overflow = true;
            value = INT32_MAX;  // keep reading: a later non-digit makes the item no range at all
        }
    }
    end->number = static_cast<int>(value);
    return overflow ? EndParse::Overflow : EndParse::Ok;
}

// The second prefix matches when it equals the first over its own length, in any letter case.
bool SamePrefix(std::string_view first, std::string_view second)
{
    if (second.size() > first.size()) return false;
    for (size_t i = 0; i < second.size(); ++i)
        if (Lower(first[i]) != Lower(second[i])) return false;
    return true;
}

}  // namespace

CRepCapSelector::CRepCapSelector(ViConstString selector) : m_text(selector ? selector : "") {}

size_t CRepCapSelector::PlainNameLength(ViConstString selector) noexcept
{
    if (selector == nullptr) return 0;
    const char* c = selector;
    while (IsNameChar(*c)) ++c;
    return *c == '\0' ? static_cast<size_t>(c - selector) : 0;
}

ViStatus CRepCapSelector::GetIdentifierCount(ViSession vi, ViBoolean listMode, ViInt32* count)
{
    if (count == nullptr) return kViStatusGenericFailure;
    ViStatus status = Parse(vi, listMode);
    if (status == VI_SUCCESS) *count = static_cast<ViInt32>(m_identifierCount);
    return status;
}

ViStatus CRepCapSelector::GetIdentifier(ViSession vi, ViBoolean listMode, ViInt32 identifier, ViInt32 level,
                                        std::string* name)
{
    ViStatus status = Parse(vi, listMode);
    if (status != VI_SUCCESS) return status;
    if (identifier < 0 || static_cast<size_t>(identifier) >= m_identifierCount) return BadlyFormed(vi);
    size_t combination = static_cast<size_t>(identifier);
    const Path* path = m_paths.data();
    while (combination >= path->count) combination -= (path++)->count;
    if (level < 0 || static_cast<size_t>(level) >= path->levelCount) return InconsistentLevels(vi);
    const size_t at = path->firstLevel + static_cast<size_t>(level);
    if (name) *name = NameAt(at, IndexIn(m_levels[at], combination));
    return VI_SUCCESS;
}

ViStatus CRepCapSelector::Parse(ViSession vi, ViBoolean listMode)
{
    if (m_parsed) return VI_SUCCESS;
    m_parsed = true;
    if (m_text.empty()) {
        m_items.push_back({0, 0, -1, -1});
        m_levels.push_back({0, 1, 1});
        m_paths.push_back({0, 1, 1});
        m_identifierCount = 1;
        m_identifierLevels = 1;
        return VI_SUCCESS;
    }
    // Places in the text are kept in 32 bits.
    if (m_text.size() > std::numeric_limits<uint32_t>::max()) return BadlyFormed(vi);
    // Room for every level and item the text can hold, so that the lists never grow by doubling.
    size_t itemBound = 0;
    size_t levelBound = 0;
    ForEachPiece(m_text, ':', [&](std::string_view token) {
        size_t pieces = 0;
        ForEachPiece(token, ',', [&](std::string_view) { return ++pieces, VI_SUCCESS; });
        itemBound += pieces;
        levelBound += std::max<size_t>(pieces, 1);
        return VI_SUCCESS;
    });
    // Only separators: there is no level to name anything.
    if (levelBound == 0) return BadlyFormed(vi);
    m_items.reserve(itemBound);
    m_levels.reserve(levelBound);

    m_pathStart = 0;
    ViStatus status = ForEachPiece(m_text, ':', [&](std::string_view token) {
        m_levels.push_back({static_cast<uint32_t>(m_items.size()), 0, 0});
        token = Trim(token, IsSpace);
        bool bracketed = false;
        if (!token.empty() && token.front() == '[') {
            if (token.size() < 2 || token.back() != ']') return BadlyFormed(vi);
            token = token.substr(1, token.size() - 2);
            bracketed = true;
        }
        size_t itemNumber = 0;
        return ForEachPiece(token, ',', [&](std::string_view item) {
            return ParseItem(vi, item, bracketed, itemNumber++, listMode != VI_FALSE);
        });
    });
    if (status == VI_SUCCESS) status = EndPath(vi);
    if (status == VI_SUCCESS) status = CheckDuplicates(vi);
    return status;
}

ViStatus CRepCapSelector::ParseItem(ViSession vi, std::string_view item, bool bracketed, size_t itemNumber,
                                    bool listMode)
{
    // Outside brackets a comma separates whole paths: the path so far is complete.
    if (itemNumber > 0 && !bracketed) {
        if (ViStatus status = EndPath(vi); status != VI_SUCCESS) return status;
        BeginPath();
    }
    Level& level = m_levels.back();
    item = Trim(item, IsBlank);
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
        if (item.empty()) return BadlyFormed(vi);
        for (char c : item)
            if (!IsNameChar(c)) return BadlyFormed(vi);
        if (level.size >= kMaxNames) return BadlyFormed(vi);
        m_items.push_back(
            {static_cast<uint32_t>(item.data() - m_text.data()), static_cast<uint32_t>(item.size()), -1, -1});
        ++level.size;
        return VI_SUCCESS;
    }
    RangeEnd first, second;
    EndParse firstParse = ParseRangeEnd(Trim(item.substr(0, dash), IsBlank), &first);
    EndParse secondParse = ParseRangeEnd(Trim(item.substr(dash + 1), IsBlank), &second);
    if (firstParse == EndParse::NoMatch || secondParse == EndParse::NoMatch) return BadlyFormed(vi);
    if (!listMode) return BadlyFormed(vi);
    if (firstParse == EndParse::Overflow || secondParse == EndParse::Overflow) return BadlyFormed(vi);
    if (!SamePrefix(first.prefix, second.prefix) || second.number < first.number) return InvalidRange(vi);
    const int64_t count = int64_t{second.number} - first.number + 1;
    if (count > static_cast<int64_t>(kMaxNames) || level.size + static_cast<size_t>(count) > kMaxNames)
        return InvalidRange(vi);
    m_items.push_back({static_cast<uint32_t>(first.prefix.data() - m_text.data()),
                       static_cast<uint32_t>(first.prefix.size()), first.number, second.number});
    level.size += static_cast<uint32_t>(count);
    return VI_SUCCESS;
}

void CRepCapSelector::BeginPath()
{
    m_pathStart = m_levels.size();
    m_levels.push_back({static_cast<uint32_t>(m_items.size()), 0, 0});
}

ViStatus CRepCapSelector::EndPath(ViSession vi)
{
    const size_t levelCount = m_levels.size() - m_pathStart;
    if (m_identifierCount > 0 && m_identifierLevels != levelCount) return InconsistentLevels(vi);
    size_t combinations = levelCount == 0 ? 0 : 1;
    for (size_t l = m_pathStart; l < m_levels.size(); ++l) {
        combinations *= m_levels[l].size;
        if (combinations > kMaxNames) return BadlyFormed(vi);
    }
    if (m_identifierCount + combinations > kMaxNames) return BadlyFormed(vi);
    if (combinations == 0) return VI_SUCCESS;
    // Every combination of one name per level, the first level varying slowest.
    size_t stride = 1;
    for (size_t l = m_levels.size(); l-- > m_pathStart;) {
        m_levels[l].stride = static_cast<uint32_t>(stride);
        stride *= m_levels[l].size;
    }
    m_paths.push_back({m_pathStart, levelCount, combinations});
    if (m_identifierCount == 0) m_identifierLevels = levelCount;
    m_identifierCount += combinations;
    return VI_SUCCESS;
}

size_t CRepCapSelector::ItemCount(const Item& item) const
{
    return item.first < 0 ? 1 : static_cast<size_t>(int64_t{item.last} - item.first + 1);
}

size_t CRepCapSelector::LevelEnd(size_t level) const
{
    return level + 1 < m_levels.size() ? m_levels[level + 1].firstItem : m_items.size();
}

size_t CRepCapSelector::IndexIn(const Level& level, size_t combination) const
{
    return combination / level.stride % level.size;
}

std::string CRepCapSelector::NameAt(size_t level, size_t index) const
{
    for (size_t i = m_levels[level].firstItem; i < LevelEnd(level); ++i) {
        const Item& item = m_items[i];
        const size_t count = ItemCount(item);
        if (index >= count) {
            index -= count;
            continue;
        }
        std::string name = m_text.substr(item.offset, item.length);
        if (item.first >= 0) name += std::to_string(int64_t{item.first} + static_cast<int64_t>(index));
        return name;
    }
    return {};
}

// A plain name's hash, or that of a range's name at `index` (of its prefix alone for -1).
uint64_t CRepCapSelector::ItemNameHash(const Item& item, int64_t index) const
{
    const uint64_t hash = HashMore(kHashStart, std::string_view(m_text).substr(item.offset, item.length));
    if (item.first < 0 || index < 0) return hash;
    return HashMore(hash, std::to_string(int64_t{item.first} + index));
}

bool CRepCapSelector::SameIdentifier(const Path& a, size_t combinationA, const Path& b, size_t combinationB) const
{
    for (size_t l = 0; l < a.levelCount; ++l) {
        const Level& levelA = m_levels[a.firstLevel + l];
        const Level& levelB = m_levels[b.firstLevel + l];
        if (NameAt(a.firstLevel + l, IndexIn(levelA, combinationA)) !=
            NameAt(b.firstLevel + l, IndexIn(levelB, combinationB)))
            return false;
    }
    return true;
}

// Each identifier's hash is the sum of its levels' terms: a level of one name gives the same term
// to all of its path's identifiers, so only the levels of several names (a few, since a path has
// at most kMaxNames identifiers) are looked at per identifier. A range's names extend the hash of
// its prefix, which is taken once. Equal hashes are compared name by name; letter case counts.
ViStatus CRepCapSelector::CheckDuplicates(ViSession vi) const
{
    std::unordered_multimap<uint64_t, std::pair<const Path*, size_t>> seen;
    seen.reserve(m_identifierCount);
    struct Varying {
        const Level* level;
        std::vector<uint64_t> terms;  // per name of the level
    };
    for (const Path& path : m_paths) {
        uint64_t fixed = 0;
        std::vector<Varying> varying;
        for (size_t l = 0; l < path.levelCount; ++l) {
            const size_t at = path.firstLevel + l;
            const Level& level = m_levels[at];
            if (level.size == 1) {
                fixed += LevelTerm(l, ItemNameHash(m_items[level.firstItem], 0));
                continue;
            }
            Varying v{&level, {}};
            v.terms.reserve(level.size);
            for (size_t i = level.firstItem; i < LevelEnd(at); ++i) {
                const Item& item = m_items[i];
                const uint64_t prefix = ItemNameHash(item, -1);
                if (item.first < 0) {
                    v.terms.push_back(LevelTerm(l, prefix));
                    continue;
                }
                for (int64_t k = item.first; k <= item.last; ++k)
                    v.terms.push_back(LevelTerm(l, HashMore(prefix, std::to_string(k))));
            }
            varying.push_back(std::move(v));
        }
        for (size_t n = 0; n < path.count; ++n) {
            uint64_t hash = fixed;
            for (const Varying& v : varying) hash += v.terms[IndexIn(*v.level, n)];
            auto [begin, end] = seen.equal_range(hash);
            for (auto it = begin; it != end; ++it)
                if (SameIdentifier(*it->second.first, it->second.second, path, n)) return BadlyFormed(vi);
            seen.emplace(hash, std::make_pair(&path, n));
        }
    }
    return VI_SUCCESS;
}
