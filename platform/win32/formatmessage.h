#pragma once
// Message-table formatting in the manner of FormatMessage over a module's message table: a message
// is found by number and language, and its "%1".."%99" inserts are taken from a bounded list of
// 8-bit strings. An insert the list lacks is empty; insert text is copied as it stands and is never
// read as a format, so no caller-supplied text can reach printf.
#include <span>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

constexpr WORD LANG_NEUTRAL_DEFAULT = 0;      // language 0: the default search order
constexpr WORD LANG_ENGLISH_US = 0x0409;

// Win32 errors of the message lookup.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

struct MESSAGE_TABLE_ENTRY {
    DWORD id;
    const char* text;
};

// One message table resource of a module: its language and its messages.
struct MESSAGE_TABLE {
    WORD languageId = LANG_ENGLISH_US;
    std::span<const MESSAGE_TABLE_ENTRY> entries;
};

// At most this many inserts are ever read ("%1" to "%99"); later list entries are ignored.
constexpr size_t kMaxMessageInserts = 99;

// Formats message `messageId` of `table`. Language 0 accepts the table's own language; any other
// language must match it. On success stores the formatted text in `text` and returns ERROR_SUCCESS;
// otherwise leaves `text` alone and returns ERROR_MR_MID_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND or
// ERROR_RESOURCE_DATA_NOT_FOUND (a table row without text).
DWORD FormatMessageFromTable(const MESSAGE_TABLE& table, DWORD messageId, DWORD languageId,
                             std::span<const std::string_view> inserts, std::string& text);

// Expands a message pattern: "%1".."%99" insert (missing ones empty), "%%" a percent sign, "%n" CR LF,
// "%r" CR, "%t" tab, "%0" ends the text there, "%." "%!" "% " the character itself. A '%' before
// anything else stays as it is.
std::string ExpandMessageInserts(std::string_view pattern, std::span<const std::string_view> inserts);

// The system's text for a Win32 error code, as FormatMessage with the from-system and ignore-inserts
// flags gives it (without the trailing line break).
std::string FormatSystemMessage(DWORD error);

TDC_PLATFORM_API_END
