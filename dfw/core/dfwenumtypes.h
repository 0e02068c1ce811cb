#pragma once
// Which converter an enumeration placeholder names. The concrete driver installs its table of
// enumeration types (each recognised under a few names, with the getter of its converters); the
// framework matches a placeholder's type name against it and asks the getter for the running
// method's converter.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "platform/com/types.h"

class IEnumCommandConverter;
class CMethodIdentity;

// The converter of one method for one enumeration type. nullopt: no method is running.
using EnumCommandConverterGetter = const IEnumCommandConverter* (*)(std::optional<std::string_view> methodId);

enum class EnumNameMatch { IgnoreCase, Exact };

// One enumeration type: the names a placeholder may give it (unused slots null) and its getter.
struct CEnumTypeRow {
    std::array<const char*, 4> names;
    EnumCommandConverterGetter getter;
    EnumNameMatch match = EnumNameMatch::IgnoreCase;
};

using EnumTypeTableSource = std::span<const CEnumTypeRow> (*)();

// Installs the driver's table of enumeration types; the last one installed serves.
void SetEnumTypeTableSource(EnumTypeTableSource source);

// The first row whose names match the type name gives the converter for the method; null when no
// row matches (no assertion) or the row's getter does not know the method. Without an installed
// table nothing matches, and a debug assertion names the fault.
const IEnumCommandConverter* GetEnumCommandConverterForType(std::string_view typeName,
                                                            std::optional<std::string_view> methodId);

// The identity of a method as the converter tables key it; nullopt for no method.
std::optional<std::string_view> MethodIdOf(const CMethodIdentity* method);

// The type name by which the node's enumeration operations reach the converters of E; the driver
// names its own enumerations.
template <class E>
struct EnumTypeName;
template <>
struct EnumTypeName<VARIANT_BOOL> {
    static constexpr const char* value = "VARIANT_BOOL";
};
