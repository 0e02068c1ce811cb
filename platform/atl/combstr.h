#pragma once
// CComBSTR: owns one BSTR. 8-bit text converts through ISO-8859-1 (BstrFromNarrow). Constructors and
// assignments throw std::bad_alloc when a copy cannot be allocated, as the standard strings do; the
// HRESULT members report E_OUTOFMEMORY instead. Part of the runtime's API, so that clients of the
// installed driver have it too.
#include <compare>
#include <cstddef>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

class CComBSTR {
public:
    CComBSTR() noexcept = default;
    CComBSTR(LPCOLESTR text);
    CComBSTR(UINT length, LPCOLESTR text);
    CComBSTR(std::u16string_view text);
    CComBSTR(const char* text);
    CComBSTR(std::string_view text);
    explicit CComBSTR(REFGUID guid);
    CComBSTR(const CComBSTR& other);
    CComBSTR(CComBSTR&& other) noexcept;
    ~CComBSTR();

    CComBSTR& operator=(const CComBSTR& other);
    CComBSTR& operator=(CComBSTR&& other) noexcept;
    CComBSTR& operator=(LPCOLESTR text);
    CComBSTR& operator=(const char* text);
    CComBSTR& operator=(std::string_view text);

    UINT Length() const noexcept { return SysStringLen(m_str); }
    UINT ByteLength() const noexcept { return SysStringByteLen(m_str); }
    std::u16string_view View() const noexcept { return BstrView(m_str); }

    operator BSTR() const noexcept { return m_str; }
    // For out-parameters: the holder must be empty, or the string it holds would leak.
    BSTR* operator&() noexcept;
    bool operator!() const noexcept { return m_str == nullptr; }

    // A fresh copy the caller owns (byte length kept); null for a null holder or no memory.
    BSTR Copy() const noexcept;
    HRESULT CopyTo(BSTR* target) const noexcept;
    // Replaces the held string with a copy of source (byte length kept).
    HRESULT AssignBSTR(BSTR source) noexcept;
    void Attach(BSTR source) noexcept;
    BSTR Detach() noexcept;
    void Empty() noexcept;

    HRESULT Append(LPCOLESTR text, UINT length) noexcept;
    HRESULT Append(LPCOLESTR text) noexcept;
    HRESULT Append(const CComBSTR& other) noexcept;
    HRESULT Append(OLECHAR ch) noexcept { return Append(&ch, 1); }
    HRESULT Append(std::string_view narrow) noexcept;
    HRESULT Append(const char* narrow) noexcept { return narrow ? Append(std::string_view(narrow)) : S_OK; }
    HRESULT AppendBSTR(BSTR other) noexcept { return Append(other, SysStringLen(other)); }
    CComBSTR& operator+=(const CComBSTR& other);
    CComBSTR& operator+=(LPCOLESTR text);

    // Text comparison by code unit; a null string equals the empty one.
    friend bool operator==(const CComBSTR& a, const CComBSTR& b) noexcept { return a.View() == b.View(); }
    friend bool operator==(const CComBSTR& a, LPCOLESTR b) noexcept { return a.View() == ViewOf(b); }
    friend bool operator==(const CComBSTR& a, BSTR b) noexcept { return a.View() == BstrView(b); }
    // Against null: whether the holder is empty-handed, not whether the text is empty.
    friend bool operator==(const CComBSTR& a, std::nullptr_t) noexcept { return a.m_str == nullptr; }
    friend bool operator<(const CComBSTR& a, const CComBSTR& b) noexcept { return a.View() < b.View(); }

    BSTR m_str = nullptr;

private:
    static std::u16string_view ViewOf(LPCOLESTR text) noexcept
    {
        return text ? std::u16string_view(text) : std::u16string_view();
    }
    // Takes ownership of fresh; a null fresh for a non-null source means no memory.
    void Adopt(BSTR fresh, bool sourcePresent);
};

TDC_PLATFORM_API_END
