// Arrays, binary blocks and raw data on the output side.
#include <climits>
#include <cstring>
#include <type_traits>

#include "dfw/format/dfwformatdirective.h"
#include "dfw/format/dfwprintf.h"
#include "dfw/format/dfwprintfwriters.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "dfw/format/dfwswapbytes.h"
#include "platform/win32/debugassert.h"

namespace {

// The SAFEARRAY element type that an array of T must have; 0 when T has no SAFEARRAY form.
template <class T>
constexpr VARTYPE kVarType = std::is_same_v<T, BYTE>      ? VT_UI1
                             : std::is_same_v<T, SHORT>   ? VT_I2
                             : std::is_same_v<T, LONG>    ? VT_I4
                             : std::is_same_v<T, float>   ? VT_R4
                             : std::is_same_v<T, double>  ? VT_R8
                             : std::is_same_v<T, __int64> ? VT_I8
                             : std::is_same_v<T, BSTR>    ? VT_BSTR
                                                          : VT_EMPTY;

// Where the elements of an array argument come from: the caller's pointer, or a SAFEARRAY whose
// data stays locked for the life of this object.
template <class T>
struct ArrayArg {
    T* elements = nullptr;
    SAFEARRAY* psa = nullptr;
    bool locked = false;
    bool zeroTakesAll = true;  // raw data: only a missing count takes the whole array
    LONG count = -1;

    HRESULT Lock()
    {
        void* data = nullptr;
        LONG available = 0;
        const HRESULT hr = LockSafeArrayData(psa, &data, &available);
        if (FAILED(hr)) return hr;
        locked = true;
        elements = static_cast<T*>(data);
        // A count below 1 takes the whole array; a larger one is cut to it.
        if (count < (zeroTakesAll ? 1 : 0) || count > available) count = available;
        return S_OK;
    }
    // The earlier failure if there was one, else the result of unlocking.
    HRESULT Finish(HRESULT hr)
    {
        if (!locked) return hr;
        locked = false;
        const HRESULT hrUnlock = UnlockSafeArrayData(psa);
        return FAILED(hr) ? hr : hrUnlock;
    }
    ~ArrayArg()
    {
        if (locked) UnlockSafeArrayData(psa);
    }
};

// The number that begins at the first decimal digit of the directive; -1 when there is none.
HRESULT FirstNumber(const std::string& directive, LONG* pCount)
{
    *pCount = -1;
    size_t i = 0;
    while (i < directive.size() && !IsRadixDigit(directive[i], 10)) ++i;
    if (i == directive.size()) return S_OK;
    int64_t value = 0;
    for (; i < directive.size() && IsRadixDigit(directive[i], 10); ++i) {
        value = value * 10 + (directive[i] - '0');
        if (value > INT32_MAX) return E_INVALIDARG;
    }
    *pCount = static_cast<LONG>(value);
    return S_OK;
}

// Takes the array argument: a pointer with a count from the directive, or with "$S" a SAFEARRAY.
template <class T>
HRESULT TakeArrayArg(std::string& directive, va_list* pArgs, ArrayArg<T>& arg)
{
    const size_t dollarS = directive.find("$S");
    if (dollarS == std::string::npos) {
        if (arg.count == -1) return E_UNEXPECTED;
        arg.elements = va_arg(*pArgs, T*);
        return arg.elements == nullptr ? E_INVALIDARG : S_OK;
    }
    arg.psa = va_arg(*pArgs, SAFEARRAY*);
    if (arg.psa == nullptr) return E_INVALIDARG;
    directive.erase(dollarS, 2);
    if (kVarType<T> == VT_EMPTY) return E_UNEXPECTED;  // narrow strings have no SAFEARRAY form
    // Blocks and raw data are checked as arrays are: their bound tells how many elements of the
    // size letter's type the data holds, which is only true of a zero-based array of that type.
    const HRESULT hr = CheckOutputSafeArray(arg.psa, kVarType<T>);
    if (FAILED(hr)) return hr;
    return arg.Lock();
}

template <class T>
HRESULT PrepareArrayArgs(std::string& directive, va_list* pArgs, ArrayArg<T>& arg, char* pSeparator)
{
    HRESULT hr = PreparePrintfDirective(directive, pArgs, nullptr);
    if (FAILED(hr)) return hr;
    std::string separators;
    hr = ParseArrayCount(directive, &arg.count, &separators);
    if (FAILED(hr)) return hr;
    TDC_ASSERT_MSG(separators.size() == 1, "strDelimList.GetLength() == 1");
    *pSeparator = separators.empty() ? ',' : separators[0];
    return TakeArrayArg(directive, pArgs, arg);
}

// Writes each element with writeOne, the separator between them, stopping at the first failure.
template <class T, class WriteOne>
HRESULT WriteJoined(IIoBuffer* pBuffer, ArrayArg<T>& arg, char separator, WriteOne writeOne)
{
    HRESULT hr = S_OK;
    for (LONG i = 0; i < arg.count && SUCCEEDED(hr); ++i) {
        hr = writeOne(arg.elements[i]);
        if (SUCCEEDED(hr) && i + 1 < arg.count) hr = pBuffer->Write(separator, false);
    }
    return arg.Finish(hr);
}

template <class T>
HRESULT WriteElementBytes(IIoBuffer* pBuffer, T value, bool bSwap)
{
    if (bSwap) SwapBytes(&value);
    BYTE bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    LONG written = 0;
    const HRESULT hr = pBuffer->Write(bytes, static_cast<LONG>(sizeof(T)), &written, false);
    if (SUCCEEDED(hr) && written != static_cast<LONG>(sizeof(T))) return E_UNEXPECTED;
    return hr;
}

// The count of a block or raw-data directive and its element source.
template <class T>
HRESULT TakeDataArg(IIoBuffer* /*pBuffer*/, std::string& directive, va_list* pArgs, ArrayArg<T>& arg)
{
    HRESULT hr = PreparePrintfDirective(directive, pArgs, nullptr);
    if (FAILED(hr)) return hr;
    hr = FirstNumber(directive, &arg.count);
    if (FAILED(hr)) return hr;
    return TakeArrayArg(directive, pArgs, arg);
}

}  // namespace

