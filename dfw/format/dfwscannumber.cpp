#include "dfw/format/dfwscannumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "dfw/format/dfwcrtformat.h"
#include "platform/win32/debugassert.h"

namespace {

template <class T> constexpr bool kIsInteger = std::is_integral_v<T>;

// The text of one field. Fields are short, so the text lives inline and spills to the heap only
// for an unusually long field (which the response may send: nothing limits it but the width).
class CFieldText {
public:
    void Append(char ch)
    {
        if (m_len + 1 < sizeof m_inline)
            m_inline[m_len++] = ch;
        else
            Spill(ch);
    }
    const char* CStr()
    {
        if (m_spilled) return m_heap.c_str();
        m_inline[m_len] = '\0';
        return m_inline;
    }

private:
    char m_inline[128];
    size_t m_len = 0;  // stays at the inline limit once the text has spilled
    bool m_spilled = false;
    std::string m_heap;

    void Spill(char ch)
    {
        if (!m_spilled) m_heap.assign(m_inline, m_len);
        m_spilled = true;
        m_heap.push_back(ch);
    }
};

// Cuts an IEEE 488.2 modifier ("@" and its letter, after the first character) out of the
// directive; '\0' when there is none.
char CutModifier(std::string& directive)
{
    size_t at = 1;
    while (at < directive.size() && directive[at] != '@') ++at;
    if (at >= directive.size()) return '\0';
    char letter = at + 1 < directive.size() ? directive[at + 1] : '?';
    directive.erase(at, 2);
    return letter;
}

bool WidthLeft(LONG count, LONG width) { return width < 0 || count < width; }

HRESULT ToInt64(const char* text, int64_t* pValue, LONG radix)
{
    char* end = nullptr;
    long long v = CrtStrtoll(text, &end, static_cast<int>(radix));
    if (end == text) return E_UNEXPECTED;
    if (v == std::numeric_limits<long long>::max() || v == std::numeric_limits<long long>::min())
        return E_UNEXPECTED;
    *pValue = v;
    return S_OK;
}

// Decimal text as the scanner collects it (sign, digits, point, exponent) through the standard
// library's exact conversion, which gives strtod's value at a fraction of its cost; false where
// the text asks for more than it does (a range error, nothing to convert), which strtod then
// settles as before.
bool FastDecimal(const char* first, const char* last, double* pValue)
{
    if (first != last && *first == '+' && (last - first < 2 || (first[1] != '-' && first[1] != '+'))) ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || end == first) return false;
    *pValue = v;
    return true;
}

HRESULT ToDouble(const char* text, double* pValue, LONG radix)
{
    char* end = nullptr;
    double v;
    if (radix == 10) {
        if (FastDecimal(text, text + std::strlen(text), pValue)) return S_OK;
        v = CrtStrtod(text, &end);
        if (end == text || v == HUGE_VAL || v == -HUGE_VAL) return E_UNEXPECTED;
    } else {
        int32_t n = CrtStrtol(text, &end, static_cast<int>(radix));
        if (end == text || n == INT32_MAX || n == INT32_MIN) return E_UNEXPECTED;
        v = n;
    }
    *pValue = v;
    return S_OK;
}

constexpr double kFloatMax = 3.4028234663852886e38;
constexpr double kDoubleMin = 2.2250738585072014e-308;
constexpr double kFloatMin = 1.1754943508222875e-38;

// A converted real stored as T: single precision refuses what it cannot hold.
template <class T> HRESULT RealFromDouble(double v, T* pValue)
{
    if constexpr (std::is_same_v<T, float>) {
        const double mag = std::fabs(v);
        if (mag > kFloatMax || (mag > kDoubleMin && mag < kFloatMin)) return E_UNEXPECTED;
    }
    *pValue = static_cast<T>(v);
    return S_OK;
}

template <class T> HRESULT NumberFromText(const char* text, T* pValue, LONG radix)
{
    if constexpr (kIsInteger<T>) {
        int64_t v = 0;
        HRESULT hr = ToInt64(text, &v, radix);
        if (FAILED(hr)) return hr;
        if constexpr (!std::is_same_v<T, int64_t>) {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return E_UNEXPECTED;
        }
        *pValue = static_cast<T>(v);
        return S_OK;
    } else {
        double v = 0;
        HRESULT hr = ToDouble(text, &v, radix);
        return FAILED(hr) ? hr : RealFromDouble(v, pValue);
    }
}

