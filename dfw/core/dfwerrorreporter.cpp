/*
 * Turns a message number, its inserts and an optional extra text into a COM error object on the
 * calling thread and a result code. The named entries and the value forms funnel into
 * ReportMessageWithTextV, which formats the description through FormatMessageFromTable and then
 * raises it. Forms that take no method name ask the call context for the running member, so they
 * need a method on its stack. The I/O entries first take the cause off the thread's current error
 * object, because raising the new error replaces that object.
 */
#include "dfw/core/dfwerrorreporter.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <memory>
#include <vector>

#include "dfw/format/dfwcrtformat.h"
#include "platform/com/nothrow.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "platform/win32/debugassert.h"

namespace {

std::string Trim(std::string_view text)
{
    constexpr std::string_view kBlank = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlank);
    return std::string(text.substr(first, last - first + 1));
}

std::string Decimal(LONG value) { return std::to_string(value); }

enum class ValueKind { Integer, Real };

// The caller's format when it holds exactly one conversion for a value of `kind` and nothing that
// would read a further argument ("*" widths, a second conversion) or a wider type ("ll", "L",
// "I64"); otherwise `fallback`. An "l" size is dropped from integer conversions, since the value is
// the 32-bit long of the Windows data model.
std::string CheckedFormat(const char* format, ValueKind kind, const char* fallback)
{
    // With kind Integer, "%5ld" becomes "%5d". "%d of %d" has two conversions and "100%%" has
    // none, so both give the fallback, as does "%*d", whose star is not an allowed conversion
    // letter.
    if (format == nullptr) return fallback;
    std::string checked;
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        checked += *p;
        if (*p != '%') continue;
        ++p;
        if (*p == '%') {
            checked += *p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') checked += *p++;
        while (*p >= '0' && *p <= '9') checked += *p++;
        if (*p == '.') {
            checked += *p++;
            while (*p >= '0' && *p <= '9') checked += *p++;
        }
        // Only one "l" is consumed. In "%lld" the second one reaches the letter check below and
        // gives the fallback; "%lf" keeps its "l", which has no effect on a double.
        if (*p == 'l') {
            if (kind == ValueKind::Real) checked += *p;
            ++p;
        } else if (kind == ValueKind::Integer && *p == 'h') {
            checked += *p++;
        }
        const std::string_view allowed = kind == ValueKind::Integer ? "diuxXo" : "eEfFgGaA";
        // A format that ends inside a conversion, such as "%5", returns here, before the loop's
        // increment could step over the terminator.
        if (*p == '\0' || allowed.find(*p) == std::string_view::npos) return fallback;
        checked += *p;
        ++conversions;
    }
    return conversions == 1 ? checked : fallback;
}

