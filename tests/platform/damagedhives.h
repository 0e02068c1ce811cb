#pragma once
// Damaged machine hives for the registry's tests and the tools': each is a sound hive of three keys
// with one kind of damage, the lines the damage costs and the messages that name them.
#include <algorithm>
#include <string>
#include <vector>

namespace damagedhives {

// The sound hive, one key and one value on each pair of lines (line numbers in the comments).
inline const std::string kSound =
    "TavrolenDC registry hive 1\n"                                   // 1
    "[SOFTWARE\\IVI]\n"                                               // 2
    "IviStandardRootDir=1:s:/opt/ivi\n"                               // 3
    "[SOFTWARE\\Tavrolen]\n"                                          // 4
    "Count=4:x:%05%00%00%00\n"                                        // 5
    "[SOFTWARE\\Zeta]\n"                                              // 6
    "Name=1:s:last\n";                                                // 7

// A well-formed value of the sound hive, as text ("0x5" for the number).
struct Value {
    const char* key;
    const char* name;
    const char* text;
};
inline const std::vector<Value> kAllValues = {
    {"SOFTWARE\\IVI", "IviStandardRootDir", "/opt/ivi"},
    {"SOFTWARE\\Tavrolen", "Count", "0x5"},
    {"SOFTWARE\\Zeta", "Name", "last"},
};

// "<key>: <name>" of each value and of more, sorted, as testregistry::ValuePlaces gives them.
inline std::vector<std::string> Places(const std::vector<Value>& values, std::vector<std::string> more = {})
{
    for (const auto& v : values) more.push_back(std::string(v.key) + ": " + v.name);
    std::sort(more.begin(), more.end());
    return more;
}

struct Case {
    const char* label;
    std::string text;
    std::vector<Value> kept;            // every value whose text is intact, under a key that is intact
    std::vector<std::string> messages;  // after "<hive>, " (or "<hive>: "); none when nothing is lost
};

inline std::string Lines(size_t from, size_t to)
{
    std::string out;
    size_t line = 1;
    for (size_t pos = 0; pos < kSound.size(); ++line) {
        size_t end = kSound.find('\n', pos) + 1;
        if (line >= from && line <= to) out += kSound.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

// The text with CR LF line ends, as an editor may save it.
inline std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The text with CR line ends alone, as an editor may save it.
inline std::string WithCr(std::string text)
{
    for (char& c : text)
        if (c == '\n') c = '\r';
    return text;
}

// The message of a damaged line: its number, the line as quoted (bytes that are not printable as
// "\xHH") and why it is damaged.
inline std::string At(size_t line, const std::string& quoted, const std::string& why)
{
    return "line " + std::to_string(line) + " (\"" + quoted + "\"): " + why + ".";
}

// After the why of a damaged line that may be a key line (it ends in ']', or it holds no '='): what
// is left out with it.
inline const char kEndsInBracket[] = "it ends in ']' as a key line does";
inline const char kHoldsNoEquals[] = "it holds no '=' and may be a key line that lost its brackets";
inline std::string MayBeAKeyLine(const std::string& why, const std::string& because = kEndsInBracket)
{
    return why + "; " + because + ", so the values below it are left out";
}

// A value below a line that may be its key's line.
inline std::string ValueBelow(size_t line)
{
    return "a value below line " + std::to_string(line) + ", which may be its key's line damaged";
}

// The first piece of a line that CRs split, in a file whose lines end in LF.
inline std::string CrPieces(size_t pieces)
{
    return "a line end of a CR alone in a file whose lines end in LF (as when lines were added with another "
           "editor): the line's " +
           std::to_string(pieces) + " pieces are read as lines of their own";
}

inline const char kStray[] = "neither a key line, a value line nor an empty line";
inline const char kBadName[] = "a value name with a character that must be escaped, or a bad escape";
inline const char kBadData[] = "value data with a character that must be escaped, or a bad escape";

inline const std::vector<Case>& Cases()
{
    using std::string;
    static const char kGarbage[] = "\x00\x01\xff\xfe[\x80\x81]\r\x7f=\x1b\x02%%";
    static const std::string garbage(kGarbage, sizeof kGarbage - 1);
    static const std::string quotedGarbage = "\\x00\\x01\\xFF\\xFE[\\x80\\x81]\\x0D\\x7F=\\x1B\\x02%%";
    static const std::vector<Case> cases = {
        {"a stray line appended by hand", kSound + "IviStandardRootDir /usr/local/ivi\n", kAllValues,
         {At(8, "IviStandardRootDir /usr/local/ivi", kStray)}},
        {"a stray line between two keys", Lines(1, 3) + "oops\n" + Lines(4, 7), kAllValues, {At(4, "oops", kStray)}},
        {"a first line edited away", "TavrolenDC registry hive one\n" + Lines(2, 7), kAllValues,
         {At(1, "TavrolenDC registry hive one", "the first line is not \"TavrolenDC registry hive 1\"")}},
        {"a key line damaged: its value goes with it", Lines(1, 3) + "[SOFTWARE\\Ta%Gvrolen]\n" + Lines(5, 7),
         {kAllValues[0], kAllValues[2]},
         {At(4, "[SOFTWARE\\Ta%Gvrolen]", "a key name with a character that must be escaped, or a bad escape"),
          At(5, "Count=4:x:%05%00%00%00", "a value of the key left out at line 4")}},
        {"a value line before any key", Lines(1, 1) + "Stray=1:s:x\n" + Lines(2, 7), kAllValues,
         {At(2, "Stray=1:s:x", "a value line before any key line")}},
        {"a value of a type beyond 32 bits", Lines(1, 3) + "Big=4294967296:x:\n" + Lines(4, 7), kAllValues,
         {At(4, "Big=4294967296:x:",
             "a value whose type is not \"<number>:s:\" or \"<number>:x:\" with a 32-bit number")}},
        {"a value set twice: the first stays", Lines(1, 3) + "IviStandardRootDir=1:s:/elsewhere\n" + Lines(4, 7),
         kAllValues,
         {At(4, "IviStandardRootDir=1:s:/elsewhere",
             "a value set a second time in the key of line 2 (the first is kept)")}},
        {"a file cut inside a key line", Lines(1, 5) + "[SOFTWARE\\Ze", {kAllValues[0], kAllValues[1]},
         {At(6, "[SOFTWARE\\Ze",
             "the file ends inside this line, which may be cut short: a key line that does not end in ']'")}},
        {"a file cut inside an escape", Lines(1, 4) + "Count=4:x:%05%0", {kAllValues[0]},
         {At(5, "Count=4:x:%05%0",
             std::string("the file ends inside this line, which may be cut short: ") + kBadData)}},
        {"a file cut to nothing", "", {}, {"line 1: the file is empty: its first line \"TavrolenDC registry hive 1\" "
                                           "is missing."}},
        // Binary garbage holds a raw '=', which no key line does: it costs its own line alone.
        {"binary garbage between two keys", Lines(1, 3) + garbage + "\n" + Lines(4, 7), kAllValues,
         {At(4, quotedGarbage, kBadName)}},
        {"binary garbage at the end", kSound + garbage + "\n\x01\x02" + garbage, kAllValues,
         {At(8, quotedGarbage, kBadName),
          At(9, "\\x01\\x02" + quotedGarbage,
             std::string("the file ends inside this line, which may be cut short: ") + kBadName)}},
        // What editors add around lines is no part of them: nothing is lost, nothing is damaged.
        {"CR LF line ends throughout", WithCrLf(kSound), kAllValues, {}},
        {"a CR LF line end on one line", Lines(1, 4) + "Count=4:x:%05%00%00%00\r\n" + Lines(6, 7), kAllValues, {}},
        {"trailing blanks after a key line", Lines(1, 3) + "[SOFTWARE\\Tavrolen] \t \n" + Lines(5, 7), kAllValues, {}},
        {"trailing blanks after a value line", Lines(1, 4) + "Count=4:x:%05%00%00%00  \n" + Lines(6, 7), kAllValues,
         {}},
        {"a key line with a leading blank", Lines(1, 3) + " [SOFTWARE\\Tavrolen]\n" + Lines(5, 7), kAllValues, {}},
        {"a key line with a leading tab", Lines(1, 3) + "\t[SOFTWARE\\Tavrolen]\n" + Lines(5, 7), kAllValues, {}},
        // Inside a value's text a blank or CR was never written (both are escaped): the value is damaged.
        {"a CR inside a value's text", Lines(1, 4) + "Count=4:x:%05%00\r%00%00\n" + Lines(6, 7),
         {kAllValues[0], kAllValues[2]}, {At(5, "Count=4:x:%05%00\\x0D%00%00", kBadData)}},
        {"a blank inside a value's text", Lines(1, 6) + "Name=1:s:la st\n", {kAllValues[0], kAllValues[1]},
         {At(7, "Name=1:s:la st", kBadData)}},
        // A key line whose '[' is hidden: its values go with it, never to the key above.
        {"a key line with a stray byte before it", Lines(1, 3) + "\x7f[SOFTWARE\\Tavrolen]\n" + Lines(5, 7),
         {kAllValues[0], kAllValues[2]},
         {At(4, "\\x7F[SOFTWARE\\Tavrolen]", MayBeAKeyLine(kStray)), At(5, "Count=4:x:%05%00%00%00", ValueBelow(4))}},
        {"a key line joined onto the one above", Lines(1, 2) + "IviStandardRootDir=1:s:/opt/ivi[SOFTWARE\\Tavrolen]\n" +
                                                      Lines(5, 7),
         {kAllValues[2]},
         {At(3, "IviStandardRootDir=1:s:/opt/ivi[SOFTWARE\\Tavrolen]", MayBeAKeyLine(kBadData)),
          At(4, "Count=4:x:%05%00%00%00", ValueBelow(3))}},
        {"a key line that lost its '['", Lines(1, 3) + "SOFTWARE\\Tavrolen]\n" + Lines(5, 7),
         {kAllValues[0], kAllValues[2]},
         {At(4, "SOFTWARE\\Tavrolen]", MayBeAKeyLine(kStray)), At(5, "Count=4:x:%05%00%00%00", ValueBelow(4))}},
        {"a key line without both brackets", Lines(1, 3) + "SOFTWARE\\Tavrolen\n" + Lines(5, 7),
         {kAllValues[0], kAllValues[2]},
         {At(4, "SOFTWARE\\Tavrolen", MayBeAKeyLine(kStray, kHoldsNoEquals)),
          At(5, "Count=4:x:%05%00%00%00", ValueBelow(4))}},
        // A name alone may be a key line that lost both brackets, or a stray word or a value line
        // that lost its '=': the values below it are not placed for sure, so they are left out.
        {"a one-level key line without both brackets", Lines(1, 3) + "Top\nT=1:s:top\n" + Lines(4, 7), kAllValues,
         {At(4, "Top", MayBeAKeyLine(kStray, kHoldsNoEquals)), At(5, "T=1:s:top", ValueBelow(4))}},
        {"a value line that lost its '='", Lines(1, 2) + "Port1:s:valPort%00\n" + Lines(3, 7),
         {kAllValues[1], kAllValues[2]},
         {At(3, "Port1:s:valPort%00", MayBeAKeyLine(kStray, kHoldsNoEquals)),
          At(4, "IviStandardRootDir=1:s:/opt/ivi", ValueBelow(3))}},
        {"a key line whose '[' became '='", Lines(1, 3) + "=SOFTWARE\\Tavrolen]\n" + Lines(5, 7),
         {kAllValues[0], kAllValues[2]},
         {At(4, "=SOFTWARE\\Tavrolen]", MayBeAKeyLine("a value whose type is not \"<number>:s:\" or \"<number>:x:\" "
                                                       "with a 32-bit number")),
          At(5, "Count=4:x:%05%00%00%00", ValueBelow(4))}},
        // A raw '=' is no part of any key line, whatever else the line holds: it costs its own line alone.
        {"a '\\' in a value's name", Lines(1, 2) + "Fir\\st=1:s:a\n" + Lines(3, 7), kAllValues,
         {At(3, "Fir\\st=1:s:a", kBadName)}},
        // A raw bracket in a value's text, as written by hand, is the text's own unless the line ends
        // in one, as a key line joined onto the value's would.
        {"a hand-written raw '[' inside a value", Lines(1, 2) + "b0=1:s:x[1]y%00\n" + Lines(3, 7),
         {{"SOFTWARE\\IVI", "b0", "x[1]y"}, kAllValues[0], kAllValues[1], kAllValues[2]}, {}},
        {"a hand-written value that ends in ']'", Lines(1, 2) + "b0=1:s:x[1]\n" + Lines(3, 7),
         {kAllValues[1], kAllValues[2]},
         {At(3, "b0=1:s:x[1]", MayBeAKeyLine(kBadData)), At(4, "IviStandardRootDir=1:s:/opt/ivi", ValueBelow(3))}},
        // The writer escapes every CR, so CRs without an LF are an editor's line ends; so are CRs
        // inside a line whose pieces read as records, as when lines with LF ends were added later,
        // which is told.
        {"CR line ends throughout", WithCr(kSound), kAllValues, {}},
        {"CR line ends and a stray line", WithCr(Lines(1, 3) + "oops\n" + Lines(4, 7)), kAllValues,
         {At(4, "oops", kStray)}},
        {"CR line ends and a later LF line", WithCr(kSound) + "Later=1:s:lf\n",
         {{"SOFTWARE\\Zeta", "Later", "lf"}, kAllValues[0], kAllValues[1], kAllValues[2]},
         {At(1, "TavrolenDC registry hive 1", CrPieces(8))}},
        {"CR line ends, a stray line and a later LF line",
         WithCr(Lines(1, 3) + "oops\n" + Lines(4, 7)) + "Later=1:s:lf\n",
         {{"SOFTWARE\\Zeta", "Later", "lf"}, kAllValues[0], kAllValues[1], kAllValues[2]},
         {At(1, "TavrolenDC registry hive 1", CrPieces(9)), At(4, "oops", kStray)}},
        {"a byte-order mark before the first line", "\xEF\xBB\xBF" + kSound, kAllValues,
         {At(1, "\\xEF\\xBB\\xBFTavrolenDC registry hive 1",
             "the first line is not \"TavrolenDC registry hive 1\": it begins with a UTF-8 byte-order mark "
             "(EF BB BF)")}},
        {"a line wider than a screen", Lines(1, 3) + std::string(100, 'w') + " x\n" + Lines(4, 7), kAllValues,
         {At(4, std::string(75, 'w') + "...", kStray)}},
    };
    return cases;
}

// A second damage after the first was mended: one more stray line.
inline const std::string kSecondStrayLine = "and another stray line\n";

}  // namespace damagedhives