namespace {

// Prepares the array directive once, then writes each element with writeOne(directive, element).
template <class T, class WriteOne>
HRESULT WriteArrayArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs, WriteOne writeOne)
{
    std::string d = directive;
    ArrayArg<T> arg;
    char separator = ',';
    const HRESULT hr = PrepareArrayArgs(d, pArgs, arg, &separator);
    if (FAILED(hr)) return arg.Finish(hr);
    return WriteJoined(pBuffer, arg, separator, [&](const T& v) { return writeOne(d, v); });
}

}  // namespace

template <class T>
HRESULT WriteNumberArrayArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs)
{
    return WriteArrayArg<T>(pBuffer, directive, pArgs,
                            [&](const std::string& d, T v) { return WriteNumberArg<T>(pBuffer, d, v); });
}

template <class T>
HRESULT WriteStringArrayArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs)
{
    return WriteArrayArg<T>(pBuffer, directive, pArgs, [&](const std::string& d, const T& v) {
        if constexpr (std::is_same_v<T, BSTR>) {
            return PrintBstrValue(pBuffer, d, v, false);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return PrintCStringValue(pBuffer, d, v, false);
        } else {
            return PrintStringValue(pBuffer, d, v, false);
        }
    });
}

template <class T>
HRESULT WriteEnumArrayArg(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& directive,
                          va_list* pArgs, const std::string& enumName)
{
    return WriteArrayArg<T>(pBuffer, directive, pArgs, [&](const std::string& d, T v) {
        return PrintEnumValue(pBuffer, pEnumFormatter, d, enumName, static_cast<LONG>(v), false);
    });
}

template <class T>
HRESULT WriteBinaryBlockArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs, bool bDefinite)
{
    std::string d = directive;
    ArrayArg<T> arg;
    HRESULT hr = TakeDataArg(pBuffer, d, pArgs, arg);
    if (FAILED(hr)) return arg.Finish(hr);
    std::string header = "#0";
    if (bDefinite) {
        // The header has one digit for the length of the byte count: a count that needs ten digits,
        // or that overflows, cannot be told to the instrument.
        const int64_t bytes = int64_t{arg.count} * static_cast<int64_t>(sizeof(T));
        if (bytes > 999999999) return arg.Finish(E_INVALIDARG);
        const std::string digits = std::to_string(bytes);
        header.assign(1, '#');
        header += static_cast<char>('0' + digits.size());
        header += digits;
    }
    hr = WriteText(pBuffer, header, false);
    const bool bSwap = pBuffer->GetBigEndian();
    for (LONG i = 0; i < arg.count && SUCCEEDED(hr); ++i) hr = WriteElementBytes(pBuffer, arg.elements[i], bSwap);
    if (SUCCEEDED(hr) && !bDefinite) hr = WriteText(pBuffer, "\n", false);
    return arg.Finish(hr);
}

template <class T>
HRESULT WriteRawDataArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs)
{
    std::string d = directive;
    ArrayArg<T> arg;
    arg.zeroTakesAll = false;
    HRESULT hr = TakeDataArg(pBuffer, d, pArgs, arg);
    if (FAILED(hr)) return arg.Finish(hr);
    if (d.find("!ol") != std::string::npos) {
        // Least significant byte first is how the elements lie in memory: one write.
        const int64_t bytes = int64_t{arg.count} * static_cast<int64_t>(sizeof(T));
        if (bytes > INT32_MAX) return arg.Finish(E_INVALIDARG);
        LONG written = 0;
        hr = pBuffer->Write(reinterpret_cast<const BYTE*>(arg.elements), static_cast<LONG>(bytes), &written, false);
        if (SUCCEEDED(hr) && written != static_cast<LONG>(bytes)) hr = E_UNEXPECTED;
        return arg.Finish(hr);
    }
    for (LONG i = 0; i < arg.count && SUCCEEDED(hr); ++i) hr = WriteElementBytes(pBuffer, arg.elements[i], true);
    return arg.Finish(hr);
}

#define TDC_NUMBER_ARRAYS(T)                                                                         \
    template HRESULT WriteNumberArrayArg<T>(IIoBuffer*, const std::string&, va_list*);               \
    template HRESULT WriteBinaryBlockArg<T>(IIoBuffer*, const std::string&, va_list*, bool)
TDC_NUMBER_ARRAYS(BYTE);
TDC_NUMBER_ARRAYS(SHORT);
TDC_NUMBER_ARRAYS(LONG);
TDC_NUMBER_ARRAYS(float);
TDC_NUMBER_ARRAYS(double);
TDC_NUMBER_ARRAYS(__int64);
#undef TDC_NUMBER_ARRAYS
template HRESULT WriteRawDataArg<BYTE>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteRawDataArg<SHORT>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteRawDataArg<LONG>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteRawDataArg<__int64>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteStringArrayArg<char*>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteStringArrayArg<BSTR>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteStringArrayArg<std::string>(IIoBuffer*, const std::string&, va_list*);
template HRESULT WriteEnumArrayArg<SHORT>(IIoBuffer*, IEnumFormatter*, const std::string&, va_list*, const std::string&);
template HRESULT WriteEnumArrayArg<LONG>(IIoBuffer*, IEnumFormatter*, const std::string&, va_list*, const std::string&);
