// Instrument replies are hostile: the input engine must survive any reply bytes, cut into any
// transfers and buffer loads, under each of the driver's kinds of response format, without
// reading past the end of the response, overrunning a destination or leaking.
//
// Input: byte 0 picks the format, byte 1 the buffer capacity, bytes 2-3 the transfer sizes, the
// rest is the response as the device sends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dfw/format/dfwformattedinput.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// A plain array with guards on both sides: a write past either end is seen.
template <class T, size_t N> struct Guarded {
    uint64_t before = kGuard;
    T values[N] = {};
    uint64_t after = kGuard;
    static constexpr uint64_t kGuard = 0x5AFE5AFE5AFE5AFEull;
    void Check() const
    {
        if (before != kGuard || after != kGuard) std::abort();
    }
};

void Free(SAFEARRAY*& psa)
{
    if (psa) SafeArrayDestroy(psa);
    psa = nullptr;
}

HRESULT Run(int format, IIoBuffer* b, IEnumFormatter* e)
{
    using CFormattedIo::Scanf;
    HRESULT hr = S_OK;
    switch (format) {
    case 0: {
        LONG l = 0;
        double d = 0;
        std::string s;
        return Scanf(b, e, "%ld,%lf;%$Cs", &l, &d, &s);
    }
    case 1: {
        SAFEARRAY* psa = nullptr;
        hr = Scanf(b, e, "%,20$Sld", &psa);
        Free(psa);
        return hr;
    }
    case 2: {
        Guarded<BYTE, 16> a;
        int n = 16;
        hr = Scanf(b, e, "%#b", &n, a.values);
        a.Check();
        return hr;
    }
    case 3: {
        SAFEARRAY* psa = nullptr;
        hr = Scanf(b, e, "%$Shb", &psa);
        Free(psa);
        return hr;
    }
    case 4: {
        std::string s;
        return Scanf(b, e, "%*b%$Ct", &s);
    }
    case 5: {
        SAFEARRAY* psa = nullptr;
        int n = 8;
        hr = Scanf(b, e, "%(s,)#$S$Bs", &n, &psa);
        Free(psa);
        return hr;
    }
    case 6: {
        VARIANT_BOOL v = 0;
        LONG p = 0;
        return Scanf(b, e, "%{VARIANT_BOOL}s %{TavrolenDCPolarityEnum}Qs", &v, &p);
    }
    case 7: {
        Guarded<char, 17> a;
        std::string line;
        hr = Scanf(b, e, "%17[0-9A-F]%$CT", a.values, &line);
        a.Check();
        return hr;
    }
    case 8: {
        Guarded<LONG, 10> a;
        hr = Scanf(b, e, "%@H,10ld", a.values);
        a.Check();
        return hr;
    }
    case 9: {
        Guarded<char, 3> a;
        hr = Scanf(b, e, "%3c%*y", a.values);
        a.Check();
        return hr;
    }
    case 10: {
        SAFEARRAY* psa = nullptr;
        hr = Scanf(b, e, "%$Sy", &psa);
        Free(psa);
        return hr;
    }
    case 11: {
        Guarded<SHORT, 4> a;
        hr = Scanf(b, e, "%4!olhy", a.values);
        a.Check();
        return hr;
    }
    case 12: {
        Guarded<LONG, 6> a;
        int n = 6;
        hr = Scanf(b, e, "%{TavrolenDCPolarityEnum}(s;)#Qs", &n, a.values);
        a.Check();
        return hr;
    }
    case 13: {
        Guarded<char, 11> x, y;
        char* elements[2] = {x.values, y.values};
        hr = Scanf(b, e, "%10,2s", elements);
        x.Check();
        y.Check();
        return hr;
    }
    case 14: {
        Guarded<char, 8> a;
        BSTR bstr = nullptr;
        LONG n = 0;
        hr = Scanf(b, e, "%8s %$BT%*[^,],%@Qd", a.values, &bstr, &n);
        a.Check();
        SysFreeString(bstr);
        return hr;
    }
    default: {
        SAFEARRAY* psa = nullptr;
        Guarded<double, 3> a;
        hr = Scanf(b, e, "%(;)3lf;%$SZb", a.values, &psa);
        a.Check();
        Free(psa);
        return hr;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    int format = data[0] % 16;
    LONG capacity = 1 + data[1] % 64;
    std::vector<size_t> pieces;
    if (data[2]) pieces.push_back(data[2] % 32 + 1);
    if (data[3]) pieces.push_back(data[3] % 32 + 1);
    const bool termChar = (data[1] & 0x80) != 0;
    // A read that stops at the termination character and one that ends with END look the same to
    // the engine, which reads on through a binary payload after the first; a response whose END
    // falls on that character is left out, so that any read past END is a fault.
    if (termChar && data[size - 1] == '\n') return 0;
    ScanRig rig(std::string(reinterpret_cast<const char*>(data) + 4, size - 4), pieces, capacity);
    rig.device.termCharEnabled = termChar;
    FakeEnumFormatter enums;
    HRESULT hr = Run(format, &rig.buffer, &enums);
    if (rig.device.overRead) std::abort();
    if (hr != S_OK && hr != S_IO_MORE_DATA && SUCCEEDED(hr)) std::abort();
    return 0;
}
