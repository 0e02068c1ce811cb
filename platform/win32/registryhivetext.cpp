// The hive's text form: names compared as the registry compares them, the tree, and the text that
// stores it, read line by line so that damage costs only the lines it touches.
#include "platform/win32/registryhive.h"

#include <cstdint>

namespace tdc::registry {
namespace {

constexpr std::string_view kHeader = "TavrolenDC registry hive 1";
constexpr DWORD kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7;

char16_t FoldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}

bool IsStringType(DWORD type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// --- escaping -------------------------------------------------------------------------------

bool NeedsEscape(char16_t c)
{
    if (c < 0x21 || c > 0x7E) return true;
    return c == u'%' || c == u'=' || c == u'[' || c == u']' || c == u'\\';
}

void AppendEscaped(std::string& out, char16_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!NeedsEscape(c)) {
        out.push_back(static_cast<char>(c));
    } else if (c <= 0xFF) {
        out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    } else {
        out += {'%', 'u', kHex[c >> 12], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
    }
}

void AppendEscaped(std::string& out, std::u16string_view text)
{
    for (char16_t c : text) AppendEscaped(out, c);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(std::string_view text, size_t pos, size_t digits, uint32_t& out)
{
    if (pos + digits > text.size()) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// Undoes AppendEscaped; wideAllowed says whether "%uXXXX" may appear, rawBrackets whether '[' and
// ']' may stand unescaped, as a hand-written value's text may hold them.
std::optional<std::u16string> Unescape(std::string_view text, bool wideAllowed, bool rawBrackets = false)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '%') {
            const bool rawBracket = rawBrackets && (c == '[' || c == ']');
            if (!rawBracket && NeedsEscape(static_cast<unsigned char>(c))) return std::nullopt;
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        uint32_t v = 0;
        if (wideAllowed && i + 1 < text.size() && text[i + 1] == 'u') {
            if (!ReadHex(text, i + 2, 4, v)) return std::nullopt;
            i += 6;
        } else {
            if (!ReadHex(text, i + 1, 2, v)) return std::nullopt;
            i += 3;
        }
        out.push_back(static_cast<char16_t>(v));
    }
    return out;
}

// --- text form ------------------------------------------------------------------------------

// The key's line and its values, unless the key shows in the file as an ancestor of another.
void SerializeKey(const RegNode& node, const std::string& pathText, std::string& out, bool isRoot)
{
    const bool implied = node.values.empty() && (isRoot || !node.subkeys.empty());
    if (implied) return;
    out += '[';
    out += pathText;
    out += "]\n";
    for (const RegValue& v : node.values) {
        AppendEscaped(out, v.name);
        out += '=';
        out += std::to_string(v.type);
        if (IsStringType(v.type) && v.data.size() % 2 == 0) {
            out += ":s:";
            for (size_t i = 0; i < v.data.size(); i += 2)
                AppendEscaped(out, static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8)));
        } else {
            out += ":x:";
            for (BYTE b : v.data) AppendEscaped(out, static_cast<char16_t>(b));
        }
        out += '\n';
    }
}

// Each parser below answers the parsed record, or sets why to the reason it cannot.

std::optional<KeyPath> ParseKeyLine(std::string_view line, std::string& why)
{
    if (line.size() < 2 || line.back() != ']') {
        why = "a key line that does not end in ']'";
        return std::nullopt;
    }
    std::string_view inner = line.substr(1, line.size() - 2);
    KeyPath path;
    if (inner.empty()) return path;
    size_t start = 0;
    while (true) {
        size_t end = inner.find('\\', start);
        std::string_view part =
            inner.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto name = Unescape(part, true);
        if (!name) why = "a key name with a character that must be escaped, or a bad escape";
        else if (name->empty()) why = "an empty key name";
        else if (name->size() > kMaxKeyNameLength)
            why = "a key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
        else if (path.size() == kMaxKeyDepth)
            why = "a key deeper than " + std::to_string(kMaxKeyDepth) + " levels";
        else why.clear();
        if (!why.empty()) return std::nullopt;
        path.push_back(std::move(*name));
        if (end == std::string_view::npos) return path;
        start = end + 1;
    }
}

