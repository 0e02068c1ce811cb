#include "dfw/core/dfwtracedbody.h"

#include "dfw/shared/dfwutil.h"
#include "platform/win32/clock.h"

void PauseAfterWrite(CTracedObject& object)
{
    if (object.GetPauseSelector() == 0) Sleep(static_cast<DWORD>(object.GetPostWriteDelay()));
}

CMemberIdentity::CMemberIdentity(REFIID iid, std::string_view interfaceName, std::string_view memberName,
                                 std::string_view argumentList)
    : m_method(iid, interfaceName, memberName)
{
    // "(OutputName, val)": the names between the parentheses, separated by commas.
    std::string_view rest = argumentList;
    if (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) m_parameters.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

const std::string& CMemberIdentity::Parameter(size_t index) const
{
    return index < m_parameters.size() ? m_parameters[index] : g_strEmpty;
}

namespace traced_body {

HRESULT ReportNullOutput(CNode& node, const CMemberIdentity& member, size_t parameter)
{
    return node.ReportError(MSG_NULL_POINTER, member.MemberName(), member.Parameter(parameter));
}

HRESULT ReportNoSessionWhileSimulating(CNode& node) { return node.ReportError(MSG_NOT_INITIALIZED); }

HRESULT ReportModelGate(CNode& node, const CMemberIdentity& member)
{
    return node.ReportError(MSG_MODEL_NOT_SUPPORTED, member.MemberName());
}

HRESULT CheckRange(CNode& node, const CMemberIdentity& member, const MemberRow& row, size_t parameter, double value,
                   bool integral)
{
    if (!row.range.always && !node.GetRangeCheck()) return S_OK;
    const bool belowLow = !IsNearlyEqual(value, row.range.low) && value < row.range.low;
    const bool aboveHigh = !IsNearlyEqual(value, row.range.high) && value > row.range.high;
    if (!belowLow && !aboveHigh) return S_OK;
    if (integral) return node.ReportInvalidValue(member.MemberName(), member.Parameter(parameter), static_cast<LONG>(value));
    return node.ReportInvalidValue(member.MemberName(), member.Parameter(parameter), value);
}

size_t ChannelArgumentCount(const MemberRow& row)
{
    switch (row.scope) {
    case CommandScope::Channel:
        return 1;
    case CommandScope::ChannelTwice:
        return 2;
    default:
        return 0;
    }
}

// The quote that surrounds the conversion taking the argument at `position`, or 0: a quote written
// in the template just before it, or the quoting mark of the conversion itself ("%$BQs" puts the
// text between double quotes, "%$Bqs" between single ones). "%%" takes no argument; every other
// '%' starts one conversion.
static char QuoteAroundConversion(const char* command, size_t position)
{
    std::string_view text = command != nullptr ? command : "";
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (seen++ != position) continue;
        if (i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'')) return text[i - 1];
        // The conversion's flags, width, precision and modifiers run up to its conversion letter.
        constexpr std::string_view kModifiers = "0123456789.-+ #*$BCShlLIzZ";
        for (size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == 'Q') return '"';
            if (text[j] == 'q') return '\'';
            if (kModifiers.find(text[j]) == std::string_view::npos) break;
        }
        return 0;
    }
    return 0;
}

HRESULT CheckCommandText(CNode& node, const CMemberIdentity& member, const MemberRow& row, size_t parameter,
                         size_t formatPosition, BSTR text)
{
    const std::string narrow = NarrowFromBstr(text);
    const char quote = QuoteAroundConversion(row.command, formatPosition);
    // CR, LF and NUL end or split the message on the wire; a quote ends a quoted text early and a
    // semicolon starts another command, each leaving the rest to be read as a command of its own.
    const bool splits = narrow.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    const bool injects = narrow.find(quote != 0 ? quote : ';') != std::string::npos;
    if (!splits && !injects) return S_OK;
    // A NUL would end the description early: it is shown as "\0".
    std::string shown;
    for (char c : narrow) c == '\0' ? shown += "\\0" : shown += c;
    return node.ReportError(MSG_INVALID_VALUE, shown, member.MemberName(), member.Parameter(parameter));
}

IEnumFormatter* EnumFormatterOf(CNode& node)
{
    CDriver* driver = node.GetRootDriver();
    return driver != nullptr ? static_cast<IEnumFormatter*>(driver) : nullptr;
}

}  // namespace traced_body
