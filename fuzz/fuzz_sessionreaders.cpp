// Instrument replies through the session's readers: whatever the reply holds and however it is cut
// into reads, every reader must finish with a result or an error, write nothing past the caller's
// array, and read nothing of the reply that follows.
//
// Input: byte 0 picks the reader, byte 1 its options (seek, flush, capacity), bytes 2-5 the most
// bytes each of the first reads delivers (0: no limit); the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/atl/combstr.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

// What the device sends after the reply; no reader may touch it.
const std::string kNextReply = "NEXT REPLY\n";

// A caller's array with guards on both sides.
template <class T> struct Guarded {
    static constexpr uint64_t kGuard = 0x5AFE5AFE5AFE5AFEull;
    uint64_t before = kGuard;
    T values[8] = {};
    uint64_t after = kGuard;
    void Check() const
    {
        if (before != kGuard || after != kGuard) std::abort();
    }
};

void Destroy(SAFEARRAY* psa)
{
    if (psa != nullptr) SafeArrayDestroy(psa);
}

template <class T> HRESULT ReadTypedList(IIoSession& s, LONG capacity)
{
    Guarded<T> a;
    LONG actual = -1;
    HRESULT hr = s.ReadList(a.values, capacity, &actual, ",;", kIoKeepTimeout);
    a.Check();
    if (SUCCEEDED(hr) && (actual < 0 || actual > capacity)) std::abort();
    return hr;
}

template <class T> HRESULT ReadTypedBlock(IIoSession& s, LONG capacity, bool seek, bool flush)
{
    Guarded<T> a;
    LONG actual = -1;
    HRESULT hr = s.ReadBinaryBlock(a.values, capacity, &actual, seek, flush, kIoKeepTimeout);
    a.Check();
    if (SUCCEEDED(hr) && (actual < 0 || actual > capacity)) std::abort();
    return hr;
}

HRESULT Run(int reader, uint8_t options, IIoSession& s)
{
    const bool seek = (options & 1) != 0;
    const bool flush = (options & 2) != 0;
    const LONG capacity = (options >> 2) % 9;  // 0 to 8
    static const LONG kTypes[] = {IO_ELEMENT_BYTE,  IO_ELEMENT_SHORT,  IO_ELEMENT_LONG,
                                  IO_ELEMENT_FLOAT, IO_ELEMENT_DOUBLE, IO_ELEMENT_BSTR};
    const LONG eType = kTypes[(options >> 4) % 6];
    switch (reader) {
    case 0: {
        std::string text;
        return s.ReadString(text, kIoKeepTimeout);
    }
    case 1: {
        double d = 0;
        return s.ReadNumber(&d, flush, kIoKeepTimeout);
    }
    case 2: {
        LONG l = 0;
        return s.ReadNumber(&l, flush, kIoKeepTimeout);
    }
    case 3: {
        BYTE b = 0;
        return s.ReadNumber(&b, flush, kIoKeepTimeout);
    }
    case 4: {
        SAFEARRAY* psa = nullptr;
        HRESULT hr = s.ReadList(&psa, eType, ",;", kIoKeepTimeout);
        Destroy(psa);
        return hr;
    }
    case 5: return ReadTypedList<double>(s, capacity);
    case 6: return ReadTypedList<SHORT>(s, capacity);
    case 7: {
        CComBSTR strings[8];
        LONG actual = -1;
        HRESULT hr = s.ReadList(strings, capacity, &actual, ",", kIoKeepTimeout);
        if (SUCCEEDED(hr) && (actual < 0 || actual > capacity)) std::abort();
        return hr;
    }
    case 8: {
        SAFEARRAY* psa = nullptr;
        HRESULT hr = s.ReadBinaryBlock(&psa, eType == IO_ELEMENT_BSTR ? IO_ELEMENT_BYTE : eType, seek, flush, kIoKeepTimeout);
        Destroy(psa);
        return hr;
    }
    case 9: return ReadTypedBlock<BYTE>(s, capacity, seek, flush);
    case 10: return ReadTypedBlock<LONG>(s, capacity, seek, flush);
    case 11: return ReadTypedBlock<float>(s, capacity, seek, flush);
    case 12: {
        // The formatted reader: a definite or indefinite block, then the rest of the line.
        SAFEARRAY* psa = nullptr;
        std::string rest;
        HRESULT hr = s.ScanfNoPoll("%$Sb%$CT", &psa, &rest);
        Destroy(psa);
        return hr;
    }
    case 13: {
        Guarded<double> a;
        int n = 8;
        HRESULT hr = s.ScanfNoPoll("%#,lf", &n, a.values);
        a.Check();
        return hr;
    }
    case 14: {
        Guarded<char> a;
        LONG actual = -1;
        HRESULT hr = s.Read(a.values, capacity, &actual, flush, kIoKeepTimeout);
        a.Check();
        if (SUCCEEDED(hr) && (actual < 0 || actual > capacity)) std::abort();
        return hr;
    }
    case 15: {
        char c = 0;
        return s.Read(&c, kIoKeepTimeout);
    }
    default: {
        BSTR text = nullptr;
        HRESULT hr = s.ReadString(&text, kIoKeepTimeout);
        SysFreeString(text);
        return hr;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    ScriptedSession s;
    if (FAILED(s.Start())) std::abort();
    for (size_t i = 2; i < 6; ++i)
        if (data[i] != 0) s.device.loads.push_back(data[i] % 64 + 1);
    s.device.responses.emplace_back(reinterpret_cast<const char*>(data) + 6, size - 6);
    s.device.responses.push_back(kNextReply);
    Run(data[0] % 17, data[1], s);
    if (s.device.responses.empty() || s.device.responses.back() != kNextReply) std::abort();
    return 0;
}
