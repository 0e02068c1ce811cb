// Lists of numbers, strings and enumeration words on input: elements joined by separators, with
// an element count, into a caller's array or a new SAFEARRAY that grows as elements arrive.
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "dfw/format/dfwscanarray.h"
#include "dfw/format/dfwscanelement.h"
#include "dfw/format/dfwscannumber.h"
#include "dfw/format/dfwscanstring.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win32/debugassert.h"

namespace {

bool HasWhitespace(const std::string& separators)
{
    for (char ch : separators)
        if (IsScanSpace(ch)) return true;
    return false;
}

bool IsSeparator(const std::string& separators, char ch) { return separators.find(ch) != std::string::npos; }

// After an element: reads its separator and tells whether another element follows in this
// response. consumed: the byte that ended the element when its reader already took it, else 0.
// White space around a separator is skipped, and a run of white space is itself one separator when
// the set holds white space; a byte that separates nothing ends the list and stays consumed. A
// separator must be followed by a further byte of the response: a list that ends in a separator
// ends there, wherever the device cut the response.
template <class B>
bool NextElementFollows(B* pBuffer, const std::string& separators, char consumed, HRESULT* pStatus)
{
    if constexpr (std::is_same_v<B, CInstrBuffer>) {
        // The usual case in place: a separator with the next element's first byte loaded behind it.
        LONG cbLoaded = 0;
        const char* p = pBuffer->LoadedData(&cbLoaded);
        if (!consumed && *pStatus == S_IO_MORE_DATA && cbLoaded >= 2 && !IsScanSpace(p[0]) &&
            IsSeparator(separators, p[0]) && !IsScanSpace(p[1])) {
            pBuffer->SkipLoaded(1);
            return true;
        }
    }
    char ch;
    bool got = false;
    LONG spaces = consumed && IsScanSpace(consumed) ? 1 : 0;
    bool separated = consumed && !IsScanSpace(consumed);
    while (!separated) {
        if (*pStatus != S_IO_MORE_DATA) return false;
        *pStatus = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(*pStatus) || !got) return false;
        if (IsScanSpace(ch)) {
            ++spaces;
        } else if (IsSeparator(separators, ch)) {
            separated = true;
        } else if (spaces > 0 && HasWhitespace(separators)) {
            break;  // the white space was the separator; ch begins the next element
        } else {
            return false;
        }
    }
    if (separated) {
        if (*pStatus != S_IO_MORE_DATA) return false;
        *pStatus = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(*pStatus) || !got) return false;
    }
    HRESULT hrBack = UngetScanByte(pBuffer);
    *pStatus = FAILED(hrBack) ? hrBack : S_IO_MORE_DATA;
    return SUCCEEDED(hrBack);
}

// Replaces *ppsa with a new vector of the values (the old array is destroyed).
template <class T> HRESULT StoreSafeArray(SAFEARRAY** ppsa, VARTYPE vt, const std::vector<T>& values)
{
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    if (!psa) return E_OUTOFMEMORY;
    if (!values.empty()) std::memcpy(psa->pvData, values.data(), values.size() * sizeof(T));
    return ReplaceSafeArray(ppsa, psa);
}

void Trim(std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsScanSpace(s[b])) ++b;
    while (e > b && IsScanSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
}

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The destination of a string list, by element kind.
struct ListTarget {
    ScanListElement element;
    void* pArray = nullptr;             // SHORT*, LONG*, char**, BSTR* or std::string*
    SAFEARRAY** ppsa = nullptr;
    LONG width = -1;
    std::string enumName;
    IEnumFormatter* pFormatter = nullptr;
    std::vector<LONG> values;           // enumeration lists into a SAFEARRAY
    std::vector<std::string> strings;   // BSTR lists into a SAFEARRAY

    HRESULT Fetch(std::string& directive, va_list* pArgs, bool* pbSuppress, LONG* pCount, int** ppCount,
                  std::string* pSeparators)
    {
        std::string* pName = (element == ScanListElement::EnumShort || element == ScanListElement::EnumLong) ? &enumName
                                                                                                          : nullptr;
        auto fetch = [&](auto** ppTyped) {
            return GetScanArrayArg(directive, pArgs, pbSuppress, &width, pCount, ppCount, ppTyped, &ppsa,
                                   pSeparators, pName);
        };
        switch (element) {
        case ScanListElement::EnumShort: return fetch(reinterpret_cast<SHORT**>(&pArray));
        case ScanListElement::EnumLong: return fetch(reinterpret_cast<LONG**>(&pArray));
        case ScanListElement::Chars: return fetch(reinterpret_cast<char***>(&pArray));
        case ScanListElement::Bstr: return fetch(reinterpret_cast<BSTR**>(&pArray));
        case ScanListElement::CStr: return fetch(reinterpret_cast<std::string**>(&pArray));
        }
        return E_UNEXPECTED;
    }

