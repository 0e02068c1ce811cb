// The number scanners against the C runtime: whatever bytes a reply holds, the value a scanner
// stores must be what strtod or strtoll make of the bytes it consumed, and a field it refuses must
// be one that they cannot convert into the type.
//
// Input: byte 0 picks the scanner and its directive, byte 1 the width; the rest is the response.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwscannumber.h"
#include "tests/dfw/format/scanrig.h"

namespace {

struct Scanner {
    const char* directive;
    int radix;   // 10, 16, 8; 0: a real
    bool integer;
};
const Scanner kScanners[] = {{"%ld", 10, true}, {"%lx", 16, true}, {"%lo", 8, true}, {"%lf", 0, false}};

// What the scanner took of the response: the bytes before what the buffer still holds.
std::string Consumed(const std::string& response, ScanRig& rig)
{
    std::string rest = rig.Rest();
    std::string body = response.substr(0, response.size() - 1);  // without the terminator
    if (rest.size() > body.size() || body.compare(body.size() - rest.size(), rest.size(), rest) != 0) std::abort();
    return body.substr(0, body.size() - rest.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const Scanner& s = kScanners[data[0] % 4];
    LONG width = data[1] % 24 == 0 ? -1 : data[1] % 24;
    std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (body.find('\n') != std::string::npos) return 0;  // one response, ended by its terminator
    std::string response = body + "\n";
    ScanRig rig(response);
    std::string directive = s.directive;
    HRESULT hr;
    LONG lvalue = 0;
    double dvalue = 0;
    if (s.integer)
        hr = ScanIntegerChars<LONG>(&rig.buffer, directive, width, &lvalue);
    else
        hr = ScanNumberChars<double>(&rig.buffer, directive, width, &dvalue);
    if (rig.device.overRead) std::abort();
    std::string taken = Consumed(response, rig);
    // The field text: the consumed bytes less the white space skipped before it; a byte consumed
    // and refused (a sign followed by a non-digit) is part of it too.
    size_t start = 0;
    while (start < taken.size() && (taken[start] == ' ' || (taken[start] >= '\t' && taken[start] <= '\r'))) ++start;
    std::string field = taken.substr(start);
    char* end = nullptr;
    if (s.integer) {
        long long ref = CrtStrtoll(field.c_str(), &end, s.radix);
        bool converts = end != field.c_str() && ref > std::numeric_limits<LONG>::min() - 1LL &&
                        ref < std::numeric_limits<LONG>::max() + 1LL;
        if (SUCCEEDED(hr) && (!converts || ref != lvalue)) std::abort();
        // Refused although strtoll takes a number from it: only a sign or a "0x" without digits
        // after it, or an element out of the type's range.
        bool signOnly = field.find_first_of("+-") == 0;
        bool bareHexPrefix = s.radix == 16 && field.find_first_of("xX") != std::string::npos;
        if (hr == E_UNEXPECTED && converts && !signOnly && !bareHexPrefix) std::abort();
    } else {
        double ref = CrtStrtod(field.c_str(), &end);
        bool converts = end != field.c_str() && std::isfinite(ref);
        if (SUCCEEDED(hr) && (!converts || std::memcmp(&ref, &dvalue, sizeof ref) != 0)) std::abort();
        if (hr == E_UNEXPECTED && converts) std::abort();
    }
    if (FAILED(hr) && hr != E_UNEXPECTED) std::abort();
    return 0;
}
