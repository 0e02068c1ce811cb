/*
 * Turns VISA resource names into structured fields and prints those fields back in one canonical
 * spelling. The text is split at double colons, the first field selects the parser for its
 * interface, and that parser checks the rest, fills in defaults and returns either a name or a
 * reason. Many of the character checks exist so that a canonical name parses again to the same
 * resource. The splitter returns views into the input, so the parsers copy what they keep.
 */
#include "platform/visa/visaresourcename.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

namespace visa {

namespace {

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// VISA keywords are compared without regard to case, so "instr" and "INSTR" are the same field.
bool IEquals(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// Splits at "::" except inside brackets, so IPv6 hosts such as "[fe80::1]" stay whole.
std::vector<std::string_view> SplitFields(std::string_view text)
{
    // "TCPIP::[fe80::1]::inst0" gives three fields, since the colons at depth 1 do not split.
    // After an unclosed bracket the rest of the text stays in one field.
    std::vector<std::string_view> fields;
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        // A stray closing bracket must not take the depth below zero, or no later separator would
        // be recognised.
        if (text[i] == ']' && depth > 0) --depth;
        if (depth == 0 && text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            fields.push_back(text.substr(start, i - start));
            start = i + 2;
            // Together with the loop's own increment this steps over both colons. In "a:::b" the
            // third colon therefore starts the next field, ":b".
            ++i;
        }
    }
    // The last field has no separator after it. It is empty when the text ends in "::", which
    // ParseResourceName refuses.
    fields.push_back(text.substr(start));
    return fields;
}

// Reads an unsigned number made of digits alone, without sign or spaces, and gives nothing when it
// is malformed or above max.
std::optional<uint64_t> Number(std::string_view s, uint64_t max, bool allowHex)
{
    int base = 10;
    // The prefix counts only with something after it: a bare "0x" is read as decimal and fails at
    // the x.
    if (allowHex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // The length limit applies after the prefix is removed and also ends long runs of leading
    // zeros, which the max check would let through.
    if (s.empty() || s.size() > 12) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        else
            return std::nullopt;
        // For "0x1F" v goes from 1 to 1 * 16 + 15 = 31.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checking after each digit keeps v at or below max before the next multiplication, so
        // with the small limits used here it cannot overflow.
        if (v > max) return std::nullopt;
    }
    return v;
}

// "TCPIP", "TCPIP0", "TCPIP12": the board number after the interface word.
bool InterfacePrefix(std::string_view field, std::string_view word, int16_t& board)
{
    if (field.size() < word.size() || !IEquals(field.substr(0, word.size()), word)) return false;
    std::string_view digits = field.substr(word.size());
    // A missing board number means board 0, so "TCPIP" and "TCPIP0" give the same canonical name.
    if (digits.empty()) {
        board = 0;
        return true;
    }
    // Anything left after the word must be a number that fits int16_t: "TCPIP32768" and "TCPIPX"
    // are both refused.
    auto n = Number(digits, std::numeric_limits<int16_t>::max(), false);
    if (!n) return false;
    board = static_cast<int16_t>(*n);
    return true;
}

// True for empty text as well, so callers test for that themselves.
bool HostNameCharacters(std::string_view text)
{
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_')) return false;
    }
    return true;
}

// Brackets hold an IPv6 address, as in "[fe80::1]", with an optional zone ("[fe80::1%eth0]").
// Anything else between them would print a canonical name that does not parse again.
bool ValidIpv6Literal(std::string_view text)
{
    const size_t percent = text.find('%');
    // The zone is checked separately and cut off, because inet_pton accepts only the address part.
    if (percent != std::string_view::npos) {
        std::string_view zone = text.substr(percent + 1);
        if (zone.empty() || !HostNameCharacters(zone)) return false;
        text = text.substr(0, percent);
    }
    // The address is handed on as a C string: a NUL inside would hide what follows it.
    if (text.find('\0') != std::string_view::npos) return false;
    in6_addr address{};
    // The view is not terminated by a NUL, so it is copied into a string first. Only a result of 1
    // means a valid address.
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool ValidHost(std::string_view host)
{
    if (host.empty() || host.size() > 255) return false;
    // The size test comes first, so "[" and "[]" are refused before the brackets are cut off.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' && ValidIpv6Literal(host.substr(1, host.size() - 2));
    return HostNameCharacters(host);
}

ParseResult Fail(std::string why) { return {std::nullopt, std::move(why)}; }

ParseResult ParseTcpip(const std::vector<std::string_view>& f, int16_t board)
{
    ResourceName r;
    r.interfaceType = InterfaceType::Tcpip;
    r.board = board;
    if (f.size() < 2 || !ValidHost(f[1])) return Fail("The TCPIP resource name has no valid host address.");
    std::string_view host = f[1];
    // The host is stored without brackets; Canonical puts them back when it sees a colon.
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    r.host = std::string(host);
    // A socket name has exactly four fields, as in "TCPIP::host::5025::SOCKET". Port 0 passes
    // Number and is refused separately.
    if (f.size() == 4 && IEquals(f[3], "SOCKET")) {
        auto port = Number(f[2], 65535, false);
        if (!port || *port == 0) return Fail("The TCPIP SOCKET resource name has no valid port number.");
        r.port = static_cast<uint16_t>(*port);
        r.resourceClass = ResourceClass::Socket;
        return {r, {}};
    }
    size_t n = f.size();
    // n counts the fields without a closing INSTR. "TCPIP::host::INSTR" drops from 3 to 2 and gets
    // the device inst0, while "TCPIP::host::gpib0,5::INSTR" drops from 4 to 3 and keeps "gpib0,5".
    // Needing three fields lets a host called INSTR stay a host.
    if (n >= 3 && IEquals(f[n - 1], "INSTR")) --n;
    if (n > 3) return Fail("The TCPIP resource name has too many fields.");
    r.lanDeviceName = n == 3 ? std::string(f[2]) : "inst0";
    // "TCPIP::host::SOCKET" lands here: the port is missing, and SOCKET must not pass for a device
    // name.
    if (r.lanDeviceName.empty() || IEquals(r.lanDeviceName, "SOCKET"))
        return Fail("The TCPIP resource name has no valid LAN device name.");
    // Colons and brackets are among the characters kept out, since they would change how the
    // canonical name splits.
    for (char c : r.lanDeviceName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ',' && c != '_' && c != '.')
            return Fail("The TCPIP resource name has no valid LAN device name.");
    return {r, {}};
}

ParseResult ParseAsrl(std::string_view first, const std::vector<std::string_view>& f)
{
    ResourceName r;
    r.interfaceType = InterfaceType::Asrl;
    if (f.size() > 2 || (f.size() == 2 && !IEquals(f[1], "INSTR")))
        return Fail("The ASRL resource name has unexpected fields.");
    // The caller has already matched the four letters of ASRL, so this cannot run past the end.
    // "ASRL/dev/ttyS0" leaves "/dev/ttyS0", and a numbered port leaves its digits.
    std::string_view rest = first.substr(4);
    if (!rest.empty() && rest[0] == '/') {
        // Printable characters only; brackets would be taken for an IPv6 host when the name is re-read.
        for (char c : rest)
            if (!std::isgraph(static_cast<unsigned char>(c)) || c == '[' || c == ']')
                return Fail("The ASRL device path is not valid.");
        // With "::INSTR" appended, a closing colon would make three in a row, and the split would
        // fall one character too early.
        if (rest.back() == ':') return Fail("The ASRL device path is not valid.");
        r.devicePath = std::string(rest);
        return {r, {}};
    }
    if (!InterfacePrefix(first, "ASRL", r.board)) return Fail("The ASRL resource name has no valid port number.");
    return {r, {}};
}

ParseResult ParseGpib(const std::vector<std::string_view>& f, int16_t board)
{
    ResourceName r;
    r.interfaceType = InterfaceType::Gpib;
    r.board = board;
    size_t n = f.size();
    // INSTR is optional: "GPIB0::5" and "GPIB0::5::INSTR" both leave n at 2, and a secondary
    // address makes it 3.
    if (n >= 2 && IEquals(f[n - 1], "INSTR")) --n;
    if (n < 2 || n > 3) return Fail("The GPIB resource name needs a primary address.");
    auto primary = Number(f[1], 30, false);
    if (!primary) return Fail("The GPIB primary address must be 0 to 30.");
    r.primaryAddress = static_cast<int16_t>(*primary);
    if (n == 3) {
        auto secondary = Number(f[2], 30, false);
        if (!secondary) return Fail("The GPIB secondary address must be 0 to 30.");
        r.secondaryAddress = static_cast<int16_t>(*secondary);
    }
    return {r, {}};
}

ParseResult ParseUsb(const std::vector<std::string_view>& f, int16_t board)
{
    ResourceName r;
    r.interfaceType = InterfaceType::Usb;
    r.board = board;
    size_t n = f.size();
    // The closing word is optional here too, but RAW also changes the resource class, which
    // Canonical prints back through SessionType.
    if (n >= 2 && IEquals(f[n - 1], "RAW")) {
        r.resourceClass = ResourceClass::Raw;
        --n;
    } else if (n >= 2 && IEquals(f[n - 1], "INSTR")) {
        --n;
    }
    // Four fields are the interface, manufacturer, model and serial number; a fifth is the USB
    // interface number.
    if (n < 4 || n > 5) return Fail("The USB resource name needs manufacturer ID, model code and serial number.");
    // Hexadecimal is allowed for these two only, so "0x0957" and "2391" name the same manufacturer
    // and both print as 0x0957.
    auto vendor = Number(f[1], 0xFFFF, true);
    auto product = Number(f[2], 0xFFFF, true);
    if (!vendor || !product) return Fail("The USB manufacturer ID and model code must be 16-bit numbers.");
    for (char c : f[3])
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return Fail("The USB serial number is not valid.");
    r.usbVendor = static_cast<uint16_t>(*vendor);
    r.usbProduct = static_cast<uint16_t>(*product);
    r.usbSerial = std::string(f[3]);
    if (n == 5) {
        auto iface = Number(f[4], 255, false);
        if (!iface) return Fail("The USB interface number is not valid.");
        r.usbInterface = static_cast<int16_t>(*iface);
    }
    return {r, {}};
}

}  // namespace

std::string ResourceName::SessionType() const
{
    switch (resourceClass) {
    case ResourceClass::Socket: return "SOCKET";
    case ResourceClass::Raw: return "RAW";
    default: return "INSTR";
    }
}

// Writes out everything the parser may have defaulted, so "TCPIP::host" becomes
// "TCPIP0::host::inst0::INSTR". Letter case in hosts, device names and serial numbers is kept as
// given.
std::string ResourceName::Canonical() const
{
    std::string b = std::to_string(board);
    // A colon can only come from an IPv6 literal, as the check on host names excludes it.
    auto hostText = [&] { return host.find(':') != std::string::npos ? "[" + host + "]" : host; };
    switch (interfaceType) {
    case InterfaceType::Tcpip:
        if (resourceClass == ResourceClass::Socket)
            return "TCPIP" + b + "::" + hostText() + "::" + std::to_string(port) + "::SOCKET";
        return "TCPIP" + b + "::" + hostText() + "::" + lanDeviceName + "::INSTR";
    case InterfaceType::Asrl:
        return devicePath.empty() ? "ASRL" + b + "::INSTR" : "ASRL" + devicePath + "::INSTR";
    case InterfaceType::Gpib:
        // A negative secondary address means there is none, and its field is left out.
        return "GPIB" + b + "::" + std::to_string(primaryAddress) +
               (secondaryAddress >= 0 ? "::" + std::to_string(secondaryAddress) : "") + "::INSTR";
    case InterfaceType::Usb: {
        // The longest text is 14 characters, as in "0xFFFF::0xFFFF", so it fits with its
        // terminator.
        char ids[32];
        std::snprintf(ids, sizeof ids, "0x%04X::0x%04X", usbVendor, usbProduct);
        return "USB" + b + "::" + ids + "::" + usbSerial +
               (usbInterface >= 0 ? "::" + std::to_string(usbInterface) : "") + "::" + SessionType();
    }
    default:
        return {};
    }
}

// Checks what holds for every interface, then passes the fields on. Empty fields are refused here,
// so the parsers may read the first character of a field without testing for one.
ParseResult ParseResourceName(std::string_view text)
{
    if (text.empty()) return Fail("The resource name is empty.");
    if (text.size() > 1024) return Fail("The resource name is too long.");
    std::vector<std::string_view> f = SplitFields(text);
    for (auto field : f)
        if (field.empty()) return Fail("The resource name has an empty field.");
    int16_t board = 0;
    std::string head = Upper(f[0]);
    // ASRL is matched by prefix alone because a device path may follow it directly; the other
    // interfaces accept only a board number after the word.
    if (head.rfind("ASRL", 0) == 0) return ParseAsrl(f[0], f);
    if (InterfacePrefix(f[0], "TCPIP", board)) return ParseTcpip(f, board);
    if (InterfacePrefix(f[0], "GPIB", board)) return ParseGpib(f, board);
    if (InterfacePrefix(f[0], "USB", board)) return ParseUsb(f, board);
    return Fail("The resource name does not begin with a known interface (TCPIP, ASRL, GPIB, USB).");
}

}  // namespace visa