    HRESULT Store(LONG i, const std::string& text)
    {
        switch (element) {
        case ScanListElement::EnumShort:
        case ScanListElement::EnumLong: {
            LONG v = 0;
            HRESULT hr = pFormatter->EnumFromString(enumName.c_str(), text.c_str(), &v);
            if (FAILED(hr)) return hr;
            if (ppsa) return Append(values, v);
            if (element == ScanListElement::EnumShort)
                static_cast<SHORT*>(pArray)[i] = static_cast<SHORT>(v);
            else
                static_cast<LONG*>(pArray)[i] = v;
            return S_OK;
        }
        case ScanListElement::Chars: {
            if (ppsa) return Unsupported();
            char* p = static_cast<char**>(pArray)[i];
            if (!p) return E_INVALIDARG;
            size_t n = std::min(text.size(), static_cast<size_t>(width));
            std::memcpy(p, text.data(), n);
            p[n] = '\0';
            return S_OK;
        }
        case ScanListElement::Bstr: {
            if (ppsa) return Append(strings, text);
            BSTR b = BstrFromNarrow(text);
            if (!b) return E_OUTOFMEMORY;
            static_cast<BSTR*>(pArray)[i] = b;
            return S_OK;
        }
        case ScanListElement::CStr:
            if (ppsa) return Unsupported();
            static_cast<std::string*>(pArray)[i] = text;
            return S_OK;
        }
        return E_UNEXPECTED;
    }

    HRESULT MakeSafeArray()
    {
        switch (element) {
        case ScanListElement::EnumShort: {
            std::vector<SHORT> shorts(values.begin(), values.end());
            return StoreSafeArray(ppsa, VT_I2, shorts);
        }
        case ScanListElement::EnumLong: return StoreSafeArray(ppsa, VT_I4, values);
        case ScanListElement::Bstr: {
            SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(strings.size()));
            if (!psa) return E_OUTOFMEMORY;
            BSTR* pData = static_cast<BSTR*>(psa->pvData);
            for (size_t k = 0; k < strings.size(); ++k) {
                pData[k] = BstrFromNarrow(strings[k]);
                if (!pData[k]) {
                    SafeArrayDestroy(psa);
                    return E_OUTOFMEMORY;
                }
            }
            return ReplaceSafeArray(ppsa, psa);
        }
        default: return Unsupported();
        }
    }

    template <class V> static HRESULT Append(std::vector<V>& to, const V& v)
    {
        try {
            to.push_back(v);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    static HRESULT Unsupported()
    {
        TDC_ASSERT_MSG(false, "false");
        return E_UNEXPECTED;
    }
};

// The elements of a number list, each stored at once: into the array, or appended to grown.
template <class T, class B>
HRESULT ReadNumberElements(B* pBuffer, const std::string& directive, LONG width, LONG count, T* pArray,
                           std::vector<T>* pGrown, LONG* pIndex, const std::string& separators)
{
    HRESULT hr = S_IO_MORE_DATA;
    LONG i = 0;
    // The scanner cuts an IEEE 488.2 modifier out of the directive it is given: each element gets
    // a fresh copy of a directive that holds one.
    const bool hasModifier = directive.find('@', 1) != std::string::npos;
    std::string elementDirective = directive;
    while (hr == S_IO_MORE_DATA && i != count) {
        if (hasModifier) elementDirective = directive;
        T value{};
        hr = ScanElement<T>(pBuffer, elementDirective, width, &value);
        if (FAILED(hr)) break;
        if (pArray) {
            pArray[i] = value;
        } else if (pGrown) {
            try {
                pGrown->push_back(value);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
                break;
            }
        }
        ++i;
        if (!NextElementFollows(pBuffer, separators, 0, &hr)) break;
    }
    *pIndex = i;
    return hr;
}

}  // namespace

HRESULT ReplaceSafeArray(SAFEARRAY** ppsa, SAFEARRAY* psa)
{
    if (*ppsa) {
        HRESULT hr = SafeArrayDestroy(*ppsa);
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
    }
    *ppsa = psa;
    return S_OK;
}