// valueLine tells whether the line is a value line at least up to its '=' (a sound name before it),
// so that what fails is the value's type or data, not the line's kind.
std::optional<RegValue> ParseValueLine(std::string_view line, std::string& why, bool& valueLine)
{
    valueLine = false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        why = "neither a key line, a value line nor an empty line";
        return std::nullopt;
    }
    auto name = Unescape(line.substr(0, eq), true);
    if (!name) {
        why = "a value name with a character that must be escaped, or a bad escape";
        return std::nullopt;
    }
    valueLine = true;
    if (name->size() > kMaxValueNameLength) {
        why = "a value name longer than " + std::to_string(kMaxValueNameLength) + " characters";
        return std::nullopt;
    }
    std::string_view rest = line.substr(eq + 1);
    size_t colon = rest.find(':');
    uint64_t type = 0;
    bool typeOk = colon != 0 && colon != std::string_view::npos && colon <= 10 && rest.size() >= colon + 3 &&
                  rest[colon + 2] == ':' && (rest[colon + 1] == 's' || rest[colon + 1] == 'x');
    for (size_t i = 0; typeOk && i < colon; ++i) {
        typeOk = rest[i] >= '0' && rest[i] <= '9';
        type = type * 10 + static_cast<uint64_t>(rest[i] - '0');
    }
    if (!typeOk || type > 0xFFFFFFFFu) {
        why = "a value whose type is not \"<number>:s:\" or \"<number>:x:\" with a 32-bit number";
        return std::nullopt;
    }
    char form = rest[colon + 1];
    // A line that ends in ']' may be a key line joined onto a value's: only elsewhere is a raw bracket
    // the text's own.
    auto units = Unescape(rest.substr(colon + 3), form == 's', line.back() != ']');
    if (!units) {
        why = "value data with a character that must be escaped, or a bad escape";
        return std::nullopt;
    }
    RegValue value{std::move(*name), static_cast<DWORD>(type), {}};
    for (char16_t u : *units) {
        value.data.push_back(static_cast<BYTE>(u & 0xFF));
        if (form == 's') value.data.push_back(static_cast<BYTE>(u >> 8));
    }
    return value;
}

// Blanks, tabs and carriage returns at either end of a line are no part of its record: the writer
// escapes every one, so they come only from an editor (CR LF line ends, trailing blanks).
std::string_view TrimLineEnds(std::string_view line)
{
    constexpr std::string_view kBlanks = " \t\r";
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

// A damaged line may be a key line that lost its brackets, and then the values below it are not
// the key's above. The writer escapes '=' in a key line, and one edit that leaves neither the '['
// at its start nor the ']' at its end would have to take both, so a damaged line is no key line
// only where it holds a raw '=' and neither begins with '[' nor ends in ']'. Answers why it may be
// one, or nothing.
std::optional<std::string> MayBeKeyLine(std::string_view line)
{
    if (line.back() == ']') return "it ends in ']' as a key line does";
    if (line.find('=') == std::string_view::npos) return "it holds no '=' and may be a key line that lost its brackets";
    return std::nullopt;
}

// A byte-order mark that an editor may put before the first line, and its name.
struct ByteOrderMark {
    std::string_view bytes;
    const char* name;
};
constexpr ByteOrderMark kByteOrderMarks[] = {
    {"\xEF\xBB\xBF", "a UTF-8 byte-order mark (EF BB BF)"},
    {"\xFF\xFE", "a UTF-16 little-endian byte-order mark (FF FE)"},
    {"\xFE\xFF", "a UTF-16 big-endian byte-order mark (FE FF)"},
};

std::string WrongFirstLine(std::string_view line)
{
    std::string what = "the first line is not \"" + std::string(kHeader) + "\"";
    for (const ByteOrderMark& mark : kByteOrderMarks)
        if (line.starts_with(mark.bytes)) return what + ": it begins with " + mark.name;
    return what;
}

// The damaged line as a screen shows it: each byte that is no printable ASCII character as "\xHH",
// and within its quotes no wider than a screen's line of 80 columns, a cut marked by "...".
std::string QuoteLine(std::string_view line)
{
    constexpr size_t kColumns = 80 - 2;
    constexpr std::string_view kCut = "...";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const std::string piece = c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c))
                                                        : std::string{'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        const size_t room = i + 1 == line.size() ? kColumns : kColumns - kCut.size();
        if (out.size() + piece.size() > room) return out += kCut;
        out += piece;
    }
    return out;
}

// Collects the damage of one parse: the first lines described and quoted, all of them counted.
class DamageLog {
public:
    explicit DamageLog(ParsedHive& out) : out_(out) {}
    // Answers the entry's place among those described, or npos past them.
    size_t Add(size_t line, std::string_view text, std::string what)
    {
        ++out_.damagedLines;
        if (out_.damage.size() == kMaxDamageDescribed) return std::string_view::npos;
        out_.damage.push_back({line, std::move(what), QuoteLine(text)});
        return out_.damage.size() - 1;
    }
    void Append(size_t entry, std::string_view more)
    {
        if (entry < out_.damage.size()) out_.damage[entry].what += more;
    }

private:
    ParsedHive& out_;
};

