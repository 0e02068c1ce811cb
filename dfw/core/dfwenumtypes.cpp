/*
 * Resolves an enumeration type name to a converter by scanning the installed table in row order.
 * The table source is one process-wide atomic pointer, so it has to be installed before the first
 * lookup.
 */
#include "dfw/core/dfwenumtypes.h"

#include <atomic>

#include "dfw/core/dfwcallcontext.h"
#include "dfw/core/dfwoptions.h"
#include "platform/win32/debugassert.h"

namespace {

std::atomic<EnumTypeTableSource> g_source{nullptr};

bool Matches(const CEnumTypeRow& row, std::string_view typeName)
{
    for (const char* name : row.names) {
        if (name == nullptr) continue;
        if (row.match == EnumNameMatch::Exact ? typeName == name : EqualsNoCase(typeName, name)) return true;
    }
    return false;
}

}  // namespace

void SetEnumTypeTableSource(EnumTypeTableSource source) { g_source.store(source); }

const IEnumCommandConverter* GetEnumCommandConverterForType(std::string_view typeName,
                                                            std::optional<std::string_view> methodId)
{
    const EnumTypeTableSource source = g_source.load();
    if (source == nullptr) {
        TDC_ASSERT_MSG(false, "No enumeration type table was installed.");
        return nullptr;
    }
    // The first matching row ends the search even when its getter is null or returns null, so row
    // order decides between rows that share a name.
    for (const CEnumTypeRow& row : source())
        if (Matches(row, typeName)) return row.getter != nullptr ? row.getter(methodId) : nullptr;
    return nullptr;
}

std::optional<std::string_view> MethodIdOf(const CMethodIdentity* method)
{
    if (method == nullptr) return std::nullopt;
    return method->GetMethodId();
}
