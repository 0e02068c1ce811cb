// Message inserts carry caller and instrument text into error descriptions: whatever they hold,
// it must be copied as it stands, never read as a format, and any pattern must expand without
// reading past it or its insert list.
//
// Input: byte 0 picks the driver's message number, byte 1 the language; the rest is split at
// NUL bytes into a pattern and its inserts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/resources/messagetable.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// What of an insert a description must show: its blanks at either end may go, and so may its final
// periods, which the reporter drops where the message puts its own period after the insert.
std::string_view Core(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const LONG number = data[0] % 52;
    static const DWORD kLanguages[] = {LANG_NEUTRAL_DEFAULT, LANG_ENGLISH_US, 0x0407};
    const DWORD language = kLanguages[data[1] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const size_t end = text.find('\0', start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string_view pattern = pieces.front();
    const std::span<const std::string_view> inserts(pieces.data() + 1, pieces.size() - 1);

    const std::string expanded = ExpandMessageInserts(pattern, inserts);
    if (pattern.find('%') == std::string_view::npos && expanded != pattern) std::abort();
    const std::string first = ExpandMessageInserts("%1", inserts);
    if (first != (inserts.empty() ? std::string_view() : inserts[0])) std::abort();

    std::string formatted;
    const DWORD error = FormatMessageFromTable(GetTavrolenDCMessageTable(), static_cast<DWORD>(number), language,
                                               inserts, formatted);
    if (error != ERROR_SUCCESS && error != ERROR_MR_MID_NOT_FOUND && error != ERROR_RESOURCE_LANG_NOT_FOUND &&
        error != ERROR_RESOURCE_DATA_NOT_FOUND)
        std::abort();

    // Through the driver's reporter: an insert the message shows appears in its description whole.
    CTavrolenDCErrorReporter reporter(nullptr);
    reporter.ReportMessageV(number, inserts);
    const std::string description = TakeErrorDescription();
    const TavrolenDCMessageRow* row = FindTavrolenDCMessage(number);
    if (row != nullptr && row->text != nullptr && !inserts.empty() && std::string_view(row->text).find("%1") != std::string_view::npos &&
        std::string_view(row->text).find("%0") == std::string_view::npos && !Core(inserts[0]).empty() &&
        description.find(Core(inserts[0])) == std::string::npos)
        std::abort();
    return 0;
}
