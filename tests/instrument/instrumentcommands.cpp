/*
 * Turns a command header in any accepted spelling into one canonical form, so that callers can
 * compare and store headers as plain strings. CanonicalHeader parses the three pattern tables into
 * nodes on its first call, splits the given header at its colons, and tries the patterns in table
 * order until Match fits one from end to end. Match builds the canonical text as it goes. The
 * parsed patterns do not change after that first call.
 */
#include "tests/instrument/instrumentcommands.h"

#include "tests/instrument/calibrationmemory.h"

#include <cctype>
#include <vector>

namespace tdcsim {

namespace {

// Review against the command list: one header per line, queries and settings alike.
constexpr const char* kPatterns[] = {
    // IEEE 488.2 common commands; *IDN and *WAI also take a channel number.
    "*CLS", "*ESE", "*ESR", "*IDN#", "*OPC", "*RST", "*SRE", "*STB", "*TRG", "*TST", "*WAI#",
    // Output stage.
    "OUTPut#[:STATe]",
    "OUTPut#:ISOLation",
    "OUTPut#:POLarity",
    "OUTPut#:PROTection:FOLDback",
    "OUTPut#:PROTection:DELay",
    "OUTPut#:SENSe",
    "OUTPut#:TRIPped",
    "OUTPut#:REMote:INHibit",
    // Measurements and their averaging.
    "MEASure#[:VOLTage]",
    "MEASure#:CURRent",
    "MEASure#:POWer",
    "MEASure#:CURRent:AVErage",
    "MEASure#:VOLTage:AVErage",
    "MEASure#:ALL",
    // Protection status registers.
    "STATus#:PRESet",
    "STATus#:PROTection:CONDition",
    "STATus#:PROTection:EVENt",
    "STATus#:PROTection:ENABle",
    "STATus#:PROTection:SELEct",
    // Triggers.
    "TRIGger#:ABORt",
    "TRIGger#:RAMP",
    "TRIGger#:TYPe",
    // Source levels.
    "[SOURce#:]VOLTage[:LEVel]",
    "[SOURce#:]CURRent[:LEVel]",
    // Source: online and time-out states, power.
    "[SOURce#:]ONLine",
    "[SOURce#:]TIMeout",
    "[SOURce#:]POWer[:LEVel]",
    "[SOURce#:]POWer:LIMit",
    "[SOURce#:]POWer:MAXimum",
    // Source current: triggered level, limit, ramps, analog programming and monitor.
    "[SOURce#:]CURRent:TRIGger",
    "[SOURce#:]CURRent:TRIGger:CLEar",
    "[SOURce#:]CURRent:LIMit",
    "[SOURce#:]CURRent:MODE",
    "[SOURce#:]CURRent:RAMP",
    "[SOURce#:]CURRent:RAMP:TRIGger",
    "[SOURce#:]CURRent:RAMP:HTRIGger",
    "[SOURce#:]CURRent:RAMP:ABORt",
    "[SOURce#:]CURRent:RAMP:ALL",
    "[SOURce#:]CURRent:PROGram",
    "[SOURce#:]CURRent:PROGram:FSC",
    "[SOURce#:]CURRent:PROGram:FSCR",
    "[SOURce#:]CURRent:MONitor:FSC",
    // Source voltage: the same, with over-voltage protection.
    "[SOURce#:]VOLTage:TRIGger",
    "[SOURce#:]VOLTage:TRIGger:CLEar",
    "[SOURce#:]VOLTage:LIMit",
    "[SOURce#:]VOLTage:RAMP",
    "[SOURce#:]VOLTage:RAMP:TRIGger",
    "[SOURce#:]VOLTage:RAMP:HTRIGger",
    "[SOURce#:]VOLTage:RAMP:ABORt",
    "[SOURce#:]VOLTage:RAMP:ALL",
    "[SOURce#:]VOLTage:PROGram",
    "[SOURce#:]VOLTage:PROGram:FSC",
    "[SOURce#:]VOLTage:PROGram:FSCR",
    "[SOURce#:]VOLTage:MONitor:FSC",
    "[SOURce#:]VOLTage:PROTection[:LEVel]",
    "[SOURce#:]VOLTage:PROTection:STATe",
    "[SOURce#:]VOLTage:PROTection:TRIPped",
    // The analog programming source, one setting for voltage and current.
    "[SOURce#:]ANALOG:PROGram:SOURce",
    // Stored step sequences.
    "PROGram#:DEFine",
    "PROGram#:EXECute",
    "PROGram#:DELete:ALL",
    "PROGram#:DELete:SELected",
    "PROGram#:MALLocate",
    "PROGram#:NAME",
    "PROGram#:SAVe:SELected",
    "PROGram#:SAVe:ALL",
    "PROGram#:STATe",
    "PROGram#:ARM",
    "PROGram#:CATalog",
    "PROGram#:INITialize",
    // Output on/off delays of the multi-output models.
    "SYSTem:PROGDELAY:DELAY",
    "SYSTem:PROGDELAY:ENABle",
    "SYSTem:PROGDELAY:DISABLE",
    "SYSTem:PROGDELAY:REFerence",
    "SYSTem:PROGDELAY:OUTPut:STATe",
    // System.
    "SYSTem:ERRor[:NEXT]",
    "SYSTem:COMMunicate",
    // Bulk data.
    "DATA",
};

// One node of a parsed pattern: "VOLTage" becomes VOLT and VOLTAGE, while "RAMP", all capitals,
// has the same text in both. Only these two spellings match; one in between, such as VOLTA, does
// not.
struct PatternNode {
    std::string shortForm;  // upper case
    std::string longForm;   // upper case
    bool suffix = false;
    bool optional = false;
};

// The cast to unsigned char matters because std::toupper is undefined for most negative values,
// which a plain char may hold.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Brackets set a state that applies to the nodes closed while it lasts, so "[SOURce#:]VOLTage"
// gives SOUR, optional and with a suffix, then VOLT, required and without one.
std::vector<PatternNode> ParsePattern(std::string_view pattern)
{
    std::vector<PatternNode> nodes;
    bool optional = false;
    PatternNode node;
    // Closes the node being read. Where a colon meets a bracket, as in "[:" or ":]", there is no
    // text between them and the empty node is dropped. The brackets must call this before they
    // change `optional`, or "[:STATe]" would store STAT as required.
    auto finish = [&] {
        if (!node.longForm.empty()) {
            node.optional = optional;
            nodes.push_back(node);
        }
        node = PatternNode{};
    };
    for (char c : pattern) {
        if (c == '[') {
            finish();
            optional = true;
        } else if (c == ']') {
            finish();
            optional = false;
        } else if (c == ':') {
            finish();
        } else if (c == '#') {
            node.suffix = true;
        } else {
            node.longForm += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // '*' counts as a capital, so the short form of "*CLS" keeps its star and equals the
            // long form.
            if (std::isupper(static_cast<unsigned char>(c)) || c == '*') node.shortForm += c;
        }
    }
    finish();
    return nodes;
}

// Splits "OUTP2:STAT" into its nodes, each a word and an optional number.
std::vector<std::pair<std::string, std::string>> SplitHeader(std::string_view header)
{
    std::vector<std::pair<std::string, std::string>> nodes;
    size_t start = 0;
    // With `<=`, a header that ends in ':' yields one last empty node. It matches no word in the
    // table above, so "OUTP1:" is not taken for "OUTP1".
    while (start <= header.size()) {
        size_t colon = header.find(':', start);
        std::string_view part = header.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        size_t digits = part.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(part[digits - 1]))) --digits;
        nodes.emplace_back(Upper(part.substr(0, digits)), std::string(part.substr(digits)));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return nodes;
}

// Fits the pattern from node p to the header from node h, first trying to use a node and then, if
// it is optional, to leave it out. Each failed try puts `canonical` back, so a wrong guess leaves
// no text behind. For "VOLT" against "[SOURce#:]VOLTage[:LEVel]", SOUR is left out, VOLT is used
// and LEV is left out, which gives "SOUR1:VOLT:LEV".
bool Match(const std::vector<PatternNode>& pattern, size_t p, const std::vector<std::pair<std::string, std::string>>& header,
           size_t h, std::string& canonical)
{
    // Header nodes left over when the pattern is used up mean no match, so a longer header cannot
    // pass for its own beginning.
    if (p == pattern.size()) return h == header.size();
    const PatternNode& node = pattern[p];
    const std::string before = canonical;
    auto emit = [&](const std::string& suffix) {
        if (!canonical.empty()) canonical += ':';
        canonical += node.shortForm;
        if (node.suffix) canonical += suffix.empty() ? "1" : suffix;
    };
    if (h < header.size()) {
        const auto& [word, number] = header[h];
        const bool named = word == node.shortForm || word == node.longForm;
        // A number on a node without '#' is a mismatch: "SOUR1:VOLT2" does not fit
        // "[SOURce#:]VOLTage[:LEVel]".
        if (named && (number.empty() || node.suffix)) {
            emit(number);
            if (Match(pattern, p + 1, header, h + 1, canonical)) return true;
            canonical = before;
        }
    }
    if (node.optional) {
        emit("");
        if (Match(pattern, p + 1, header, h, canonical)) return true;
        canonical = before;
    }
    return false;
}

}  // namespace

std::span<const char* const> InstrumentCommandPatterns() { return kPatterns; }

std::optional<std::string> CanonicalHeader(std::string_view header)
{
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);
    if (header.empty()) return std::nullopt;
    // Parsed by the first call alone; the language makes other threads wait until it is done. The
    // order of the tables counts, because the first pattern that fits decides the result.
    static const std::vector<std::vector<PatternNode>> patterns = [] {
        std::vector<std::vector<PatternNode>> parsed;
        for (std::span<const char* const> table :
             {InstrumentCommandPatterns(), SystemCommandPatterns(), CalibrationMemory::Patterns()})
            for (const char* pattern : table) parsed.push_back(ParsePattern(pattern));
        return parsed;
    }();
    const auto nodes = SplitHeader(header);
    for (const auto& pattern : patterns) {
        std::string canonical;
        if (Match(pattern, 0, nodes, 0, canonical)) return canonical;
    }
    return std::nullopt;
}

}  // namespace tdcsim