locale_t CLocale()
{
    // Created once, on first use, and kept for the life of the process. It is null if the locale
    // could not be created, which PrintInC allows for.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// uselocale switches the calling thread only, so other threads keep their decimal separator. The
// previous locale is put back before the result is examined, so no return path leaves the thread
// in the C locale. Without a C locale the text is printed in whatever locale is current.
template <class T>
std::string PrintInC(const char* format, T value)
{
    const locale_t c = CLocale();
    const locale_t previous = c != static_cast<locale_t>(nullptr) ? uselocale(c) : static_cast<locale_t>(nullptr);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
    if (n < 0) return {};
    // snprintf returns the length the whole text would have had, not what was stored. For "%600d"
    // n is 600 while the buffer holds 511 characters and the terminator, so the length is capped
    // at 511.
    return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace

std::string FormatInsertValue(LONG value, const char* format)
{
    // The format is the caller's, so it is checked before printf sees it.
    return PrintInC(CheckedFormat(format, ValueKind::Integer, "%d").c_str(), static_cast<int>(value));
}

std::string FormatInsertValue(double value, const char* format)
{
    // The value 1e20 prints as "1e+20" under the fallback format; the exponent gets its third
    // digit only in the step after printing.
    std::string text = PrintInC(CheckedFormat(format, ValueKind::Real, "%.15g").c_str(), value);
    CrtWidenExponent(text);
    return text;
}

CErrorReporter::CErrorReporter(REFCLSID source, ICallContextProvider* provider, const MESSAGE_TABLE& table)
    : m_clsidSource(source), m_pCallContext(provider), m_messageTable(table)
{
}

std::string CErrorReporter::CurrentMember() const
{
    // A null provider is treated like an empty stack. The name is returned as a copy, so it does
    // not depend on the method staying on the stack.
    const CMethodIdentity* identity = m_pCallContext != nullptr ? m_pCallContext->GetCallContext() : nullptr;
    TDC_ASSERT_MSG(identity != nullptr, "No method on the call-context stack.");
    return identity != nullptr ? identity->m_strMemberName : std::string();
}

IID CErrorReporter::CurrentInterface() const
{
    const CMethodIdentity* identity = m_pCallContext != nullptr ? m_pCallContext->GetCallContext() : nullptr;
    TDC_ASSERT_MSG(identity != nullptr, "No method on the call-context stack.");
    return identity != nullptr ? identity->m_iid : GUID_NULL;
}

void CErrorReporter::SetErrorObject(REFIID iid, std::string_view description, DWORD helpContext,
                                    std::string_view helpFile)
{
    CComPtr<ICreateErrorInfo> create;
    // Leaving here keeps whatever error object the thread already had.
    if (FAILED(CreateErrorInfo(&create)) || !create) return;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(m_clsidSource, &progId)) && progId != nullptr) {
        // ProgIDFromCLSID hands over a string allocated by the COM task allocator, so it must be
        // released with CoTaskMemFree. A class without a registered ProgID leaves the source
        // unset, and the rest of the error is still reported.
        const std::unique_ptr<OLECHAR, decltype(&CoTaskMemFree)> owned(progId, &CoTaskMemFree);
        create->SetSource(progId);
    }
    if (helpContext != 0) {
        std::u16string file = OleFromNarrow(helpFile);
        create->SetHelpContext(helpContext);
        create->SetHelpFile(file.data());
    }
    std::u16string wide = OleFromNarrow(description);
    create->SetDescription(wide.data());
    CComPtr<IErrorInfo> info;
    // The object is installed last, once its fields are filled, so the thread does not get a
    // half-built error.
    if (SUCCEEDED(create.QueryInterface(&info)) && info) SetErrorInfo(0, info);
}

HRESULT CErrorReporter::RaiseError(HRESULT hr, std::string_view text)
{
    // Without memory the description is lost; the HRESULT still tells the failure.
    CallNoThrow([&] {
        SetErrorObject(GUID_NULL, text, 0, {});
        return S_OK;
    });
    // S_OK would tell the caller that nothing failed, so it becomes DISP_E_EXCEPTION; any other
    // code is returned as given. FormatMessageFromTable relies on this when it passes S_OK.
    return hr == S_OK ? DISP_E_EXCEPTION : hr;
}

namespace {

// The message's pattern in the table, or null.
const char* FindPattern(const MESSAGE_TABLE& table, LONG number)
{
    for (const MESSAGE_TABLE_ENTRY& entry : table.entries)
        if (static_cast<LONG>(entry.id) == number) return entry.text;
    return nullptr;
}

// An insert that ends a sentence of its own, placed where the pattern puts a period right after
// it, loses its period, so that no message ends in "..".
std::vector<std::string_view> InsertsWithoutDoubledPeriods(const char* pattern, MessageInserts inserts)
{
    // These are views into the caller's inserts, so dropping a period shortens the view and leaves
    // the caller's text alone. With the pattern "Failed: %1." and the insert "Disk full." the view
    // becomes "Disk full" and the message ends in one period.
    std::vector<std::string_view> adjusted(inserts.begin(), inserts.end());
    if (pattern == nullptr) return adjusted;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (p[1] < '1' || p[1] > '9') {
            // Stepping over the second character keeps "%%1" from being read as insert 1. At the
            // end of the pattern there is nothing to step over, and the loop stops at the
            // terminator.
            if (p[1] != '\0') ++p;  // "%%", "%n" and the like
            continue;
        }
        size_t index = static_cast<size_t>(p[1] - '0');
        const char* after = p + 2;
        // An insert number has one or two digits: "%12." gives 1 * 10 + 2 = 12 and leaves `after`
        // on the period.
        if (*after >= '0' && *after <= '9') index = index * 10 + static_cast<size_t>(*after++ - '0');
        // The first digit is 1 to 9, so the index is at least 1 and index - 1 cannot wrap. A
        // pattern may name more inserts than were passed; those are skipped.
        if (*after == '.' && index <= adjusted.size()) {
            std::string_view& insert = adjusted[index - 1];
            if (!insert.empty() && insert.back() == '.') insert.remove_suffix(1);
        }
        // The loop's own increment then lands on the first character after the insert number.
        p = after - 1;
    }
    return adjusted;
}

}  // namespace