// One line of a hive's text, its ends trimmed.
struct TextLine {
    std::string_view text;
    bool cut = false;       // the file ends inside it
    size_t crPieces = 0;    // on the first of the pieces of a line that CRs split: how many there are
};

// Whether a line reads as a record of its own: the first line, a key line or a value line.
bool SoundRecord(std::string_view line)
{
    std::string why;
    bool valueLine = false;
    if (line == kHeader) return true;
    if (line.front() == '[') return ParseKeyLine(line, why).has_value();
    return ParseValueLine(line, why, valueLine).has_value();
}

// A line that holds CRs inside it: the CR line ends of a file saved with them, to which lines with
// LF ends were added, where at least two of its pieces and most of them read as records; otherwise
// one line whose CRs are damage (the writer escapes every CR).
void AddSplitAtCarriageReturns(std::string_view line, bool cut, std::vector<TextLine>& out)
{
    std::vector<std::string_view> pieces;
    size_t sound = 0, damaged = 0;
    for (size_t start = 0;;) {
        const size_t end = line.find('\r', start);
        const size_t length = end == std::string_view::npos ? end : end - start;
        const std::string_view piece = TrimLineEnds(line.substr(start, length));
        pieces.push_back(piece);
        if (!piece.empty()) ++(SoundRecord(piece) ? sound : damaged);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (sound < 2 || sound <= damaged) {
        out.push_back({line, cut});
        return;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        out.push_back({pieces[i], cut && i + 1 == pieces.size(), i == 0 ? pieces.size() : 0});
}

// The text's lines: ended by LF (a CR before it is trimmed), or by CR in a file that has no LF.
std::vector<TextLine> SplitLines(std::string_view text)
{
    // The writer escapes every CR, so a file with CRs and no LF has an editor's CR line ends.
    const bool crOnly = text.find('\n') == std::string_view::npos;
    const char lineEnd = crOnly ? '\r' : '\n';
    std::vector<TextLine> lines;
    while (!text.empty()) {
        const size_t end = text.find(lineEnd);
        const bool cut = end == std::string_view::npos;
        const std::string_view line = TrimLineEnds(text.substr(0, end));
        text.remove_prefix(cut ? text.size() : end + 1);
        if (!crOnly && line.find('\r') != std::string_view::npos) AddSplitAtCarriageReturns(line, cut, lines);
        else lines.push_back({line, cut});
    }
    return lines;
}

}  // namespace

int CompareNames(std::u16string_view a, std::u16string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

RegNode::~RegNode()
{
    std::vector<std::unique_ptr<RegNode>> pending;
    for (auto& entry : subkeys) pending.push_back(std::move(entry.second));
    subkeys.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& entry : node->subkeys) pending.push_back(std::move(entry.second));
        node->subkeys.clear();
    }
}

const RegValue* RegNode::FindValue(std::u16string_view valueName) const
{
    for (const RegValue& v : values)
        if (CompareNames(v.name, valueName) == 0) return &v;
    return nullptr;
}

RegValue* RegNode::FindValue(std::u16string_view valueName)
{
    return const_cast<RegValue*>(static_cast<const RegNode*>(this)->FindValue(valueName));
}

