/*
 * Expands the identifier table into rows and looks a GUID up by name.
 */
#include "tavrolendcdriver/tavrolendcids.h"

#include <unordered_map>

namespace {

constexpr TavrolenDCIdRow kIds[] = {
#define TAVROLENDC_ID_ROW(kind, name, text) {TavrolenDCIdKind::kind, #name, text},
    TAVROLENDC_ID_TABLE(TAVROLENDC_ID_ROW)
#undef TAVROLENDC_ID_ROW
};

}  // namespace

std::span<const TavrolenDCIdRow> GetTavrolenDCIds() { return kIds; }

const GUID& GetTavrolenDCId(std::string_view name)
{
    // Built on the first call, once even with several threads. The returned reference stays valid
    // because the map is static and never changed afterwards; its keys are views of the row names.
    static const std::unordered_map<std::string_view, GUID> byName = [] {
        std::unordered_map<std::string_view, GUID> map;
        for (const TavrolenDCIdRow& row : kIds) map.emplace(row.name, GuidFromString(row.text));
        return map;
    }();
    auto it = byName.find(name);
    return it == byName.end() ? GUID_NULL : it->second;
}
