/*
 * Simulates the calibration commands of a power supply, with one set of values and one lock for
 * each channel. Handle takes a header already reduced to capitals and short forms, finds its
 * channel and its node in a fixed table, and refuses what the node or the lock does not allow.
 * Apply then checks the parameters by the node's kind and reads or changes the channel. Values are
 * kept as text under the node's short form, in a working map and in a stored map that the STORe
 * node fills from the working one.
 */
#include "tests/instrument/calibrationmemory.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace tdcsim {

namespace {

// What a calibration node takes and answers.
enum class Kind {
    Number,     // one number, set and read back
    Integer,    // one whole number, set and read back
    Action,     // no parameter: starts a calibration step
    Points,     // "<point> <value>", point 1 to 5; read back as the five values (five-point nodes)
    Code,       // a D/A code, write only
    Adc,        // query only: the raw A/D reading
    Rating,     // query only: the channel's maximum current or voltage
    Date,       // "<month> <day> <year>", read back as "month/day/year"
    Switch,     // 0 or 1 (ON, OFF)
    Foldback,   // 0, 1 or 2
    Mode,       // INT, EXT or ADD
    Word,       // one word
    Data,       // the ten calibration constants
    Store,      // copies the constants into non-volatile memory
    // No parameter: from then on the channel refuses commands other than LOCK and UNLock.
    Lock,
    Unlock,     // the quoted access code
};

}  // namespace

// One node below "CALibration<n>:", in the manual's notation: the short form in capitals, the rest
// of the long form in lower case. Query-only nodes answer no command, write-only nodes no query.
struct CalibrationMemory::Node {
    const char* pattern;
    Kind kind;
};

