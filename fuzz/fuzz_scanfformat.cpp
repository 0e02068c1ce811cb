// The input engine with formats as well as replies from outside: formats built from any mix of
// the directive's parts (suppression, width, counts and separators, enumeration names, the "$C",
// "$B", "$S", "@" and "!o" modifiers, size letters and conversions) scan any reply cut into any
// reads. The engine must take them or refuse them, read nothing past the response and write
// nothing past destinations sized as the format promises (a width of at most 99, counts of at
// most 8, and the reply, at most 4 KB, for unbounded strings).
//
// Input: byte 0 the number of directives (1 to 3); four bytes per directive (parts, width,
// conversion, count); a byte of buffer capacity and one of transfer size; the rest is the reply,
// which ends with END.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dfw/format/dfwformattedinput.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/format/scanrig.h"

namespace {

constexpr size_t kMaxReply = 4096;
constexpr size_t kElements = 8;

const char* const kConversions[] = {"d", "ld", "hd", "i", "u", "x", "lx", "o", "f", "lf", "e", "g", "s", "c",
                                    "[0-9A-F]", "[^,]", "t", "T", "b", "hb", "lb", "zb", "Zb", "y", "hy", "ly",
                                    "B", "q", "lu", "lld"};
const char* const kModifiers[] = {"", "", "$C", "$B", "$S", "$S$B", "@H", "@Q", "@B", "@1", "!ol", "!ob", "-", "+",
                                  "0", " "};
const char* const kArrays[] = {"", ",", "(;)", "(s,)"};
const char* const kEnums[] = {"{VARIANT_BOOL}", "{TavrolenDCPolarityEnum}"};

// The destinations of one directive, sized for whatever the engine may make of it.
struct Destination {
    int count = 0;
    std::string text;
    SAFEARRAY* psa = nullptr;
    BSTR bstrs[kElements] = {};
    std::vector<std::unique_ptr<char[]>> strings;
    char* elements[kElements] = {};
    std::unique_ptr<char[]> plain{new char[64 * 1024]()};

    ~Destination()
    {
        if (psa != nullptr) SafeArrayDestroy(psa);
        for (BSTR b : bstrs) SysFreeString(b);
    }
};

// Appends one directive to the format and its arguments to args.
void AddDirective(const uint8_t* d, std::string& format, std::vector<void*>& args, Destination& dest)
{
    const uint8_t parts = d[0], width = d[1], conversion = d[2], count = d[3];
    const bool suppress = (parts & 0x01) != 0;
    const char* modifier = kModifiers[parts >> 4];
    // A "$C" destination is one string, never an array of them.
    const char* array = std::string(modifier) == "$C" ? "" : kArrays[(parts >> 1) & 3];
    // The engine may fetch a count pointer even for a suppressed directive: none is asked for.
    const bool counted = (parts & 0x08) != 0 && *array != '\0' && !suppress;
    format += '%';
    if (suppress) format += '*';
    if (conversion & 0x80) format += std::string(kEnums[count & 1]);
    if (width % 100 != 0 && (width & 0x80) == 0) format += std::to_string(width % 100);
    format += array;
    if (*array != '\0') format += counted ? std::string("#") : std::to_string(count % kElements + 1);
    format += modifier;
    format += kConversions[conversion % std::size(kConversions)];
    if (suppress) return;

    const std::string directive = format.substr(format.rfind('%'));
    if (counted) {
        dest.count = count % kElements + 1;
        args.push_back(&dest.count);
    }
    const bool isArray = *array != '\0';
    const bool textual = std::string("sc[tTq").find(kConversions[conversion % std::size(kConversions)][0]) !=
                         std::string::npos;
    if (directive.find("$C") != std::string::npos) {
        args.push_back(&dest.text);
    } else if (directive.find("$S") != std::string::npos) {
        args.push_back(&dest.psa);
    } else if (directive.find("$B") != std::string::npos) {
        args.push_back(isArray ? static_cast<void*>(dest.bstrs) : static_cast<void*>(&dest.bstrs[0]));
    } else if (isArray && textual) {
        for (size_t i = 0; i < kElements; ++i) {
            dest.strings.emplace_back(new char[kMaxReply + 2]());
            dest.elements[i] = dest.strings.back().get();
        }
        args.push_back(dest.elements);
    } else {
        args.push_back(dest.plain.get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t directives = data[0] % 3 + 1;
    const size_t header = 1 + 4 * directives + 2;
    if (size < header || size - header > kMaxReply) return 0;
    std::string format;
    std::vector<void*> args;
    Destination dest[3];
    for (size_t i = 0; i < directives; ++i) {
        if (i > 0 && (data[1 + 4 * i] & 0x04)) format += ',';
        AddDirective(data + 1 + 4 * i, format, args, dest[i]);
    }
    args.resize(8, nullptr);
    const LONG capacity = 1 + data[header - 2] % 64;
    std::vector<size_t> pieces;
    if (data[header - 1] != 0) pieces.push_back(data[header - 1] % 32 + 1);
    ScanRig rig(std::string(reinterpret_cast<const char*>(data) + header, size - header), pieces, capacity);
    // The response ends at END only. With the termination character on, the scripted device ends
    // a response at it, while the engine reads on through a binary payload that holds it, as a
    // real device's remaining bytes allow (fuzz_scanf covers that character's ends).
    rig.device.termCharEnabled = false;
    FakeEnumFormatter enums;
    const HRESULT hr = CFormattedIo::Scanf(&rig.buffer, &enums, format.c_str(), args[0], args[1], args[2], args[3],
                                           args[4], args[5], args[6], args[7]);
    if (rig.device.overRead) std::abort();
    if (hr != S_OK && hr != S_IO_MORE_DATA && SUCCEEDED(hr)) std::abort();
    return 0;
}
