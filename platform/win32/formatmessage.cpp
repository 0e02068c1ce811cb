/*
 * Looks up message text by number and expands its '%' escapes. FormatMessageFromTable checks the
 * language, scans the table in order and passes the row's text to ExpandMessageInserts, which
 * walks the pattern once and appends to a new string. Because insert text goes straight to the
 * output, a '%' inside an insert is not expanded again. FormatSystemMessage stands apart: it
 * searches its own fixed rows and does no expansion.
 */
#include "platform/win32/formatmessage.h"


namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ExpandMessageInserts(std::string_view pattern, std::span<const std::string_view> inserts)
{
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A '%' that ends the pattern is copied as it is. The same test keeps the read of
        // pattern[i + 1] below inside the pattern.
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const char next = pattern[i + 1];
        if (next >= '1' && next <= '9') {
            size_t index = static_cast<size_t>(next - '0');
            ++i;
            // An insert number takes at most two digits, so "%123" is insert 12 followed by a
            // literal '3', and "%10" is insert 10 and never the "%0" terminator.
            if (i + 1 < pattern.size() && IsDigit(pattern[i + 1])) {
                index = index * 10 + static_cast<size_t>(pattern[i + 1] - '0');
                ++i;
            }
            // Inserts are numbered from 1. A number past the list adds nothing, but its digits are
            // already consumed.
            if (index <= inserts.size() && index <= kMaxMessageInserts) out += inserts[index - 1];
            continue;
        }
        switch (next) {
        case '0':
            return out;
        case 'n':
            out += "\r\n";
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '%':
        case '.':
        case '!':
        case ' ':
            out += next;
            break;
        default:
            out += '%';
            out += next;
            break;
        }
        // Steps over the escape character; the loop's own increment steps over the '%'.
        ++i;
    }
    return out;
}

DWORD FormatMessageFromTable(const MESSAGE_TABLE& table, DWORD messageId, DWORD languageId,
                             std::span<const std::string_view> inserts, std::string& text)
{
    if (languageId != LANG_NEUTRAL_DEFAULT && languageId != table.languageId) return ERROR_RESOURCE_LANG_NOT_FOUND;
    for (const MESSAGE_TABLE_ENTRY& entry : table.entries) {
        if (entry.id != messageId) continue;
        if (entry.text == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
        // The first row with the id wins, and the caller's string is assigned only here.
        text = ExpandMessageInserts(entry.text, inserts);
        return ERROR_SUCCESS;
    }
    return ERROR_MR_MID_NOT_FOUND;
}

std::string FormatSystemMessage(DWORD error)
{
    struct Row {
        DWORD error;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_MR_MID_NOT_FOUND, "The message number was not found in the message table."},
        {ERROR_RESOURCE_DATA_NOT_FOUND, "The message table holds no text for this message number."},
        {ERROR_RESOURCE_LANG_NOT_FOUND, "The message table is not in the requested language."},
    };
    for (const Row& row : kRows) {
        if (row.error == error) return row.text;
    }
    return "Unknown error " + std::to_string(error) + ".";
}