namespace {

using Node = CalibrationMemory::Node;

// FindNode takes the first node whose whole short form matches, so short forms must be unique,
// while a node may extend another, as EXTV:OFFSet does EXTV. ShortForm keeps only capitals and
// colons; a digit in a pattern would be lost from its key.
constexpr Node kNodes[] = {
    {"DATA", Kind::Data},
    {"STORe", Kind::Store},
    {"LOCK", Kind::Lock},
    {"UNLock", Kind::Unlock},
    {"MODel:CURRent", Kind::Rating},
    {"MODel:VOLTage", Kind::Rating},
    {"MODel:LASTCALDATE", Kind::Date},
    {"MODel:NEXTCALDATE", Kind::Date},
    {"MODel:POWERON", Kind::Switch},
    {"MEASure:CURRent:CALCulate", Kind::Action},
    {"MEASure:CURRent:POINt", Kind::Points},
    {"MEASure:CURRent:ADC", Kind::Adc},
    {"MEASure:CURRent:GAIN", Kind::Number},
    {"MEASure:CURRent:OFFSet", Kind::Number},
    {"MEASure:VOLTage:CALCulate", Kind::Action},
    {"MEASure:VOLTage:POINt", Kind::Points},
    {"MEASure:VOLTage:ADC", Kind::Adc},
    {"MEASure:VOLTage:GAIN", Kind::Number},
    {"MEASure:VOLTage:OFFSet", Kind::Number},
    {"OUTPut:CURRent:CALCulate", Kind::Action},
    {"OUTPut:CURRent:FIVEPOINT", Kind::Points},
    {"OUTPut:CURRent:MONitor:FSC", Kind::Action},
    {"OUTPut:CURRent:MONitor:OFFSet", Kind::Action},
    {"OUTPut:CURRent:DAC", Kind::Code},
    {"OUTPut:CURRent:GAIN", Kind::Number},
    {"OUTPut:CURRent:OFFSet", Kind::Number},
    {"OUTPut:CURRent:EXTV", Kind::Number},
    {"OUTPut:CURRent:EXTV:OFFSet", Kind::Number},
    {"OUTPut:CURRent:EXTI", Kind::Number},
    {"OUTPut:CURRent:EXTI:OFFSet", Kind::Number},
    {"OUTPut:VOLTage:CALCulate", Kind::Action},
    {"OUTPut:VOLTage:FIVEPOINT", Kind::Points},
    {"OUTPut:VOLTage:MONitor:FSC", Kind::Action},
    {"OUTPut:VOLTage:MONitor:OFFSet", Kind::Action},
    {"OUTPut:VOLTage:DAC", Kind::Code},
    {"OUTPut:VOLTage:GAIN", Kind::Number},
    {"OUTPut:VOLTage:OFFSet", Kind::Number},
    {"OUTPut:VOLTage:EXTV", Kind::Number},
    {"OUTPut:VOLTage:EXTV:OFFSet", Kind::Number},
    {"OUTPut:VOLTage:EXTI", Kind::Number},
    {"OUTPut:VOLTage:EXTI:OFFSet", Kind::Number},
    {"OUTPut:VOLTage:PROTection:CALCulate", Kind::Action},
    {"OUTPut:VOLTage:PROTection:DAC", Kind::Code},
    {"OUTPut:VOLTage:PROTection:GAIN", Kind::Number},
    {"OUTPut:VOLTage:PROTection:OFFSet", Kind::Number},
    {"INITial:VOLTage:MONitor", Kind::Action},
    {"INITial:CURRent:MONitor", Kind::Action},
    {"INITial:VOLTage", Kind::Number},
    {"INITial:CURRent", Kind::Number},
    {"INITial:CURRent:LIMit", Kind::Number},
    {"INITial:CURRent:PROGram:FSC", Kind::Number},
    {"INITial:CURRent:PROGram:FSCR", Kind::Number},
    {"INITial:CURRent:PROGram", Kind::Mode},
    {"INITial:VOLTage:PROTection", Kind::Number},
    {"INITial:VOLTage:PROGram:SOURce", Kind::Word},
    {"INITial:CURRent:MONitor:FSC", Kind::Number},
    {"INITial:VOLTage:LIMit", Kind::Number},
    {"INITial:VOLTage:MONitor:FSC", Kind::Number},
    {"INITial:VOLTage:PROGram:FSC", Kind::Number},
    {"INITial:VOLTage:PROGram", Kind::Mode},
    {"INITial:VOLTage:PROGram:FSCR", Kind::Number},
    {"INITial:POWer", Kind::Number},
    {"INITial:POWer:LIMit", Kind::Number},
    {"INITial:MEASure:VOLTage:AVErage", Kind::Integer},
    {"INITial:MEASure:CURRent:AVErage", Kind::Integer},
    {"INITial:OUTPut:PROTection:FOLDback", Kind::Foldback},
    {"INITial:REMote:INHIBIT", Kind::Switch},
};

// The ten constants of "CAL<n>:DATA", in the order the command carries them.
constexpr const char* kDataNodes[] = {
    "OUTP:VOLT:GAIN", "OUTP:VOLT:OFFS", "OUTP:CURR:GAIN",      "OUTP:CURR:OFFS", "OUTP:VOLT:PROT:GAIN",
    "OUTP:VOLT:PROT:OFFS", "MEAS:VOLT:GAIN", "MEAS:VOLT:OFFS", "MEAS:CURR:GAIN", "MEAS:CURR:OFFS",
};

// Error numbers from the standard SCPI list, where the -100s are command errors and the -200s
// execution errors.
constexpr int kCommandError = -100;
constexpr int kDataTypeError = -104;
constexpr int kParameterNotAllowed = -108;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kHeaderSuffixOutOfRange = -114;
constexpr int kCommandProtected = -203;
constexpr int kDataOutOfRange = -222;
constexpr int kIllegalParameterValue = -224;

std::string Upper(std::string s)
{
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The short form of a pattern: "OUTPut:CURRent:EXTI:OFFSet" is "OUTP:CURR:EXTI:OFFS".
std::string ShortForm(const char* pattern)
{
    std::string shortForm;
    for (const char* c = pattern; *c != '\0'; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)) || *c == ':') shortForm += *c;
    return shortForm;
}

// Expects a key in short form and capitals, such as "OUTP:VOLT:GAIN". A long form is not
// recognised here and gives null.
const Node* FindNode(const std::string& key)
{
    for (const Node& node : kNodes)
        if (ShortForm(node.pattern) == key) return &node;
    return nullptr;
}

