#include "dfw/ivic/dfwrepcapselector.h"

#include <set>
#include <string_view>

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
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrefixChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '!'; }
bool IsNameChar(char c) { return IsPrefixChar(c) || IsDigit(c); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Predicate>
std::string_view Trim(std::string_view text, Predicate isSpace)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The pieces of text between separators; empty pieces vanish.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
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

ViStatus CRepCapSelector::GetIdentifierCount(ViSession vi, ViBoolean listMode, ViInt32* count)
{
    if (count == nullptr) return kViStatusGenericFailure;
    ViStatus status = Parse(vi, listMode);
    if (status == VI_SUCCESS) *count = static_cast<ViInt32>(m_identifiers.size());
    return status;
}

ViStatus CRepCapSelector::GetIdentifier(ViSession vi, ViBoolean listMode, ViInt32 identifier, ViInt32 level,
                                        std::string* name)
{
    ViStatus status = Parse(vi, listMode);
    if (status != VI_SUCCESS) return status;
    if (identifier < 0 || static_cast<size_t>(identifier) >= m_identifiers.size()) return BadlyFormed(vi);
    const auto& levels = m_identifiers[static_cast<size_t>(identifier)];
    if (level < 0 || static_cast<size_t>(level) >= levels.size()) return InconsistentLevels(vi);
    if (name) *name = levels[static_cast<size_t>(level)];
    return VI_SUCCESS;
}

ViStatus CRepCapSelector::Parse(ViSession vi, ViBoolean listMode)
{
    if (m_parsed) return VI_SUCCESS;
    m_parsed = true;
    if (m_text.empty()) {
        m_identifiers.push_back({std::string()});
        return VI_SUCCESS;
    }
    const auto tokens = Split(m_text, ':');
    // Only separators: there is no level to name anything.
    if (tokens.empty()) return BadlyFormed(vi);
    std::vector<Level> levels;
    for (std::string_view token : tokens) {
        levels.emplace_back();
        token = Trim(token, IsSpace);
        bool bracketed = false;
        if (!token.empty() && token.front() == '[') {
            if (token.size() < 2 || token.back() != ']') return BadlyFormed(vi);
            token = token.substr(1, token.size() - 2);
            bracketed = true;
        }
        const auto items = Split(token, ',');
        for (size_t i = 0; i < items.size(); ++i) {
            ViStatus status = ParseItem(vi, items[i], bracketed, i, levels, listMode != VI_FALSE);
            if (status != VI_SUCCESS) return status;
        }
    }
    if (ViStatus status = AddIdentifiers(vi, levels); status != VI_SUCCESS) return status;
    std::set<std::string> keys;
    for (const auto& identifier : m_identifiers) {
        std::string key;
        for (const auto& name : identifier) key.append(name).append(":");
        if (!keys.insert(std::move(key)).second) return BadlyFormed(vi);
    }
    return VI_SUCCESS;
}

ViStatus CRepCapSelector::ParseItem(ViSession vi, std::string_view item, bool bracketed, size_t itemNumber,
                                    std::vector<Level>& levels, bool listMode)
{
    // Outside brackets a comma separates whole paths: the path so far is complete.
    if (itemNumber > 0 && !bracketed) {
        if (ViStatus status = AddIdentifiers(vi, levels); status != VI_SUCCESS) return status;
        levels.clear();
        levels.emplace_back();
    }
    item = Trim(item, IsBlank);
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
        if (item.empty()) return BadlyFormed(vi);
        for (char c : item)
            if (!IsNameChar(c)) return BadlyFormed(vi);
        if (levels.back().size() >= kMaxNames) return BadlyFormed(vi);
        levels.back().emplace_back(item);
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
    if (count > static_cast<int64_t>(kMaxNames) ||
        levels.back().size() + static_cast<size_t>(count) > kMaxNames)
        return InvalidRange(vi);
    for (int64_t k = first.number; k <= second.number; ++k)
        levels.back().push_back(std::string(first.prefix) + std::to_string(k));
    return VI_SUCCESS;
}

ViStatus CRepCapSelector::AddIdentifiers(ViSession vi, std::vector<Level>& levels)
{
    if (!m_identifiers.empty() && m_identifiers.front().size() != levels.size()) return InconsistentLevels(vi);
    size_t combinations = levels.empty() ? 0 : 1;
    for (const auto& level : levels) {
        combinations *= level.size();
        if (combinations > kMaxNames) return BadlyFormed(vi);
    }
    if (m_identifiers.size() + combinations > kMaxNames) return BadlyFormed(vi);
    // Every combination of one name per level, the first level varying slowest.
    for (size_t n = 0; n < combinations; ++n) {
        std::vector<std::string> identifier(levels.size());
        size_t rest = n;
        for (size_t l = levels.size(); l-- > 0;) {
            identifier[l] = levels[l][rest % levels[l].size()];
            rest /= levels[l].size();
        }
        m_identifiers.push_back(std::move(identifier));
    }
    return VI_SUCCESS;
}