// Gives back the byte that ended a field, so that the next field (or the caller) sees it: the
// response goes on with that byte, also when it was the last one.
template <class B> HRESULT PushBack(B* pBuffer)
{
    HRESULT hr = UngetScanByte(pBuffer);
    return FAILED(hr) ? hr : S_IO_MORE_DATA;
}

template <class B> HRESULT SkipSpaces(B* pBuffer, char* pch, bool* pGot)
{
    bool got = false;
    *pch = static_cast<char>(0xFF);
    HRESULT hr;
    do {
        hr = ReadScanByte(pBuffer, pch, &got);
    } while (got && hr == S_IO_MORE_DATA && IsScanSpace(*pch));
    if (!got) *pch = static_cast<char>(0xFF);
    if (pGot) *pGot = got;
    return hr;
}

}  // namespace

HRESULT CFormattedIo::SkipWhitespace(IIoBuffer* pBuffer, char* pch, bool* pGot)
{
    return SkipSpaces(pBuffer, pch, pGot);
}

HRESULT ScanRadixPrefix(IIoBuffer* pBuffer, char letter)
{
    char ch;
    bool got;
    HRESULT hr = CFormattedIo::SkipWhitespace(pBuffer, &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got || ch != '#' || hr != S_IO_MORE_DATA) return E_UNEXPECTED;
    hr = ReadScanByte(pBuffer, &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got || ch != letter) return E_UNEXPECTED;
    return hr;
}

template <class T>
HRESULT Scan488Number(IIoBuffer* pBuffer, std::string& directive, char modifier, LONG width, T* pValue)
{
    LONG radix = -1;
    HRESULT hr = CFormattedIo::Decode488Modifier(modifier, &radix);
    if (FAILED(hr)) return hr;
    if (radix == 10) return ScanNumberChars(pBuffer, directive, width, pValue);

    hr = ScanRadixPrefix(pBuffer, modifier);
    if (FAILED(hr)) return hr;
    CFieldText text;
    char ch = 0;
    bool got = false;
    while (hr == S_IO_MORE_DATA) {
        hr = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(hr) || !got) break;
        if (!IsRadixDigit(ch, radix)) {
            hr = PushBack(pBuffer);
            break;
        }
        text.Append(ch);
    }
    if (FAILED(hr)) return hr;
    HRESULT hrConv = NumberFromText(text.CStr(), pValue, radix);
    return FAILED(hrConv) ? hrConv : hr;
}

template <class T, class B> HRESULT ScanIntegerOn(B* pBuffer, std::string& directive, LONG width, T* pValue)
{
    char modifier = CutModifier(directive);
    if (modifier) return Scan488Number(static_cast<IIoBuffer*>(pBuffer), directive, modifier, width, pValue);

    char last = directive.empty() ? 'd' : directive.back();
    LONG radix = (last == 'x' || last == 'X') ? 16 : (last == 'o' || last == 'O') ? 8 : 10;

    char ch;
    bool got;
    HRESULT hr = SkipSpaces(pBuffer, &ch, &got);
    if (FAILED(hr)) return hr;
    if (!got) return E_UNEXPECTED;  // an empty field
    CFieldText text;
    text.Append(ch);
    LONG count = 1;

    if (ch == '+' || ch == '-') {
        if (width == 1 || hr != S_IO_MORE_DATA) return E_UNEXPECTED;
        hr = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(hr)) return hr;
        if (!got || !IsRadixDigit(ch, radix)) return E_UNEXPECTED;
        text.Append(ch);
        count = 2;
    }
    if (radix == 16 && ch == '0' && hr == S_IO_MORE_DATA && WidthLeft(count, width)) {
        hr = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(hr)) return hr;
        if (!got) return NumberFromText(text.CStr(), pValue, radix);
        text.Append(ch);
        ++count;
        if (ch == 'x' || ch == 'X') {
            if (!WidthLeft(count, width) || hr != S_IO_MORE_DATA) return E_UNEXPECTED;
            hr = ReadScanByte(pBuffer, &ch, &got);
            if (FAILED(hr)) return hr;
            if (!got || !IsRadixDigit(ch, 16)) return E_UNEXPECTED;
            text.Append(ch);
            ++count;
        }
    }
    while (hr == S_IO_MORE_DATA && WidthLeft(count, width) && IsRadixDigit(ch, radix)) {
        char next;
        hr = ReadScanByte(pBuffer, &next, &got);
        if (FAILED(hr) || !got) break;
        ch = next;
        if (IsRadixDigit(ch, radix)) {
            text.Append(ch);
            ++count;
        }
    }
    if (FAILED(hr)) return hr;
    if (got && !IsRadixDigit(ch, radix)) hr = PushBack(pBuffer);
    if (FAILED(hr)) return hr;
    HRESULT hrConv = NumberFromText(text.CStr(), pValue, radix);
    return FAILED(hrConv) ? hrConv : hr;
}

