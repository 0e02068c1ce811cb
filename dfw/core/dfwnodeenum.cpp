// The node's enumeration operations: conversions by the running method's converters.
#include "dfw/core/dfwenumcommand.h"
#include "dfw/core/dfwnode.h"
#include "platform/win32/debugassert.h"

// Converts between enumeration values and the command words of an instrument, with a converter
// chosen by type name and by the method on top of the node's call-context stack.
// CommandToEnumValueV and EnumValueToCommandV are the two directions; both look the converter up
// on each call, so their result depends on which method is running. The two Report functions build
// the error text for an unknown type name or reply and return what ReportErrorWithText returns.
const CMethodIdentity* CNode::GetRunningMethod()
{
    const CCallContextStack* stack = GetCallContextStack();
    // A missing stack and an empty one both count as no running method; Top is asked only when
    // there is an entry.
    return stack != nullptr && !stack->IsEmpty() ? stack->Top() : nullptr;
}

namespace {

// The running method's converter for the type; a row that names a type without one is a fault.
const IEnumCommandConverter* ConverterOfRunningMethod(std::string_view typeName, const CMethodIdentity* method)
{
    const IEnumCommandConverter* converter = GetEnumCommandConverterForType(typeName, MethodIdOf(method));
    TDC_ASSERT_MSG(converter != nullptr, "pConverter != 0");
    return converter;
}

}  // namespace

bool CNode::CommandToEnumValueV(std::string_view typeName, std::string_view text, LONG& value)
{
    const IEnumCommandConverter* converter = ConverterOfRunningMethod(typeName, GetRunningMethod());
    // A missing converter gives false, just as a failed conversion does, so the return value alone
    // does not tell them apart.
    return converter != nullptr && converter->GetValue(GetInstrumentModel(), text, value);
}

bool CNode::EnumValueToCommandV(std::string_view typeName, LONG value, std::string& word)
{
    const IEnumCommandConverter* converter = ConverterOfRunningMethod(typeName, GetRunningMethod());
    return converter != nullptr && converter->GetCommand(GetInstrumentModel(), value, word);
}

HRESULT CNode::ReportUnrecognizedEnumName(std::string_view typeName)
{
    TDC_ASSERT_MSG(false, "pConverter != 0");
    std::string text = "Unrecognized enum name '";
    text.append(typeName).append("'.");
    return ReportErrorWithText(MSG_CANNOT_RECOVER, text);
}

HRESULT CNode::ReportUnrecognizedEnumReply(std::string_view reply)
{
    const CMethodIdentity* method = GetRunningMethod();
    std::string text = "Method ";
    // Without a running method the id is empty and the text reads "Method  received unrecognized
    // string 'X'." for a reply X.
    text.append(method != nullptr ? std::string_view(method->GetMethodId()) : std::string_view())
        .append(" received unrecognized string '")
        .append(reply)
        .append("'.");
    return ReportErrorWithText(MSG_UNEXPECTED_RESPONSE, text);
}