HRESULT CErrorReporter::FormatMessageFromTable(LONG number, MessageInserts inserts, std::string& description)
{
    std::string text;
    const std::vector<std::string_view> adjusted =
        InsertsWithoutDoubledPeriods(number > 0 ? FindPattern(m_messageTable, number) : nullptr, inserts);
    // The leading :: selects the platform function; without it the name would find this member.
    // Zero and negative numbers skip the lookup, since the cast would turn a negative one into a
    // large unsigned id.
    const DWORD error = number > 0 ? ::FormatMessageFromTable(m_messageTable, static_cast<DWORD>(number),
                                                              LANG_NEUTRAL_DEFAULT, adjusted, text)
                                   : ERROR_MR_MID_NOT_FOUND;
    if (error == ERROR_SUCCESS) {
        description = Trim(text);
        return S_OK;
    }
    const std::string internal =
        "Internal Error: Unable to retrieve and format error message from message table.\nResource ID = " +
        Decimal(number) + "\nLanguage ID = " + Decimal(LANG_NEUTRAL_DEFAULT) + "\nReason = '" +
        FormatSystemMessage(error) + "'";
    // `description` stays untouched on this path. The internal text becomes the thread's error,
    // and the failing result tells ReportMessageWithTextV to stop.
    return RaiseError(S_OK, internal);
}

HRESULT CErrorReporter::ReportMessageV(LONG number, MessageInserts inserts)
{
    return ReportMessageWithTextV(number, {}, inserts);
}

namespace {

// The I/O messages name their cause in their one insert. Without one (no error object came from
// the I/O library), the extra text is the cause; without either, the message says so, so that it
// never reads "IO error: .".
constexpr std::string_view kNoCauseGiven = "the I/O library gave no description";

bool NamesItsCause(LONG number) { return number == MSG_IO_GENERAL || number == MSG_IO_TIMEOUT; }
// A cause of periods alone would lose them to the period the message puts after it.
bool IsNoCause(std::string_view insert) { return insert.find_first_not_of(". ") == std::string_view::npos; }

}  // namespace

HRESULT CErrorReporter::ReportMessageWithTextV(LONG number, std::string_view text, MessageInserts inserts)
{
    if (NamesItsCause(number) && (inserts.empty() || IsNoCause(inserts[0]))) {
        // The extra text moves into the insert and is passed on as empty, so it does not appear
        // twice. The chosen cause holds more than periods and spaces, so the second call does not
        // come back here. Naming the class bypasses virtual dispatch, which keeps a derived
        // override from running again.
        const std::string_view cause[] = {IsNoCause(text) ? kNoCauseGiven : text};
        return CErrorReporter::ReportMessageWithTextV(number, {}, cause);
    }
    // Reports run inside COM calls: running out of memory here must not become an exception.
    return CallNoThrow([&] {
        std::string description;
        const HRESULT hr = FormatMessageFromTable(number, inserts, description);
        // The formatting failure has already raised its own error, which a second report would
        // overwrite.
        if (FAILED(hr)) return hr;
        // The text is appended after formatting, so a percent sign in it is not taken for an
        // insert.
        if (!text.empty()) description.append("\r\n").append(text);
        return RaiseMessageError(number, description);
    });
}

namespace {

// The description of the thread's current error object, which is taken off the thread.
std::string TakeCurrentErrorDescription()
{
    CComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE, a success code, when the thread has no error object, so the
    // test is against S_OK and not SUCCEEDED.
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    CComBSTR text;
    if (FAILED(info->GetDescription(&text))) return {};
    return NarrowFromBstr(text);
}

}  // namespace

HRESULT CErrorReporter::ReportIoError(std::string_view text)
{
    // An empty description is a valid outcome here: ReportMessageWithTextV then uses `text` as the
    // cause, or its fixed wording when that is blank too.
    const std::string insert = TakeCurrentErrorDescription();
    return ReportMessageWithText(MSG_IO_GENERAL, text, insert);
}

HRESULT CErrorReporter::ReportIoTimeout(std::string_view text)
{
    const std::string insert = TakeCurrentErrorDescription();
    return ReportMessageWithText(MSG_IO_TIMEOUT, text, insert);
}