// The real-number field as a table: the byte's class and the state give the next state, or say
// that the byte stops the number or (white space before it) is dropped.
enum RealState : uint8_t { Start, Mantissa, Fraction, ExpMark, Exponent, Stop, Drop };
enum RealClass : uint8_t { ClsNul, ClsSign, ClsDot, ClsExp, ClsSpace, ClsDigit, ClsOther, kRealClasses };

constexpr RealState kRealNext[5][kRealClasses] = {
    //            NUL       sign      "."       "e"      space  digit     other
    /* start */ {Start, Mantissa, Fraction, Stop, Drop, Mantissa, Stop},
    /* mant. */ {Mantissa, Stop, Fraction, ExpMark, Stop, Mantissa, Stop},
    /* frac. */ {Fraction, Stop, Stop, ExpMark, Stop, Fraction, Stop},
    /* mark  */ {ExpMark, Exponent, Stop, Stop, Stop, Exponent, Stop},
    /* exp.  */ {Exponent, Stop, Stop, Stop, Stop, Exponent, Stop},
};

constexpr RealClass ClassOf(unsigned char ch)
{
    if (ch == 0) return ClsNul;
    if (ch == '+' || ch == '-') return ClsSign;
    if (ch == '.') return ClsDot;
    if (ch == 'e' || ch == 'E') return ClsExp;
    if (IsScanSpace(static_cast<char>(ch))) return ClsSpace;
    if (IsDecimalDigit(static_cast<char>(ch))) return ClsDigit;
    return ClsOther;
}

struct RealClassTable {
    RealClass cls[256];
    constexpr RealClassTable() : cls()
    {
        for (int c = 0; c < 256; ++c) cls[c] = ClassOf(static_cast<unsigned char>(c));
    }
};
constexpr RealClassTable kRealClass;

// The real field read in place from the session buffer's loaded bytes, where the byte that ends
// it lies among them: the standard library's exact conversion finds the field and its value, and
// only a field that ends as the byte-by-byte reader below would end it is taken here (the same
// bytes consumed, the same value and status). Any other case, such as an exponent mark without
// digits, a width that cuts the field, or a field that reaches the end of the loaded bytes, is left
// to that reader. False: nothing was consumed.
template <class T> bool ScanLoadedReal(CInstrBuffer* pBuffer, LONG width, T* pValue, HRESULT* pStatus)
{
    LONG cbLoaded = 0;
    const char* p = pBuffer->LoadedData(&cbLoaded);
    LONG fieldStart = 0;
    while (fieldStart < cbLoaded && IsScanSpace(p[fieldStart])) ++fieldStart;
    LONG digits = fieldStart;
    if (digits < cbLoaded && (p[digits] == '+' || p[digits] == '-')) ++digits;
    if (digits >= cbLoaded || !(IsDecimalDigit(p[digits]) || p[digits] == '.')) return false;
    // The library reads no plus sign.
    const LONG textStart = p[fieldStart] == '+' ? fieldStart + 1 : fieldStart;
    double v = 0;
    const auto [end, ec] = std::from_chars(p + textStart, p + cbLoaded, v, std::chars_format::general);
    if (ec != std::errc()) return false;
    const LONG stop = static_cast<LONG>(end - p);
    if (stop >= cbLoaded) return false;
    const RealClass cls = kRealClass.cls[static_cast<unsigned char>(p[stop])];
    if (cls != ClsOther && cls != ClsSpace) return false;
    if (width >= 0 && stop - fieldStart > width) return false;
    const HRESULT hr = RealFromDouble(v, pValue);
    pBuffer->SkipLoaded(stop);
    *pStatus = FAILED(hr) ? hr : S_IO_MORE_DATA;
    return true;
}