std::string FormatNumber(double value)
{
    char text[64];
    // Fifteen significant digits hide binary rounding, so 0.1 reads back as "0.1", and "2.50"
    // comes back as "2.5". The longest such text is well within the 64 characters.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Parameters separated by commas or blanks.
std::vector<std::string> Parameters(const std::string& argument)
{
    std::vector<std::string> parameters;
    std::string current;
    for (char c : argument) {
        // A run of separators counts as one and never yields an empty parameter: "1,, 2" gives "1"
        // and "2".
        if (c == ',' || c == ' ' || c == '\t') {
            if (!current.empty()) parameters.push_back(current), current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parameters.push_back(current);
    return parameters;
}

std::optional<double> ParseNumber(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The number has to use up the whole text: "1e3" is 1000, while "5V" gives nothing.
    if (end == nullptr || *end != '\0') return std::nullopt;
    return value;
}

std::optional<long> ParseWhole(const std::string& text)
{
    std::optional<double> value = ParseNumber(text);
    // Whole is judged by value and not by spelling: "3.0" and "1e1" pass, while 2.5 turns into 2
    // in the cast, no longer compares equal and gives nothing.
    if (!value || *value != static_cast<double>(static_cast<long>(*value))) return std::nullopt;
    return static_cast<long>(*value);
}

CalibrationMemory::Outcome Fail(int code, const char* text)
{
    CalibrationMemory::Outcome outcome;
    outcome.error = code;
    outcome.errorText = text;
    return outcome;
}

CalibrationMemory::Outcome Reply(std::string text)
{
    CalibrationMemory::Outcome outcome;
    outcome.reply = std::move(text);
    return outcome;
}

// Query-only and write-only nodes.
bool AnswersQuery(Kind kind)
{
    // A kind not listed here answers queries, so a new write-only kind has to be added to the
    // list.
    switch (kind) {
    case Kind::Action:
    case Kind::Code:
    case Kind::Data:
    case Kind::Store:
    case Kind::Lock:
    case Kind::Unlock:
        return false;
    default:
        return true;
    }
}
bool TakesCommand(Kind kind) { return kind != Kind::Adc && kind != Kind::Rating; }

}  // namespace

// One pair of ratings serves all channels; the MODel:CURRent and MODel:VOLTage queries answer with
// it.
void CalibrationMemory::SetRatings(double maximumVoltage, double maximumCurrent)
{
    m_maximumVoltage = maximumVoltage;
    m_maximumCurrent = maximumCurrent;
}

const CalibrationMemory::Channel* CalibrationMemory::Find(int channel) const
{
    // Channels count from 1 and the array from 0: channel 1 is element 0. Any number outside the
    // range gives null.
    if (channel < 1 || channel > kChannels) return nullptr;
    return &m_channels[static_cast<size_t>(channel - 1)];
}

bool CalibrationMemory::IsLocked(int channel) const
{
    const Channel* found = Find(channel);
    // A channel that does not exist is reported as locked.
    return found == nullptr || found->locked;
}

std::optional<std::string> CalibrationMemory::Value(int channel, const std::string& node) const
{
    const Channel* found = Find(channel);
    if (found == nullptr) return std::nullopt;
    // Case does not matter, but the name must be the short form: "outp:volt:gain" is found,
    // "OUTPut:VOLTage:GAIN" is not. A calibration point is named with its number, as in
    // "OUTP:CURR:FIVEPOINT#3". A node that was never set gives nothing here, whereas a query
    // answers "0".
    auto it = found->values.find(Upper(node));
    if (it == found->values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> CalibrationMemory::StoredValue(int channel, const std::string& node) const
{
    const Channel* found = Find(channel);
    if (found == nullptr) return std::nullopt;
    // Looks in the copy made by the last STORe, so a value set since then does not show up here.
    auto it = found->stored.find(Upper(node));
    if (it == found->stored.end()) return std::nullopt;
    return it->second;
}

std::span<const char* const> CalibrationMemory::Patterns()
{
    // The strings are completed before any pointer into them is taken, since a growing vector
    // moves its strings. Both vectors are static, built on the first call and unchanged
    // afterwards, which keeps the returned span and its pointers valid between calls.
    static const std::vector<std::string> full = [] {
        std::vector<std::string> patterns;
        for (const Node& node : kNodes) patterns.push_back(std::string("CALibration#:") + node.pattern);
        return patterns;
    }();
    static const std::vector<const char*> pointers = [] {
        std::vector<const char*> list;
        for (const std::string& pattern : full) list.push_back(pattern.c_str());
        return list;
    }();
    return pointers;
}

// No outcome at all means that the header is not a calibration node and is left to the caller; an
// outcome with an error means that it is one but was refused. The node is looked up before the
// channel is judged, so "CAL1:FOO" gives nothing, while "CAL0:LOCK" gives error -114.
std::optional<CalibrationMemory::Outcome> CalibrationMemory::Handle(const std::string& canonical, bool query,
                                                                   const std::string& argument)
{
    if (canonical.rfind("CAL", 0) != 0) return std::nullopt;
    const size_t colon = canonical.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // A suffix too long for an int is out of range like any other.
    int channel = 0;
    // Reads the digits between "CAL" and the first colon, and all of them must be part of the
    // number. "CAL1X:LOCK" stops early and "CAL:LOCK" has no digits; both become channel 0, which
    // the range check below refuses.
    const auto [end, failure] = std::from_chars(canonical.data() + 3, canonical.data() + colon, channel);
    if (failure != std::errc() || end != canonical.data() + colon) channel = 0;
    const Node* node = FindNode(canonical.substr(colon + 1));
    if (node == nullptr) return std::nullopt;
    if (channel < 1 || channel > kChannels) return Fail(kHeaderSuffixOutOfRange, "Header suffix out of range");
    if ((query && !AnswersQuery(node->kind)) || (!query && !TakesCommand(node->kind)))
        return Fail(kUndefinedHeader, "Undefined header");

    Channel& state = m_channels[static_cast<size_t>(channel - 1)];
    // The lock stops commands only, so a locked channel still answers queries. UNLock has to pass
    // or the channel could never be opened again, and a repeated LOCK is accepted.
    if (!query && state.locked && node->kind != Kind::Unlock && node->kind != Kind::Lock)
        return Fail(kCommandProtected, "Command protected");
    return Apply(state, *node, query, argument);
}

CalibrationMemory::Outcome CalibrationMemory::Apply(Channel& channel, const Node& node, bool query,
                                                    const std::string& argument)
{
    // The same short form that FindNode matched and that Value and StoredValue look up, so all of
    // them agree on where a value lies.
    const std::string key = ShortForm(node.pattern);
    const Kind kind = node.kind;
    std::vector<std::string> parameters = Parameters(argument);

    if (query) {
        if (!parameters.empty()) return Fail(kParameterNotAllowed, "Parameter not allowed");
        switch (kind) {
        case Kind::Rating:
            // Just two nodes have this kind, so a key other than the current's means the voltage.
            return Reply(FormatNumber(key == "MOD:CURR" ? m_maximumCurrent : m_maximumVoltage));
        case Kind::Adc:
            // A fixed reading, whatever the channel holds.
            return Reply("32768");
        case Kind::Points: {
            std::string list;
            // Each point has an entry of its own, and one not yet set reads as 0. After the single
            // command "3 1.5" the reply is "0,0,1.5,0,0".
            for (int point = 1; point <= 5; ++point) {
                auto it = channel.values.find(key + "#" + std::to_string(point));
                list += (point > 1 ? "," : "") + (it == channel.values.end() ? std::string("0") : it->second);
            }
            return Reply(list);
        }
        default: {
            auto it = channel.values.find(key);
            // A node that was never set answers "0", whatever its kind.
            return Reply(it != channel.values.end() ? it->second : std::string("0"));
        }
        }
    }

    // Gives nothing when the count is right and the finished error otherwise, so that a case can
    // return it straight away. Too few parameters give -109, too many -108.
    auto expect = [&](size_t count) -> std::optional<Outcome> {
        if (parameters.size() < count) return Fail(kMissingParameter, "Missing parameter");
        if (parameters.size() > count) return Fail(kParameterNotAllowed, "Parameter not allowed");
        return std::nullopt;
    };
    // The count is checked before the content: where two numbers are due, "1" gives -109 and "1,x"
    // gives -104. The parsed values are added in the order of the parameters.
    auto numbers = [&](size_t count, std::vector<double>& values) -> std::optional<Outcome> {
        if (auto wrong = expect(count)) return wrong;
        for (const std::string& parameter : parameters) {
            std::optional<double> value = ParseNumber(parameter);
            if (!value) return Fail(kDataTypeError, "Data type error");
            values.push_back(*value);
        }
        return std::nullopt;
    };

    std::vector<double> values;
    switch (kind) {
    case Kind::Action:
    case Kind::Store:
    case Kind::Lock:
        if (auto wrong = expect(0)) return *wrong;
        // Replaces the whole stored set, not just the values changed since the last STORe.
        if (kind == Kind::Store) channel.stored = channel.values;
        if (kind == Kind::Lock) channel.locked = true;
        // An outcome with nothing filled in says that the command was carried out.
        return {};
    case Kind::Unlock: {
        if (auto wrong = expect(1)) return *wrong;
        const std::string& code = parameters[0];
        // The length is tested first because a lone quote would pass as both the first and the
        // last character, and the length less 2 would wrap around in the next line.
        if (code.size() < 2 || code.front() != '"' || code.back() != '"') return Fail(kDataTypeError, "Data type error");
        if (code.substr(1, code.size() - 2) != m_accessCode) return Fail(kIllegalParameterValue, "Illegal parameter value");
        channel.locked = false;
        return {};
    }
    case Kind::Number:
        if (auto wrong = numbers(1, values)) return *wrong;
        channel.values[key] = FormatNumber(values[0]);
        return {};
    case Kind::Data:
        // All ten are parsed before the first is saved, so a bad last parameter leaves the channel
        // unchanged. The 10 must match the number of entries in kDataNodes.
        if (auto wrong = numbers(10, values)) return *wrong;
        // The entries are the keys of the single nodes, so the first number sent here is what a
        // query of OUTPut:VOLTage:GAIN then answers.
        for (size_t i = 0; i < values.size(); ++i) channel.values[kDataNodes[i]] = FormatNumber(values[i]);
        return {};
    case Kind::Date:
        if (auto wrong = numbers(3, values)) return *wrong;
        // The parameters "1 31 2024" are kept as "1/31/2024".
        channel.values[key] = FormatNumber(values[0]) + "/" + FormatNumber(values[1]) + "/" + FormatNumber(values[2]);
        return {};
    case Kind::Points: {
        if (auto wrong = numbers(2, values)) return *wrong;
        // The point is parsed a second time because the pass above accepts fractions: 2.5 is a
        // type error, -104, while 6 is whole but out of range, -222.
        std::optional<long> point = ParseWhole(parameters[0]);
        if (!point) return Fail(kDataTypeError, "Data type error");
        if (*point < 1 || *point > 5) return Fail(kDataOutOfRange, "Data out of range");
        // Point 3 of MEASure:CURRent:POINt is kept under "MEAS:CURR:POIN#3", the form that the
        // query above puts together.
        channel.values[key + "#" + std::to_string(*point)] = FormatNumber(values[1]);
        return {};
    }
    case Kind::Integer:
    case Kind::Code:
    case Kind::Foldback:
    case Kind::Switch: {
        if (auto wrong = expect(1)) return *wrong;
        std::string word = Upper(parameters[0]);
        // Only a switch knows the two words. They become digits before the number is parsed, so a
        // query answers 1 or 0 however the command was written.
        if (kind == Kind::Switch && (word == "ON" || word == "OFF")) word = word == "ON" ? "1" : "0";
        std::optional<long> whole = ParseWhole(word);
        if (!whole) return Fail(kDataTypeError, "Data type error");
        // An integer node takes any whole number. The other kinds have a range, and a new kind
        // that shares this case is refused until it gets a line here.
        const bool allowed = kind == Kind::Integer ||
                             (kind == Kind::Code && *whole >= 0 && *whole <= 65999) ||
                             (kind == Kind::Foldback && *whole >= 0 && *whole <= 2) ||
                             (kind == Kind::Switch && (*whole == 0 || *whole == 1));
        if (!allowed) return Fail(kind == Kind::Code ? kDataOutOfRange : kIllegalParameterValue,
                                  kind == Kind::Code ? "Data out of range" : "Illegal parameter value");
        // Written from the parsed number, so "2.0" is kept as "2".
        channel.values[key] = std::to_string(*whole);
        return {};
    }
    case Kind::Mode:
    case Kind::Word: {
        if (auto wrong = expect(1)) return *wrong;
        std::string word = Upper(parameters[0]);
        // Only the mode is held to its three words; a word node takes any single word. Both are
        // kept in capitals, so "ext" reads back as "EXT".
        if (kind == Kind::Mode && word != "INT" && word != "EXT" && word != "ADD")
            return Fail(kIllegalParameterValue, "Illegal parameter value");
        channel.values[key] = word;
        return {};
    }
    // Handle has already refused commands to these two query-only kinds with -113; the cases
    // complete the switch over Kind.
    case Kind::Adc:
    case Kind::Rating:
        break;
    }
    return Fail(kCommandError, "Command error");
}

}  // namespace tdcsim