const RegNode* FindKey(const RegNode& root, const KeyPath& path)
{
    const RegNode* node = &root;
    for (const std::u16string& part : path) {
        auto it = node->subkeys.find(part);
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

RegNode* FindKey(RegNode& root, const KeyPath& path)
{
    return const_cast<RegNode*>(FindKey(static_cast<const RegNode&>(root), path));
}

RegNode& CreateKey(RegNode& root, const KeyPath& path, bool& created)
{
    created = false;
    RegNode* node = &root;
    for (const std::u16string& part : path) {
        auto it = node->subkeys.find(part);
        if (it == node->subkeys.end()) {
            auto child = std::make_unique<RegNode>();
            child->name = part;
            it = node->subkeys.emplace(part, std::move(child)).first;
            created = true;
        } else {
            created = false;
        }
        node = it->second.get();
    }
    return *node;
}

std::string SerializeHive(const RegNode& root)
{
    std::string out(kHeader);
    out += '\n';
    // Depth first in name order, with an explicit stack: no depth can exhaust the thread's.
    struct Level {
        const RegNode* node;
        std::map<std::u16string, std::unique_ptr<RegNode>, NameLess>::const_iterator next;
        size_t pathMark;  // the path's length before this key's name was added
    };
    std::string path;
    SerializeKey(root, path, out, true);
    std::vector<Level> levels{{&root, root.subkeys.begin(), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.node->subkeys.end()) {
            path.resize(level.pathMark);
            levels.pop_back();
            continue;
        }
        const RegNode& child = *(level.next++)->second;
        const size_t mark = path.size();
        if (levels.size() > 1) path += '\\';
        AppendEscaped(path, child.name);
        SerializeKey(child, path, out, false);
        levels.push_back({&child, child.subkeys.begin(), mark});
    }
    return out;
}

ParsedHive ParseHive(std::string_view text)
{
    ParsedHive parsed;
    parsed.root = std::make_unique<RegNode>();
    DamageLog log(parsed);
    if (text.empty()) {
        log.Add(1, {}, "the file is empty: its first line \"" + std::string(kHeader) + "\" is missing");
        return parsed;
    }
    const std::vector<TextLine> lines = SplitLines(text);
    RegNode* current = nullptr;
    size_t currentLine = 0;  // the line of the key that values belong to
    bool keyLost = false;    // the key of the values below currentLine is not known
    bool keyUnsure = false;  // because that line may be a key line, not because it is a damaged one
    size_t unsureEntry = std::string_view::npos;  // its damage entry, until a value below it is left out
    std::string unsureWhy;                         // why it may be a key line, told once a value is left out
    std::string why;
    for (size_t index = 0; index < lines.size(); ++index) {
        const size_t number = index + 1;
        const std::string_view line = lines[index].text;
        why.clear();
        if (number == 1 && line != kHeader) {
            // A header lost to a stray edit costs the header alone: the line may still be a key.
            why = WrongFirstLine(line);
            std::string notKey;
            if (!line.empty() && line.front() == '[')
                if (auto path = ParseKeyLine(line, notKey)) {
                    bool created = false;
                    current = &CreateKey(*parsed.root, *path, created);
                    currentLine = number;
                }
        } else if (number == 1 || line.empty()) {
        } else if (line.front() == '[') {
            auto path = ParseKeyLine(line, why);
            keyLost = !path;
            keyUnsure = false;
            current = nullptr;
            currentLine = number;
            if (path) {
                bool created = false;
                current = &CreateKey(*parsed.root, *path, created);
            }
        } else if (bool valueLine = false; auto value = ParseValueLine(line, why, valueLine)) {
            if (keyLost && keyUnsure) {
                why = "a value below line " + std::to_string(currentLine) + ", which may be its key's line damaged";
                log.Append(unsureEntry, "; " + unsureWhy + ", so the values below it are left out");
                unsureEntry = std::string_view::npos;
            } else if (keyLost) {
                why = "a value of the key left out at line " + std::to_string(currentLine);
            } else if (!current) {
                why = "a value line before any key line";
            } else if (current->FindValue(value->name)) {
                why = "a value set a second time in the key of line " + std::to_string(currentLine) +
                      " (the first is kept)";
            } else {
                current->values.push_back(std::move(*value));
            }
        } else if (auto keyLike = MayBeKeyLine(line)) {
            keyLost = keyUnsure = true;
            current = nullptr;
            currentLine = number;
            unsureWhy = std::move(*keyLike);
        }
        // Lines split at CRs read well, yet the file's line ends are mixed: told, so that a write
        // keeps the text as it was before it gives every line an LF.
        if (const size_t pieces = lines[index].crPieces) {
            const std::string mixed = "a line end of a CR alone in a file whose lines end in LF (as when lines were "
                                      "added with another editor): the line's " +
                                      std::to_string(pieces) + " pieces are read as lines of their own";
            why = why.empty() ? mixed : mixed + "; " + why;
        }
        // An unfinished last line is suspect even when it reads well: the file may have been cut.
        if (lines[index].cut) {
            const std::string before = why.empty() ? "; it is kept" : ": " + why;
            why = "the file ends inside this line, which may be cut short" + before;
        }
        if (why.empty()) continue;
        const size_t entry = log.Add(number, line, std::move(why));
        if (keyUnsure && currentLine == number) unsureEntry = entry;
    }
    return parsed;
}

std::vector<std::string> DamageMessages(const std::string& path, const std::vector<HiveDamage>& damage,
                                        size_t damagedLines)
{
    std::vector<std::string> out;
    for (const HiveDamage& d : damage) {
        const std::string quote = d.quote.empty() ? std::string() : " (\"" + d.quote + "\")";
        out.push_back(path + (d.line ? ", line " + std::to_string(d.line) + quote : std::string()) + ": " + d.what +
                      ".");
    }
    if (damagedLines > damage.size())
        out.push_back(path + ": " + std::to_string(damagedLines - damage.size()) + " more damaged lines.");
    return out;
}

}  // namespace tdc::registry
