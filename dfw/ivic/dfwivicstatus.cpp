/*
 * Converts driver HRESULTs into ViStatus codes and finds the message text of a status, using two
 * constant tables built at compile time. The two look-ups are separate steps: a caller first gets
 * the status from ViStatusFromHResult and then passes that status to GetStatusMessage. Both scan
 * their table from the front and have an answer for a key without a row, namely the generic
 * failure and an empty view. Static assertions check the row counts and that no key occurs twice,
 * so a faulty edit of a table stops the build.
 */
#include "dfw/ivic/dfwivicstatus.h"

#include <algorithm>
#include <array>

namespace {

// The I/O library's time-out (VI_ERROR_TMO) in its HRESULT form.
constexpr HRESULT kVisaComTimeout = static_cast<HRESULT>(0x80040015);

// Takes unsigned values because a code such as 0xBFFA0010 is too large for a signed 32-bit
// integer, and braces would reject the narrowing. The casts keep the bit pattern, so codes with
// the top bit set become negative and those such as 0x3FFA0065 stay positive.
constexpr HResultStatusRow Row(uint32_t hr, uint32_t status)
{
    return {static_cast<HRESULT>(hr), static_cast<ViStatus>(status)};
}

// The IVI inherent errors keep their low 12 bits; only these n of 0x80047000 + n have a row.
constexpr std::array kHResultStatusRows{
    Row(0x80047000, 0xBFFA0000),
    Row(0x80047001, 0xBFFA0001),
    Row(0x80047002, 0xBFFA0002),
    Row(0x80047003, 0xBFFA0003),
    Row(0x80047004, 0xBFFA0004),
    Row(0x8004700B, 0xBFFA000B),
    Row(0x80047010, 0xBFFA0010),
    Row(0x80047011, 0xBFFA0011),
    Row(0x80047012, 0xBFFA0012),
    Row(0x80047013, 0xBFFA0013),
    Row(0x8004701D, 0xBFFA001D),
    Row(0x80047020, 0xBFFA0020),
    Row(0x80047023, 0xBFFA0023),
    Row(0x80047044, 0xBFFA0044),
    Row(0x80047049, 0xBFFA0049),
    Row(0x8004704A, 0xBFFA004A),
    Row(0x8004704B, 0xBFFA004B),
    Row(0x8004704C, 0xBFFA004C),
    Row(0x80047056, 0xBFFA0056),
    Row(0x80047057, 0xBFFA0057),
    Row(0x80047058, 0xBFFA0058),
    Row(0x80047059, 0xBFFA0059),
    Row(0x8004705B, 0xBFFA005B),
    Row(0x8004705C, 0xBFFA005C),
    Row(0x8004705D, 0xBFFA005D),
    Row(0x8004705E, 0xBFFA005E),
    Row(0x8004705F, 0xBFFA005F),
    Row(0x80047060, 0xBFFA0060),
    Row(0x80047061, 0xBFFA0061),
    Row(0x80047062, 0xBFFA0062),
    Row(0x80047063, 0xBFFA0063),
    Row(0x80047064, 0xBFFA0064),
    Row(0x80047065, 0xBFFA0065),
    Row(0x80047066, 0xBFFA0066),
    Row(0x80047067, 0xBFFA0067),
    Row(0x80041001, 0xBFFA1001),  // the trigger source is not software
    Row(0x80044214, 0xBFFA4214),  // E_TAVROLENDC_IO_GENERAL
    Row(0x80044215, 0xBFFA4215),  // E_TAVROLENDC_IO_TIMEOUT
    Row(0x80044216, 0xBFFA4216),  // E_TAVROLENDC_MODEL_NOT_SUPPORTED
    Row(0x80044218, 0xBFFA4218),  // E_TAVROLENDC_WRAPPED_DRIVER_ERROR
    Row(0x00000000, 0x00000000),
    Row(0x00047065, 0x3FFA0065),
    Row(0x00047066, 0x3FFA0066),
    Row(0x00047067, 0x3FFA0067),
    Row(0x00047068, 0x3FFA0068),
    Row(0x00047069, 0x3FFA0069),
};

// The view refers to a string literal, which lives as long as the program, so a row owns no memory
// and needs no clean-up.
constexpr StatusMessageRow Text(uint32_t status, std::string_view message)
{
    return {static_cast<ViStatus>(status), message};
}

// Holds a text for each status in the HRESULT table, and also for 0xBFFA000C, 0xBFFA000D,
// 0xBFFA000E, 0xBFFA0015 and 0xBFFA1190, which no HRESULT row produces. The generic failure
// 0x80000000 has no row; its empty message is what makes TextOfStatus name the HRESULT instead.
constexpr std::array kStatusMessageRows{
    Text(0xBFFA0000, "Failure cannot recover."),
    Text(0xBFFA0001, "Instrument error detected.  Use ErrorQuery() to determine the error(s)."),
    Text(0xBFFA0002, "Cannot open file."),
    Text(0xBFFA0003, "Error reading file."),
    Text(0xBFFA0004, "Error writing file."),
    Text(0xBFFA000B, "The pathname is invalid."),
    Text(0xBFFA0010, "Invalid value (%1) for method %2, parameter %3."),
    Text(0xBFFA0011, "Does not support this class-compliant feature: method %1"),
    Text(0xBFFA0012, "Does not support this class-compliant feature: property %1."),
    Text(0xBFFA0013, "Does not support this class-compliant feature:  (enumeration) value %1 passed as the value for "
                     "parameter %2 in method %3."),
    Text(0xBFFA001D, "A connection to the instrument has not been established."),
    Text(0xBFFA0020, "Unknown channel name."),
    Text(0xBFFA0023, "Too many files are open."),
    Text(0xBFFA0044, "A channel name is required."),
    Text(0xBFFA0049, "The option string is missing an option name."),
    Text(0xBFFA004A, "The option string is missing an option value."),
    Text(0xBFFA004B, "The %1 name in the option string is unknown."),
    Text(0xBFFA004C, "The %1 value in the option string is unknown."),
    Text(0xBFFA0056, "Could not allocate necessary memory."),
    Text(0xBFFA0057, "Operation in progress."),
    Text(0xBFFA0058, "Null pointer passed for method %1, parameter %2."),
    Text(0xBFFA0059, "Unexpected response from instrument."),
    Text(0xBFFA005B, "File not found."),
    Text(0xBFFA005C, "Invalid file format."),
    Text(0xBFFA005D, "The instrument status is not available."),
    Text(0xBFFA005E, "Instrument ID query failed."),
    Text(0xBFFA005F, "Instrument reset failed."),
    Text(0xBFFA0060, "Unknown resource."),
    Text(0xBFFA0061, "The driver is already initialized."),
    Text(0xBFFA0062, "The simulation state cannot be changed."),
    Text(0xBFFA0063, "The number of levels in the selector is not valid for the %1 repeated capability."),
    Text(0xBFFA0064, "The range %1 is not valid for the repeated capability %2."),
    Text(0xBFFA0065, "Unknown name in selector."),
    Text(0xBFFA0066, "The repeated capability selector is badly-formed."),
    Text(0xBFFA0067, "Unknown physical repeated capability selector."),
    Text(0xBFFA1001, "The trigger source is not set to software trigger."),
    Text(0xBFFA4214, "IO error: %1."),
    Text(0xBFFA4215, "IO timeout error: %1."),
    Text(0xBFFA4216, "Instrument model does not support this feature: %1."),
    Text(0xBFFA4218, "Error in call to wrapped driver: ViStatus = %1."),
    Text(0xBFFA000C, "Attribute ID not recognized."),
    Text(0xBFFA0015, "Wrong attribute accessor invoked for attribute type."),
    Text(0xBFFA000D, "Attribute is read-only."),
    Text(0xBFFA000E, "Attribute is write-only."),
    Text(0xBFFA1190, "Invalid session handle."),
    Text(0x00000000, "Success."),
    Text(0x3FFA0065, "ID Query is not supported by this instrument."),
    Text(0x3FFA0066, "Reset is not supported by this instrument."),
    Text(0x3FFA0067, "Self test is not supported by this instrument."),
    Text(0x3FFA0068, "Error query is not supported by this instrument."),
    Text(0x3FFA0069, "Firmware revision query is not supported by this instrument."),
};

// Compares each row with the rows after it, so a row never meets itself and each pair is checked
// once. For 46 rows that is 46 * 45 / 2 = 1035 comparisons, made by the compiler and not at run
// time.
template <class Rows, class Key>
constexpr bool KeysUnique(const Rows& rows, Key key)
{
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (key(rows[i]) == key(rows[j])) return false;
    return true;
}
// Adding or removing a row means changing this count too, so a line lost by accident is noticed.
static_assert(kHResultStatusRows.size() == 46);
static_assert(kStatusMessageRows.size() == 51);
// Whole 32-bit keys are compared, so 0x80047065 and 0x00047065 may both have a row: one is the
// error 0xBFFA0065, the other the warning 0x3FFA0065.
static_assert(KeysUnique(kHResultStatusRows, [](const HResultStatusRow& r) { return r.hr; }));
// With unique keys a search has at most one match, so the order of the rows does not affect the
// answer.
static_assert(KeysUnique(kStatusMessageRows, [](const StatusMessageRow& r) { return r.status; }));

}  // namespace

