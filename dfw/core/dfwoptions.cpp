/*
 * Parses name=value option text and applies it pair by pair. ProcessOptionString splits the text
 * at the DriverSetup entry, processes that part first and then the options before it. Both parts
 * go through ApplyPairs, which lets ParseOptionGroups collect the pairs and hands each one to the
 * method for its kind. Those methods keep the value under its lower-case name and also set an
 * inherent flag or call the target. A refused option leaves its details in m_failure, which the
 * next processing call clears, so they must be read before that.
 */
#include "dfw/core/dfwoptions.h"

#include <climits>
#include <optional>

#include "platform/com/nothrow.h"

namespace {

// The IVI inherent HRESULTs of messages 8 and 19.
constexpr HRESULT kInvalidValueResult = H_(0x80047010);
constexpr HRESULT kBadOptionValueResult = H_(0x8004704C);

// isspace in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Only ASCII letters change; other bytes pass through whatever the locale.
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsPairDelimiter(char c) { return c == ',' || c == '='; }

// The option texts are 8-bit C strings: whatever follows a NUL is not part of them.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// "true", "VI_TRUE", "1" and "false", "VI_FALSE", "0", in any letter case.
std::optional<bool> ParseFlagValue(std::string_view value)
{
    for (const char* t : {"true", "VI_TRUE", "1"})
        if (EqualsNoCase(value, t)) return true;
    for (const char* f : {"false", "VI_FALSE", "0"})
        if (EqualsNoCase(value, f)) return false;
    // No value, rather than false, lets the callers refuse a spelling such as "yes".
    return std::nullopt;
}

struct FlagRow {
    const char* name;  // lower case, as the init-option map keys it
    // A pointer to member lets one loop set whichever flag the name selects.
    bool CInherentFlags::*flag;
};
constexpr FlagRow kFlagRows[] = {
    {"cache", &CInherentFlags::Cache},
    {"interchangecheck", &CInherentFlags::InterchangeCheck},
    {"queryinstrstatus", &CInherentFlags::QueryInstrumentStatus},
    {"rangecheck", &CInherentFlags::RangeCheck},
    {"recordcoercions", &CInherentFlags::RecordCoercions},
    {"simulate", &CInherentFlags::Simulate},
};

// One DriverSetup key with what it sets: exactly one of the three setters is given.
struct DriverSetupRow {
    const char* name;
    // The setter that is not null also decides how the item's text is converted: kept as text,
    // parsed as a flag, or read as a number.
    void (IDriverSetupTarget::*text)(const std::string&);
    void (IDriverSetupTarget::*flag)(bool);
    void (IDriverSetupTarget::*number)(LONG);
};
constexpr DriverSetupRow kDriverSetupRows[] = {
    {"Model", &IDriverSetupTarget::SetInstrumentModel, nullptr, nullptr},
    {"Trace", nullptr, &IDriverSetupTarget::SetTracing, nullptr},
    {"TraceName", &IDriverSetupTarget::SetTraceName, nullptr, nullptr},
    {"TraceSizeMax", nullptr, nullptr, &IDriverSetupTarget::SetTraceSizeMax},
    {"TraceArray", nullptr, &IDriverSetupTarget::SetTraceArray, nullptr},
    {"TraceArraySizeMax", nullptr, nullptr, &IDriverSetupTarget::SetTraceArraySizeMax},
    {"TraceSaveInterval", nullptr, nullptr, &IDriverSetupTarget::SetTraceSaveInterval},
    {"TraceTransform", &IDriverSetupTarget::SetTraceTransform, nullptr, nullptr},
};

// Where the DriverSetup entry's value begins in the option string, found without regard to case:
// "DRIVERSETUP=", else "DRIVERSETUP " followed by white space and '=' (or by the end of the text).
struct DriverSetupEntry {
    // The offset of the word itself; the text before it holds the ordinary options. In
    // "Simulate=1,DriverSetup=Model=X" word is 11 and value is 23.
    size_t word;
    size_t value;
};
std::optional<DriverSetupEntry> FindDriverSetupEntry(std::string_view options)
{
    // Upper-casing changes no lengths, so offsets found in this copy also hold for the original
    // text.
    std::string upper(options);
    for (char& c : upper) c = ToUpper(c);
    static constexpr std::string_view kWithEquals = "DRIVERSETUP=";
    static constexpr std::string_view kWithBlank = "DRIVERSETUP ";
    // The whole text is searched for this form first, so it wins even over a form with a blank
    // that stands earlier.
    if (size_t at = upper.find(kWithEquals); at != std::string::npos)
        return DriverSetupEntry{at, at + kWithEquals.size()};
    size_t at = upper.find(kWithBlank);
    if (at == std::string::npos) return std::nullopt;
    size_t i = at + kWithBlank.size();
    while (i < upper.size() && IsSpace(upper[i])) ++i;
    // Only white space followed the word: the entry exists with an empty value, and value equals
    // the text's length, which substr still accepts.
    if (i == upper.size()) return DriverSetupEntry{at, i};
    if (upper[i] == '=') return DriverSetupEntry{at, i + 1};
    // Something other than '=' follows the blanks, so the caller treats the whole text as ordinary
    // options.
    return std::nullopt;
}

}  // namespace

