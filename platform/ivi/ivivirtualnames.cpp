/*
 * Turns the virtual names of a driver session into a flat list of pairs, virtual name to physical
 * name. Both entry points share one walk, VisitVirtualNames, which reads the ranges of each name,
 * checks them and adds up the total. Counting runs it without a visitor; expanding counts first,
 * reserves the space, then walks again with a visitor that appends the pairs. Exceptions are
 * turned into E_OUTOFMEMORY before they can leave the noexcept functions.
 */
#include <climits>
#include <functional>

#include "platform/ivi/iviconfigstore.h"

namespace {

// Plain BSTR results of the members, freed on every path.
struct OwnedBstr {
    BSTR value = nullptr;
    ~OwnedBstr() { SysFreeString(value); }
    std::u16string Text() const { return std::u16string(BstrView(value)); }
};

// Both min and max are included, and start is the physical index that min maps to.
struct RangeBounds {
    LONG min, max, start;
};

// Calls visit once per virtual name entry with its ranges (none for a one-to-one name), after
// checking that the ranges together stay within the session's sane size and the 32-bit indices.
HRESULT VisitVirtualNames(IviDriverSession* session, int64_t* count,
                          const std::function<HRESULT(IviVirtualName*, const std::vector<RangeBounds>&)>& visit)
{
    if (!session) return E_POINTER;
    IviVirtualNameCollection* names = nullptr;
    HRESULT hr = session->get_VirtualNames(&names);
    int64_t total = 0;
    if (SUCCEEDED(hr)) hr = IviForEach(names, [&](IviVirtualName* name) {
        IviVirtualRangeCollection* ranges = nullptr;
        std::vector<RangeBounds> bounds;
        HRESULT hr = name->get_VirtualRanges(&ranges);
        if (SUCCEEDED(hr)) hr = IviForEach(ranges, [&](IviVirtualRange* range) {
            RangeBounds b{};
            HRESULT hr = range->get_Min(&b.min);
            if (SUCCEEDED(hr)) hr = range->get_Max(&b.max);
            if (SUCCEEDED(hr)) hr = range->get_StartingPhysicalIndex(&b.start);
            if (FAILED(hr)) return hr;
            if (b.max >= b.min) {
                // Widened to 64 bits because max - min can exceed 32. The last physical index is
                // start + span: min 1, max 4, start 0 gives span 3, last index 3 and four names. A
                // range with max below min skips this and adds none.
                int64_t span = int64_t{b.max} - b.min;
                if (int64_t{b.start} + span > INT32_MAX) return IVICONFIG_E_CANTREAD;
                total += span + 1;
            }
            bounds.push_back(b);
            return total > kIviMaxVirtualNamesPerSession ? IVICONFIG_E_CANTREAD : S_OK;
        });
        // A name without ranges stands for one mapping; the order of the conditions makes ++total
        // run for such names alone.
        if (SUCCEEDED(hr) && bounds.empty() && ++total > kIviMaxVirtualNamesPerSession) hr = IVICONFIG_E_CANTREAD;
        if (SUCCEEDED(hr) && visit) hr = visit(name, bounds);
        return hr;
    });
    // Written on failure too, when it holds only a partial total, so callers check the result
    // first.
    if (count) *count = total;
    return hr;
}

// A decimal suffix without padding: "CH" and 2 give "CH2".
std::u16string Numbered(const std::u16string& text, int64_t k)
{
    return text + OleFromNarrow(std::to_string(k));
}

}  // namespace

HRESULT IviCountVirtualNames(IviDriverSession* session, int64_t* count) noexcept
{
    if (!count) return E_POINTER;
    try {
        return VisitVirtualNames(session, count, nullptr);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IviExpandVirtualNames(IviDriverSession* session, std::vector<IviVirtualNameMapping>* mappings) noexcept
{
    if (!mappings) return E_POINTER;
    try {
        mappings->clear();
        int64_t count = 0;
        // This pass rejects an oversized session before anything is reserved or built.
        HRESULT hr = IviCountVirtualNames(session, &count);
        if (FAILED(hr)) return hr;
        mappings->reserve(static_cast<size_t>(count));
        return VisitVirtualNames(session, nullptr, [&](IviVirtualName* name, const std::vector<RangeBounds>& ranges) {
            OwnedBstr virtualName, mapTo;
            HRESULT hr = name->get_Name(&virtualName.value);
            if (SUCCEEDED(hr)) hr = name->get_MapTo(&mapTo.value);
            if (FAILED(hr)) return hr;
            if (ranges.empty()) mappings->push_back({virtualName.Text(), mapTo.Text()});
            for (const RangeBounds& b : ranges) {
                // k is 64 bits wide so that the loop ends even when max is INT32_MAX. With min 1,
                // max 4 and start 0, k = 3 pairs virtual suffix 3 with physical suffix 2.
                for (int64_t k = b.min; k <= b.max; ++k)
                    mappings->push_back({Numbered(virtualName.Text(), k), Numbered(mapTo.Text(), k - b.min + b.start)});
            }
            return S_OK;
        });
    } catch (...) {
        mappings->clear();
        return E_OUTOFMEMORY;
    }
}