// The header expands the same entry lists into the declarations, so an entry added to a list gets
// both its declaration and its body. The extra text comes last in each signature but goes ahead of
// the inserts in the call.
#define DFW_DEFINE_ENTRY_0(name, number) \
    HRESULT CErrorReporter::name(std::string_view text) { return ReportMessageWithText(number, text); }
#define DFW_DEFINE_ENTRY_1(name, number)                                               \
    HRESULT CErrorReporter::name(std::string_view insert1, std::string_view text)      \
    {                                                                                  \
        return ReportMessageWithText(number, text, insert1);                           \
    }
#define DFW_DEFINE_ENTRY_2(name, number)                                                                     \
    HRESULT CErrorReporter::name(std::string_view insert1, std::string_view insert2, std::string_view text) \
    {                                                                                                        \
        return ReportMessageWithText(number, text, insert1, insert2);                                        \
    }
DFW_REPORT_ENTRIES_0(DFW_DEFINE_ENTRY_0)
DFW_REPORT_ENTRIES_1(DFW_DEFINE_ENTRY_1)
DFW_REPORT_ENTRIES_2(DFW_DEFINE_ENTRY_2)
#undef DFW_DEFINE_ENTRY_0
#undef DFW_DEFINE_ENTRY_1
#undef DFW_DEFINE_ENTRY_2

HRESULT CErrorReporter::ReportMethodNotSupported(std::string_view text)
{
    // The temporary string from CurrentMember lives until the whole return expression is done, so
    // the view passed on stays valid during the report.
    return ReportMethodNotSupported(CurrentMember(), text);
}

HRESULT CErrorReporter::ReportPropertyNotSupported(std::string_view text)
{
    return ReportPropertyNotSupported(CurrentMember(), text);
}

// Every value form of message 8 ends in the string form: %1 value, %2 method, %3 parameter.
HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter,
                                           const std::string& value, std::string_view text)
{
    return ReportMessageWithText(MSG_INVALID_VALUE, text, value, method, parameter);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter, bool value,
                                           std::string_view text)
{
    return ReportInvalidValue(method, parameter, std::string(value ? "True" : "False"), text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter, LONG value,
                                           const char* format, std::string_view text)
{
    // The number becomes text before the message is built: 12 with the format "%ld" is printed
    // through "%d" and arrives as the insert "12".
    return ReportInvalidValue(method, parameter, FormatInsertValue(value, format), text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter, double value,
                                           const char* format, std::string_view text)
{
    return ReportInvalidValue(method, parameter, FormatInsertValue(value, format), text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value,
                                           std::string_view text)
{
    return ReportInvalidValue(method, parameter, std::string(InsertText(value)), text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter, const OLECHAR* value,
                                           std::string_view text)
{
    // A null string is reported as an empty value, because a string view must not be built from a
    // null pointer.
    return ReportInvalidValue(method, parameter,
                              value != nullptr ? NarrowFromOle(std::u16string_view(value)) : std::string(), text);
}

// The forms without a method add the running member's name and go on to the form for the same
// value type, so both give the same message text.
HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, bool value, std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, LONG value, const char* format,
                                           std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, format, text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, double value, const char* format,
                                           std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, format, text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, const char* value, std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, const OLECHAR* value, std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, text);
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view parameter, const std::string& value,
                                           std::string_view text)
{
    return ReportInvalidValue(CurrentMember(), parameter, value, text);
}

HRESULT CErrorReporter::ReportNullPointer(std::string_view parameter, std::string_view text)
{
    return ReportNullPointer(CurrentMember(), parameter, text);
}

HRESULT CErrorReporter::ReportNullPointer(std::string_view method, std::string_view parameter, std::string_view text)
{
    // Here the method is %1 and the parameter %2.
    return ReportMessageWithText(MSG_NULL_POINTER, text, method, parameter);
}

HRESULT CErrorReporter::ReportValueNotSupported(std::string_view value, std::string_view parameter,
                                                std::string_view text)
{
    return ReportValueNotSupported(value, parameter, CurrentMember(), text);
}

HRESULT CErrorReporter::ReportValueNotSupported(std::string_view value, std::string_view parameter,
                                                std::string_view method, std::string_view text)
{
    // The parameter is %2 and the method %3, the reverse of message 8, so the argument order
    // cannot be copied between the two.
    return ReportMessageWithText(MSG_VALUE_NOT_SUPPORTED, text, value, parameter, method);
}
