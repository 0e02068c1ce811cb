#pragma once
// The driver's enumeration command words: for each method that exchanges an enumeration value with
// the instrument, its converter (the words per model), and the table by which a placeholder's type
// name finds the converters of its enumeration.
#include <optional>
#include <span>
#include <string_view>

#include "dfw/core/dfwenumcommand.h"
#include "dfw/core/dfwenumtypes.h"
#include "tavrolendcdriver/models/enums.h"

// The converter of the method; none (with a debug assertion) for a method the type's table does
// not list, except for VARIANT_BOOL, which then serves its fallback rows. nullopt: no method runs.
template <class E>
const IEnumCommandConverter* GetEnumCommandConverter(std::optional<std::string_view> methodId);

#define TDC_DECLARE_COMMAND_CONVERTER(E) \
    template <>                          \
    const IEnumCommandConverter* GetEnumCommandConverter<E>(std::optional<std::string_view> methodId);
TDC_DECLARE_COMMAND_CONVERTER(VARIANT_BOOL)
TAVROLENDC_ENUM_TYPES(TDC_DECLARE_COMMAND_CONVERTER)
#undef TDC_DECLARE_COMMAND_CONVERTER

// The enumeration types a placeholder may name, in matching order.
std::span<const CEnumTypeRow> GetTavrolenDCEnumTypes();
// Installs them as the framework's table of enumeration types (also done when the module loads).
void InstallTavrolenDCEnumTypes();
