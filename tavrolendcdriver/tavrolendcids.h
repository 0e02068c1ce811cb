#pragma once
// The identifier table as rows, for registration scripts and lookups by name.
#include <span>
#include <string_view>

#include "tavrolendc/tavrolendcids.h"

// The text of each identifier, by the name of what it identifies: tavrolendc_id::ITavrolenDCSystem.
namespace tavrolendc_id {
#define TAVROLENDC_ID_TEXT(kind, name, text) inline constexpr std::string_view name = text;
TAVROLENDC_ID_TABLE(TAVROLENDC_ID_TEXT)
#undef TAVROLENDC_ID_TEXT
}  // namespace tavrolendc_id

enum class TavrolenDCIdKind { Interface, Class, TypeLibrary, Application };

struct TavrolenDCIdRow {
    TavrolenDCIdKind kind;
    std::string_view name;
    std::string_view text;
};

std::span<const TavrolenDCIdRow> GetTavrolenDCIds();
// The identifier of a named row as a GUID (GUID_NULL for a name the table lacks).
const GUID& GetTavrolenDCId(std::string_view name);