std::string TrimWhiteSpace(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = ToLower(c);
    return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Equal lengths are also what makes indexing b by a's positions valid below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != ToLower(b[i])) return false;
    return true;
}

LONG AtoL(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    // Either sign is consumed, but only '-' is remembered.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The limit is one above INT32_MAX so that "-2147483648" comes through exactly. For
        // "99999999999" the loop stops after ten digits, and the result is clamped to 2147483647.
        if (value > int64_t{INT32_MAX} + 1) break;  // saturated either way; stop before overflow
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(value);
}

HRESULT ParseOptionGroups(std::string_view text, COptionPairs& pairs,
                          const std::function<bool(std::string_view name)>& keepsEmptyValue)
{
    return CallNoThrow([&] {
        text = UpToNul(text);
        // Maps each name to its position in pairs. It is seeded with the pairs passed in, so a
        // further call on the same vector replaces their values too.
        std::unordered_map<std::string, size_t> index;
        for (size_t k = 0; k < pairs.size(); ++k) index.emplace(pairs[k].first, k);

        // A pair starts at the first character of a run free of ',' and '='; when that run does
        // not end in '=' followed by another such run, no position inside it starts a pair either.
        auto add = [&](std::string name, std::string value) {
            // emplace leaves an existing position alone, so "A=1,B=2,A=3" gives A=3, then B=2.
            // Names are compared exactly here: "a=3" would become a third pair, applied after the
            // others.
            auto [it, added] = index.emplace(name, pairs.size());
            if (added)
                pairs.emplace_back(std::move(name), std::move(value));
            else
                pairs[it->second].second = std::move(value);
        };
        const size_t n = text.size();
        size_t i = 0;
        while (i < n) {
            if (IsPairDelimiter(text[i])) {
                ++i;
                continue;
            }
            size_t nameEnd = i;
            while (nameEnd < n && !IsPairDelimiter(text[nameEnd])) ++nameEnd;
            // The first test covers both a name that runs to the end of the text and an '=' as its
            // last character, and it keeps the two index reads after it in range.
            if (nameEnd + 1 >= n || text[nameEnd] != '=' || IsPairDelimiter(text[nameEnd + 1])) {
                // Here the '=' is followed by a delimiter or by nothing, so the name counts only
                // if the caller's predicate accepts it.
                if (nameEnd < n && text[nameEnd] == '=' && keepsEmptyValue) {
                    std::string name = TrimWhiteSpace(text.substr(i, nameEnd - i));
                    if (keepsEmptyValue(name)) add(std::move(name), {});
                }
                i = nameEnd;
                continue;
            }
            size_t valueEnd = nameEnd + 1;
            while (valueEnd < n && !IsPairDelimiter(text[valueEnd])) ++valueEnd;
            // A value of blanks alone is a run like any other, so "A= ,B=1" yields A with an empty
            // value even without a predicate.
            add(TrimWhiteSpace(text.substr(i, nameEnd - i)),
                TrimWhiteSpace(text.substr(nameEnd + 1, valueEnd - nameEnd - 1)));
            // Scanning resumes at the delimiter after the value. In "A=1=2" the pair A=1 is taken,
            // the second '=' is skipped, and "2" forms no pair.
            i = valueEnd;
        }
        return S_OK;
    });
}

void CDriverOptions::ResetForInitialize()
{
    m_flags.SetDefaults();
    m_initOptions.clear();
    m_driverSetupItems.clear();
    m_configurableSettings.clear();
}

// An empty value is shown as the item written with it ("Trace="), so that the message names what
// was wrong.
HRESULT CDriverOptions::FailBadOptionValue(std::string_view name, std::string_view value)
{
    std::string shown = value.empty() ? TrimWhiteSpace(name) + "=" : std::string(value);
    m_failure = COptionFailure{kBadOptionValueResult, 19, std::move(shown), {}, {}};
    return m_failure.hr;
}

HRESULT CDriverOptions::FailInvalidValue(const char* method, const char* parameter)
{
    m_failure = COptionFailure{kInvalidValueResult, 8, "0", method, parameter};
    return m_failure.hr;
}

// Entries apply in the order they are written, so the first bad one is the one reported.
HRESULT CDriverOptions::ApplyPairs(std::string_view text, PairAction apply,
                                   const std::function<bool(std::string_view name)>& keepsEmptyValue)
{
    COptionPairs pairs;
    HRESULT hr = ParseOptionGroups(text, pairs, keepsEmptyValue);
    // Stops at the first failure, which keeps that pair's details in m_failure. Pairs applied
    // before it keep their effect.
    for (size_t k = 0; SUCCEEDED(hr) && k < pairs.size(); ++k) hr = (this->*apply)(pairs[k].first, pairs[k].second);
    return hr;
}