template <class T, class B> HRESULT ScanRealOn(B* pBuffer, std::string& directive, LONG width, T* pValue)
{
    char modifier = CutModifier(directive);
    if (modifier) return Scan488Number(static_cast<IIoBuffer*>(pBuffer), directive, modifier, width, pValue);

    if constexpr (std::is_same_v<B, CInstrBuffer>) {
        HRESULT hrFast = S_OK;
        if (ScanLoadedReal(pBuffer, width, pValue, &hrFast)) return hrFast;
    }
    RealState state = Start;
    CFieldText text;
    HRESULT hr = S_IO_MORE_DATA;
    LONG count = 0;
    bool stopped = false;
    while (hr == S_IO_MORE_DATA && WidthLeft(count, width)) {
        char ch;
        bool got;
        hr = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(hr) || !got) break;
        RealState next = kRealNext[state][kRealClass.cls[static_cast<unsigned char>(ch)]];
        if (next == Drop) continue;  // white space before the number is not counted
        if (next == Stop) {
            stopped = true;
            break;
        }
        state = next;
        text.Append(ch);
        ++count;
    }
    if (FAILED(hr)) return hr;
    if (stopped) hr = PushBack(pBuffer);
    if (FAILED(hr)) return hr;
    HRESULT hrConv = NumberFromText(text.CStr(), pValue, 10);
    return FAILED(hrConv) ? hrConv : hr;
}

template <class T> HRESULT ScanIntegerChars(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue)
{
    return ScanIntegerOn(pBuffer, directive, width, pValue);
}

template <class T> HRESULT ScanNumberChars(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue)
{
    return ScanRealOn(pBuffer, directive, width, pValue);
}

template <class T, class B> HRESULT ScanElementOn(B* pBuffer, std::string& directive, LONG width, T* pValue)
{
    if constexpr (kIsInteger<T>)
        return ScanIntegerOn(pBuffer, directive, width, pValue);
    else
        return ScanRealOn(pBuffer, directive, width, pValue);
}

template <class T> HRESULT ScanElement(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue)
{
    return ScanElementOn(pBuffer, directive, width, pValue);
}

template <class T> HRESULT ScanElement(CInstrBuffer* pBuffer, std::string& directive, LONG width, T* pValue)
{
    return ScanElementOn(pBuffer, directive, width, pValue);
}

template <class T> HRESULT TextToNumber(const char* text, T* pValue, int radix)
{
    if (!pValue) return E_POINTER;
    if (!text) return E_UNEXPECTED;
    return NumberFromText(text, pValue, radix);
}

template <class T> HRESULT StoreArg(T value, va_list* pArgs)
{
    T* p = va_arg(*pArgs, T*);
    if (!p) return E_INVALIDARG;
    *p = value;
    return S_OK;
}

#define TDC_SCAN_NUMBER_INSTANCES(T)                                                              \
    template HRESULT ScanNumberChars<T>(IIoBuffer*, std::string&, LONG, T*);                      \
    template HRESULT Scan488Number<T>(IIoBuffer*, std::string&, char, LONG, T*);                  \
    template HRESULT ScanElement<T>(IIoBuffer*, std::string&, LONG, T*);                          \
    template HRESULT ScanElement<T>(CInstrBuffer*, std::string&, LONG, T*);                       \
    template HRESULT TextToNumber<T>(const char*, T*, int);                                       \
    template HRESULT StoreArg<T>(T, va_list*);
TDC_SCAN_NUMBER_INSTANCES(BYTE)
TDC_SCAN_NUMBER_INSTANCES(SHORT)
TDC_SCAN_NUMBER_INSTANCES(LONG)
TDC_SCAN_NUMBER_INSTANCES(float)
TDC_SCAN_NUMBER_INSTANCES(double)
TDC_SCAN_NUMBER_INSTANCES(__int64)
template HRESULT ScanIntegerChars<BYTE>(IIoBuffer*, std::string&, LONG, BYTE*);
template HRESULT ScanIntegerChars<SHORT>(IIoBuffer*, std::string&, LONG, SHORT*);
template HRESULT ScanIntegerChars<LONG>(IIoBuffer*, std::string&, LONG, LONG*);
template HRESULT ScanIntegerChars<__int64>(IIoBuffer*, std::string&, LONG, __int64*);
