/*
 * Manages a single owned BSTR, m_str, by building each replacement completely before freeing the
 * old string. Copying constructors and assignments pass the new string to Adopt, which turns a
 * failed allocation into std::bad_alloc. The HRESULT members swap the pointer themselves and
 * report E_OUTOFMEMORY, and operator+= turns their failure back into an exception. Attach and
 * Detach move ownership without copying.
 */
#include "platform/atl/combstr.h"

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/win32/debugassert.h"

namespace {

BSTR AllocView(std::u16string_view text)
{
    // The cast below would keep only the low 32 bits of a longer size and silently shorten the
    // text. The null returned here becomes std::bad_alloc in Adopt.
    if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Copies with the byte length, so odd-length byte strings survive.
BSTR CopyBytes(BSTR source)
{
    if (!source) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
}

}  // namespace

void CComBSTR::Adopt(BSTR fresh, bool sourcePresent)
{
    // Throwing before m_str is touched leaves the old string intact when an assignment fails.
    if (!fresh && sourcePresent) throw std::bad_alloc();
    SysFreeString(std::exchange(m_str, fresh));
}

CComBSTR::CComBSTR(LPCOLESTR text) { Adopt(SysAllocString(text), text != nullptr); }

CComBSTR::CComBSTR(UINT length, LPCOLESTR text) { Adopt(SysAllocStringLen(text, length), true); }

CComBSTR::CComBSTR(std::u16string_view text) { Adopt(AllocView(text), true); }

CComBSTR::CComBSTR(const char* text)
{
    // A null pointer leaves the holder null, whereas a null result from converting real text
    // counts as failed allocation.
    if (text) Adopt(BstrFromNarrow(text), true);
}

CComBSTR::CComBSTR(std::string_view text) { Adopt(BstrFromNarrow(text), true); }

CComBSTR::CComBSTR(REFGUID guid) : CComBSTR(std::u16string_view(GuidToOleString(guid))) {}

CComBSTR::CComBSTR(const CComBSTR& other) { Adopt(other.Copy(), other.m_str != nullptr); }

CComBSTR::CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}

CComBSTR::~CComBSTR() { SysFreeString(m_str); }

CComBSTR& CComBSTR::operator=(const CComBSTR& other)
{
    if (this != std::addressof(other)) Adopt(other.Copy(), other.m_str != nullptr);
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept
{
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
}

// The copy is made before the old string is freed: text may point into it.
CComBSTR& CComBSTR::operator=(LPCOLESTR text)
{
    Adopt(SysAllocString(text), text != nullptr);
    return *this;
}

CComBSTR& CComBSTR::operator=(const char* text)
{
    if (text)
        Adopt(BstrFromNarrow(text), true);
    else
        Empty();
    return *this;
}

CComBSTR& CComBSTR::operator=(std::string_view text)
{
    Adopt(BstrFromNarrow(text), true);
    return *this;
}

BSTR* CComBSTR::operator&() noexcept
{
    TDC_ASSERT_MSG(m_str == nullptr, "CComBSTR::operator& on a non-empty string");
    return &m_str;
}

BSTR CComBSTR::Copy() const noexcept { return CopyBytes(m_str); }

HRESULT CComBSTR::CopyTo(BSTR* target) const noexcept
{
    if (!target) return E_POINTER;
    *target = Copy();
    // A null copy is an error only if there was a string to copy; a null holder succeeds with a
    // null target.
    return (*target || !m_str) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CComBSTR::AssignBSTR(BSTR source) noexcept
{
    // Copying first also makes it valid to pass the string this holder already owns.
    BSTR fresh = CopyBytes(source);
    if (!fresh && source) return E_OUTOFMEMORY;
    SysFreeString(std::exchange(m_str, fresh));
    return S_OK;
}

void CComBSTR::Attach(BSTR source) noexcept
{
    // Attaching the string already held must do nothing, since freeing it would leave m_str
    // dangling.
    if (source != m_str) SysFreeString(std::exchange(m_str, source));
}

BSTR CComBSTR::Detach() noexcept { return std::exchange(m_str, nullptr); }

void CComBSTR::Empty() noexcept { SysFreeString(std::exchange(m_str, nullptr)); }

// Builds the joined string in a new BSTR, so text may point into the held one.
HRESULT CComBSTR::Append(LPCOLESTR text, UINT length) noexcept
{
    if (!text || length == 0) return S_OK;
    constexpr UINT kMaxLength = (std::numeric_limits<UINT>::max() - 8) / sizeof(OLECHAR);
    UINT own = Length();
    // Subtracting avoids the wrap that own + length could suffer. The limit is (4294967295 - 8) /
    // 2 = 2147483643 characters, so with 2147483640 held, 3 more fit and 4 are refused.
    if (length > kMaxLength - own) return E_OUTOFMEMORY;
    // A null source gives a buffer with unset characters, which the two copies fill: with 3 held
    // and 2 added, the tail starts at index 3 of 5.
    BSTR joined = SysAllocStringLen(nullptr, own + length);
    if (!joined) return E_OUTOFMEMORY;
    if (own) std::char_traits<OLECHAR>::copy(joined, m_str, own);
    std::char_traits<OLECHAR>::copy(joined + own, text, length);
    SysFreeString(std::exchange(m_str, joined));
    return S_OK;
}

HRESULT CComBSTR::Append(LPCOLESTR text) noexcept
{
    return text ? Append(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text))) : S_OK;
}

HRESULT CComBSTR::Append(const CComBSTR& other) noexcept { return AppendBSTR(other.m_str); }

HRESULT CComBSTR::Append(std::string_view narrow) noexcept
{
    // The conversion can throw while allocating, and an exception leaving this noexcept function
    // would end the program.
    try {
        std::u16string wide = OleFromNarrow(narrow);
        return Append(wide.data(), static_cast<UINT>(wide.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

CComBSTR& CComBSTR::operator+=(const CComBSTR& other)
{
    if (FAILED(Append(other))) throw std::bad_alloc();
    return *this;
}

CComBSTR& CComBSTR::operator+=(LPCOLESTR text)
{
    if (FAILED(Append(text))) throw std::bad_alloc();
    return *this;
}