HRESULT CDriverOptions::ProcessOptionString(std::string_view optionString)
{
    return CallNoThrow([&] {
        m_failure = {};
        m_initOptions.clear();
        optionString = UpToNul(optionString);
        // An empty string still clears the kept init options, but leaves the flags and the
        // DriverSetup items untouched.
        if (optionString.empty()) return S_OK;

        std::string_view optionPart = optionString;
        if (auto entry = FindDriverSetupEntry(optionString)) {
            // Everything after the entry's '=' belongs to DriverSetup, so inherent options must be
            // written before it. If this part fails, none of those options is applied.
            HRESULT hr = ProcessDriverSetup(optionString.substr(entry->value));
            if (FAILED(hr)) return hr;
            optionPart = optionString.substr(0, entry->word);
        }
        return ApplyPairs(optionPart, &CDriverOptions::ProcessInitOption);
    });
}

HRESULT CDriverOptions::ProcessInitOption(std::string_view name, std::string_view value)
{
    return CallNoThrow([&] {
        m_failure = {};
        std::string lowerName = ToLowerAscii(TrimWhiteSpace(name));
        std::string trimmedValue = TrimWhiteSpace(value);
        // The two checks come before any change, so a blank name or value alters neither the flags
        // nor the map.
        if (lowerName.empty()) return FailInvalidValue("ProcessInitOption", "strNameIn");
        if (trimmedValue.empty()) return FailInvalidValue("ProcessInitOption", "strValueIn");
        for (const FlagRow& row : kFlagRows) {
            if (lowerName != row.name) continue;
            std::optional<bool> on = ParseFlagValue(trimmedValue);
            // A refused flag value returns before the store below, so the earlier flag and the
            // earlier kept text both stay.
            if (!on) return FailBadOptionValue(lowerName, trimmedValue);
            m_flags.*row.flag = *on;
        }
        // Names that match no flag are accepted and simply kept. Spellings that differ only in
        // letter case share one entry, and the last one wins.
        m_initOptions[lowerName] = trimmedValue;
        return S_OK;
    });
}

HRESULT CDriverOptions::ProcessDriverSetup(std::string_view driverSetup)
{
    return CallNoThrow([&] {
        m_failure = {};
        driverSetup = UpToNul(driverSetup);
        m_driverSetupItems.clear();
        // Kept before the colon is rewritten, so GetDriverSetup returns the text as it was
        // written.
        m_driverSetup.assign(driverSetup);

        // A "NumPhases" item may be written with a colon.
        static constexpr std::string_view kColonForm = "NumPhases:";
        std::string text(driverSetup);
        // The match is case-sensitive and only its last character changes: "NumPhases:3" becomes
        // "NumPhases=3", which the parser then sees as a pair.
        for (size_t at = text.find(kColonForm); at != std::string::npos;
             at = text.find(kColonForm, at + kColonForm.size()))
            text[at + kColonForm.size() - 1] = '=';

        // A checked item written with no value at all is refused as a blank one is, not dropped:
        // dropping it would leave its default in force unnoticed.
        return ApplyPairs(text, &CDriverOptions::ProcessDriverSetupItem, [this](std::string_view name) {
            for (const CDriverSetupCheck& check : m_checks)
                if (EqualsNoCase(name, check.name)) return true;
            return false;
        });
    });
}

HRESULT CDriverOptions::ProcessDriverSetupItem(std::string_view name, std::string_view value)
{
    return CallNoThrow([&] {
        m_failure = {};
        std::string key = ToLowerAscii(TrimWhiteSpace(name));
        std::string text(value);
        HRESULT hr = S_OK;
        for (const DriverSetupRow& row : kDriverSetupRows) {
            if (!EqualsNoCase(key, row.name)) continue;
            if (row.text) {
                // Without a target the item has no effect beyond being checked and kept.
                if (m_target) (m_target->*row.text)(text);
            } else if (row.number) {
                // Numbers are never refused: text without leading digits, such as "abc", reaches
                // the setter as 0.
                if (m_target) (m_target->*row.number)(AtoL(text));
            } else if (std::optional<bool> on = ParseFlagValue(text)) {
                // The value is parsed before the target is tested, so a bad flag spelling fails
                // even when no target is set.
                if (m_target) (m_target->*row.flag)(*on);
            } else {
                hr = FailBadOptionValue(name, text);
            }
            break;
        }
        // The driver's checks also apply to names in the table above, after their setter has run.
        // Testing hr keeps the first failure's details from being overwritten.
        for (const CDriverSetupCheck& check : m_checks)
            if (SUCCEEDED(hr) && EqualsNoCase(key, check.name) && !check.accepts(text))
                hr = FailBadOptionValue(name, text);
        // Kept by name even when its action failed.
        m_driverSetupItems[key] = std::move(text);
        return hr;
    });
}

// The name is lower-cased but not trimmed, so it must be passed without surrounding blanks.
std::string CDriverOptions::GetInitOption(std::string_view name) const
{
    auto it = m_initOptions.find(ToLowerAscii(name));
    return it == m_initOptions.end() ? std::string() : it->second;
}

// An item kept with an empty value gives the same answer as an absent one.
std::string CDriverOptions::GetDriverSetupOption(std::string_view name) const
{
    auto it = m_driverSetupItems.find(ToLowerAscii(name));
    return it == m_driverSetupItems.end() ? std::string() : it->second;
}