template <class T> HRESULT ScanNumberList(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs)
{
    bool suppress = false;
    LONG width = -1, count = -1;
    int* pCount = nullptr;
    T* pArray = nullptr;
    SAFEARRAY** ppsa = nullptr;
    std::string separators;
    HRESULT hr = GetScanArrayArg(directive, pArgs, &suppress, &width, &count, &pCount, &pArray, &ppsa, &separators,
                                 static_cast<std::string*>(nullptr));
    if (FAILED(hr)) return hr;
    if (!pArray && !ppsa && !suppress) {
        TDC_ASSERT_MSG(false, "pArrayArg != 0 || ppsaArrayArg != 0 || bSuppressAssignment");
        return E_UNEXPECTED;
    }

    std::vector<T> grown;
    LONG i = 0;
    // The session's own buffer is read through its inline one-byte path.
    if (auto* pInstr = dynamic_cast<CInstrBuffer*>(pBuffer))
        hr = ReadNumberElements(pInstr, directive, width, count, pArray, ppsa ? &grown : nullptr, &i, separators);
    else
        hr = ReadNumberElements(pBuffer, directive, width, count, pArray, ppsa ? &grown : nullptr, &i, separators);
    if (FAILED(hr) || suppress) return hr;
    if (ppsa && !grown.empty()) {
        HRESULT hrStore = StoreSafeArray(ppsa, ScanElementTraits<T>::vt, grown);
        if (FAILED(hrStore)) return hrStore;
    }
    if (pCount) *pCount = i;
    return hr;
}

HRESULT ScanStringList(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, std::string& directive, va_list* pArgs,
                       uint32_t baseFlags, ScanListElement element)
{
    ListTarget target;
    target.element = element;
    target.pFormatter = pEnumFormatter;
    bool suppress = false;
    LONG count = -1;
    int* pCount = nullptr;
    std::string separators;
    HRESULT hr = target.Fetch(directive, pArgs, &suppress, &count, &pCount, &separators);
    if (FAILED(hr)) return hr;
    if (element == ScanListElement::Chars && target.width < 1) return E_UNEXPECTED;

    uint32_t flags = baseFlags;
    if (EndsWith(directive, "Qs"))
        flags |= SCAN_QUOTE_AWARE | SCAN_DROP_QUOTES;
    else if (EndsWith(directive, "qs"))
        flags |= SCAN_QUOTE_AWARE;
    if (IsSeparator(separators, ' ')) flags |= SCAN_SKIP_LEADING_WS;
    LONG max = target.width;

    hr = S_IO_MORE_DATA;
    LONG i = 0;
    while (i != count && hr == S_IO_MORE_DATA) {
        std::string text;
        char last = '\0';
        hr = ScanStringToken(pBuffer, max, nullptr, separators.c_str(), nullptr, flags | SCAN_CONSUME_STOP, &text,
                             &last);
        if (FAILED(hr)) break;
        ++i;
        if (!suppress) {
            if (flags & SCAN_SKIP_LEADING_WS) Trim(text);
            if ((flags & SCAN_DROP_QUOTES) && text.size() >= 2 &&
                ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\''))) {
                text = text.substr(1, text.size() - 2);
                Trim(text);
            }
            HRESULT hrStore = target.Store(i - 1, text);
            if (FAILED(hrStore)) {
                hr = hrStore;
                break;
            }
        }
        if (hr != S_IO_MORE_DATA || !IsSeparator(separators, last)) break;
        if (!NextElementFollows(pBuffer, separators, last, &hr)) break;
    }
    if (FAILED(hr)) return hr;
    if (target.ppsa && !suppress) {
        HRESULT hrStore = target.MakeSafeArray();
        if (FAILED(hrStore)) return hrStore;
    }
    if (pCount) *pCount = i;
    return hr;
}

#define TDC_SCAN_LIST_INSTANCES(T) template HRESULT ScanNumberList<T>(IIoBuffer*, std::string&, va_list*);
TDC_SCAN_LIST_INSTANCES(BYTE)
TDC_SCAN_LIST_INSTANCES(SHORT)
TDC_SCAN_LIST_INSTANCES(LONG)
TDC_SCAN_LIST_INSTANCES(float)
TDC_SCAN_LIST_INSTANCES(double)
TDC_SCAN_LIST_INSTANCES(__int64)
