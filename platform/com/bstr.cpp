#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

// Allocates prefix + byteLength + two NUL bytes; the prefix records byteLength. The text is data,
// or zeros, or left for the caller to fill (`cleared` false), and so is its end (`ended` false).
BSTR AllocBytes(const void* data, size_t byteLength, bool cleared = true, bool ended = true)
{
    if (byteLength > std::numeric_limits<uint32_t>::max() - 8) return nullptr;
    // Room for a NUL code unit even after an odd byte length, and aligned for char16_t.
    size_t total = kPrefix + byteLength + 3;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) return nullptr;
    uint32_t len = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &len, kPrefix);
    unsigned char* text = block + kPrefix;
    if (data)
        std::memcpy(text, data, byteLength);
    else if (cleared)
        std::memset(text, 0, byteLength);
    if (ended) std::memset(text + byteLength, 0, 3);
    return reinterpret_cast<BSTR>(text);
}

uint32_t ByteLength(BSTR bstr)
{
    uint32_t len;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(bstr) - kPrefix, kPrefix);
    return len;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    size_t n = std::char_traits<char16_t>::length(text);
    return AllocBytes(text, n * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return AllocBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR AllocBstrToFill(UINT length, BstrEnd end)
{
    return AllocBytes(nullptr, static_cast<size_t>(length) * sizeof(OLECHAR), false, end == BstrEnd::Written);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

void SysFreeString(BSTR bstr)
{
    if (bstr) std::free(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
}

UINT SysStringLen(BSTR bstr) { return bstr ? ByteLength(bstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? ByteLength(bstr) : 0; }

namespace {

// The string resized to `length` characters where it stands when it can be, so that a long one is
// not copied to be cut or lengthened; what it gains is cleared only when asked. With `keepSmallCut`
// a string cut by at most an eighth keeps its block whole: giving back so little would only make
// the next string of about its length need a new one.
BOOL ResizeInPlace(BSTR* pbstr, UINT length, bool clearGained, bool keepSmallCut = false, bool endLengthened = true)
{
    const size_t byteLength = static_cast<size_t>(length) * sizeof(OLECHAR);
    if (byteLength > std::numeric_limits<uint32_t>::max() - 8) return FALSE;
    const uint32_t old = ByteLength(*pbstr);
    unsigned char* block = reinterpret_cast<unsigned char*>(*pbstr) - kPrefix;
    if (!(keepSmallCut && byteLength <= old && old - byteLength <= old / 8))
        block = static_cast<unsigned char*>(std::realloc(block, kPrefix + byteLength + 3));
    if (!block) return FALSE;
    const uint32_t len = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &len, kPrefix);
    unsigned char* data = block + kPrefix;
    if (clearGained && byteLength > old) std::memset(data + old, 0, byteLength - old);
    if (byteLength <= old || endLengthened) std::memset(data + byteLength, 0, 3);
    *pbstr = reinterpret_cast<BSTR>(data);
    return TRUE;
}

}  // namespace

BOOL SysReAllocStringLen(BSTR* pbstr, const OLECHAR* text, UINT length)
{
    if (!pbstr) return FALSE;
    // A string resized to its own text keeps it; what it gains is cleared.
    if (*pbstr != nullptr && text == *pbstr) return ResizeInPlace(pbstr, length, true);
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

BOOL ResizeBstrToFill(BSTR* pbstr, UINT length, BstrEnd end)
{
    if (!pbstr) return FALSE;
    if (*pbstr == nullptr) return (*pbstr = AllocBstrToFill(length, end)) != nullptr;
    return ResizeInPlace(pbstr, length, false, true, end == BstrEnd::Written);
}

BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* text)
{
    if (!pbstr) return FALSE;
    UINT n = text ? static_cast<UINT>(std::char_traits<char16_t>::length(text)) : 0;
    return SysReAllocStringLen(pbstr, text, n);
}

std::u16string_view BstrView(BSTR bstr)
{
    return bstr ? std::u16string_view(bstr, SysStringLen(bstr)) : std::u16string_view();
}

std::u16string OleFromNarrow(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

std::string NarrowFromOle(std::u16string_view text)
{
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return out;
}

BSTR BstrFromNarrow(std::string_view text)
{
    // Widened once, straight into a string that nothing clears first.
    if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
    BSTR wide = AllocBstrToFill(static_cast<UINT>(text.size()));
    if (wide == nullptr) return nullptr;
    const auto* __restrict from = reinterpret_cast<const unsigned char*>(text.data());
    OLECHAR* __restrict to = wide;
    for (size_t i = 0; i < text.size(); ++i) to[i] = from[i];
    return wide;
}

std::string NarrowFromBstr(BSTR bstr) { return NarrowFromOle(BstrView(bstr)); }