ViStatus ViStatusFromHResult(HRESULT hr) noexcept
{
    // A time-out reaches the driver as the I/O library's own HRESULT, which the driver passes on
    // unchanged; a C caller gets the driver's I/O time-out status for it, as the generic failure
    // would not tell a silent instrument from any other fault.
    if (hr == kVisaComTimeout) return kViErrorIoTimeout;
    // An exact match is needed: 0x80047010 gives 0xBFFA0010, while the neighbouring 0x80047014 has
    // no row and is not derived from the pattern.
    auto it = std::find_if(kHResultStatusRows.begin(), kHResultStatusRows.end(),
                           [hr](const HResultStatusRow& row) { return row.hr == hr; });
    // Success codes without a row end here as well, so S_FALSE becomes 0x80000000 and not 0.
    return it == kHResultStatusRows.end() ? kViStatusGenericFailure : it->status;
}

std::string_view GetStatusMessage(ViStatus status) noexcept
{
    // Nothing here allocates, so IviCCall can still ask for the out-of-memory text after an
    // allocation has failed.
    auto it = std::find_if(kStatusMessageRows.begin(), kStatusMessageRows.end(),
                           [status](const StatusMessageRow& row) { return row.status == status; });
    // The returned view stays valid for the whole run, since it refers to a literal and not to a
    // temporary.
    return it == kStatusMessageRows.end() ? std::string_view{} : it->message;
}

// Returning begin() as a pointer relies on a standard library whose std::array iterator is a plain
// pointer.
const HResultStatusRow* HResultStatusRowsBegin() noexcept { return kHResultStatusRows.begin(); }
// Points one past the last row, so it may be compared with but not read through.
const HResultStatusRow* HResultStatusRowsEnd() noexcept { return kHResultStatusRows.end(); }
// Rows come in table order, which is not sorted by status: 0xBFFA000C follows 0xBFFA4218.
const StatusMessageRow* StatusMessageRowsBegin() noexcept { return kStatusMessageRows.begin(); }
const StatusMessageRow* StatusMessageRowsEnd() noexcept { return kStatusMessageRows.end(); }
