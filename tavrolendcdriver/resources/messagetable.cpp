/*
 * Keeps the driver's messages in one constant array and offers them as rows, by number, and as a
 * message table for text formatting. The row form carries the HRESULT and help context; the
 * message table carries only number and text. The message table is built from the rows on first
 * request, so texts are edited in one place.
 */
#include "tavrolendcdriver/resources/messagetable.h"

#include <vector>

namespace {

// The %1, %2 and %3 marks are inserts filled by position, so rewording a text must keep their
// meaning: in message 8 they are value, method and parameter. The HRESULT's top bit marks failure:
// messages 37 to 41 have it clear and count as success codes, so 0x00047065 (37) differs from
// 0x80047065 (34) only in that bit.
constexpr TavrolenDCMessageRow kMessages[] = {
    {1, "TavrolenDC: Success.\r\n", H_(0x00000000), 0},
    {2, "TavrolenDC: Unrecoverable failure.\r\n", H_(0x80047000), 0},
    {3, "TavrolenDC: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n", H_(0x80047001), 0},
    {4, "TavrolenDC: Cannot open file.\r\n", H_(0x80047002), 0},
    {5, "TavrolenDC: Error reading file.\r\n", H_(0x80047003), 0},
    {6, "TavrolenDC: Error writing file.\r\n", H_(0x80047004), 0},
    {7, "TavrolenDC: The path name is invalid.\r\n", H_(0x8004700B), 0},
    {8, "TavrolenDC: Invalid value '%1' for method '%2', parameter '%3'.\r\n", H_(0x80047010), 0},
    {9, "TavrolenDC: Does not support this class-compliant feature: method '%1'.\r\n", H_(0x80047011), 0},
    {10, "TavrolenDC: Does not support this class-compliant feature: property '%1'.\r\n", H_(0x80047012), 0},
    {11,
     "TavrolenDC: Does not support this class-compliant feature: Enumeration value '%1' passed as the value "
     "for parameter '%2' in method '%3'.\r\n",
     H_(0x80047013), 0},
    {12, "TavrolenDC: A connection to the instrument has not been established.\r\n", H_(0x8004701D), 0},
    {13, "TavrolenDC: Unknown channel name.\r\n", H_(0x80047020), 0},
    {14, "TavrolenDC: Too many files are opened.\r\n", H_(0x80047023), 0},
    {15, "TavrolenDC: A channel name is required.\r\n", H_(0x80047044), 0},
    {16, "TavrolenDC: The option string is missing an option name.\r\n", H_(0x80047049), 0},
    {17, "TavrolenDC: The option string is missing an option value.\r\n", H_(0x8004704A), 0},
    {18, "TavrolenDC: The '%1' name in the option string is unknown.\r\n", H_(0x8004704B), 0},
    {19, "TavrolenDC: The '%1' value in the option string is unknown.\r\n", H_(0x8004704C), 0},
    {20, "TavrolenDC: Could not allocate necessary memory.\r\n", H_(0x80047056), 0},
    {21, "TavrolenDC: Operation in progress.\r\n", H_(0x80047057), 0},
    {22, "TavrolenDC: Null pointer passed for method '%1', parameter '%2'.\r\n", H_(0x80047058), 0},
    {23, "TavrolenDC: Unexpected response from the instrument.\r\n", H_(0x80047059), 0},
    {24, "TavrolenDC: File not found.\r\n", H_(0x8004705B), 0},
    {25, "TavrolenDC: Invalid file format.\r\n", H_(0x8004705C), 0},
    {26, "TavrolenDC: The instrument status is not available.\r\n", H_(0x8004705D), 0},
    {27, "TavrolenDC: Instrument ID query failed.\r\n", H_(0x8004705E), 0},
    {28, "TavrolenDC: Instrument reset failed.\r\n", H_(0x8004705F), 0},
    {29, "TavrolenDC: Unknown resource.\r\n", H_(0x80047060), 0},
    {30, "TavrolenDC: The driver is already initialized.\r\n", H_(0x80047061), 0},
    {31, "TavrolenDC: The simulation state cannot be changed.\r\n", H_(0x80047062), 0},
    {32, "TavrolenDC: The number of levels in the selector is not valid for the '%1' repeated capability.\r\n",
     H_(0x80047063), 0},
    {33, "TavrolenDC: The range '%1' is not valid for the repeated capability '%2'.\r\n", H_(0x80047064), 0},
    {34, "TavrolenDC: Unknown name in selector.\r\n", H_(0x80047065), 0},
    {35, "TavrolenDC: The repeated capability selector is badly-formed.\r\n", H_(0x80047066), 0},
    {36, "TavrolenDC: Unknown physical repeated capability selector.\r\n", H_(0x80047067), 0},
    {37, "TavrolenDC: ID Query is not supported by this instrument.\r\n", H_(0x00047065), 0},
    {38, "TavrolenDC: Reset is not supported by this instrument.\r\n", H_(0x00047066), 0},
    {39, "TavrolenDC: Self test is not supported by this instrument.\r\n", H_(0x00047067), 0},
    {40, "TavrolenDC: Error query is not supported by this instrument.\r\n", H_(0x00047068), 0},
    {41, "TavrolenDC: Firmware revision query is not supported by this instrument.\r\n", H_(0x00047069), 0},
    {45, "TavrolenDC: IO error: %1.\r\n", E_TAVROLENDC_IO_GENERAL, 0},
    {46, "TavrolenDC: IO timeout error: %1.\r\n", E_TAVROLENDC_IO_TIMEOUT, 0},
    {47, "TavrolenDC: Instrument model does not support this feature: %1.\r\n", E_TAVROLENDC_MODEL_NOT_SUPPORTED, 0},
    {48, "TavrolenDC: Error in call to wrapped driver: ViStatus = %1.\r\n", E_TAVROLENDC_WRAPPED_DRIVER_ERROR, 0},
    {49, "TavrolenDC: The trigger source is not set to software trigger.\r\n", H_(0x80041001), 3},
};

}  // namespace

// Gives callers the full rows without a copy; the span points at static storage.
std::span<const TavrolenDCMessageRow> GetTavrolenDCMessageRows() { return kMessages; }

const TavrolenDCMessageRow* FindTavrolenDCMessage(LONG number)
{
    // Searches by number because position does not give it: 42 to 44 are absent, so message 45
    // sits at index 41.
    for (const TavrolenDCMessageRow& row : kMessages) {
        // The address points into the static array, so it stays valid after the return and must
        // not be freed.
        if (row.number == number) return &row;
    }
    // Reached for numbers such as 0, 42 or 50; callers must check for null before reading the row.
    return nullptr;
}

const MESSAGE_TABLE& GetTavrolenDCMessageTable()
{
    // Built once, on the first call. It is static like the table below and declared before it,
    // because the table is initialized from it and is destroyed first at exit.
    static const std::vector<MESSAGE_TABLE_ENTRY> entries = [] {
        std::vector<MESSAGE_TABLE_ENTRY> v;
        // The cast from signed LONG keeps the value, since the numbers are all positive. The text
        // pointers refer to string literals, which outlive the vector.
        for (const TavrolenDCMessageRow& row : kMessages) v.push_back({static_cast<DWORD>(row.number), row.text});
        return v;
    }();
    // The language is fixed to US English; the rows hold no other translation.
    static const MESSAGE_TABLE table{LANG_ENGLISH_US, entries};
    return table;
}
