/*
 * Turns enumeration values into instrument words and back. Each call looks up a converter by type
 * name and running method, and both conversions then let it choose the command set by instrument
 * model. Nothing is cached here, so results follow the driver's state at call time.
 */
#include "dfw/core/dfwdriverenumformatter.h"

#include "dfw/core/dfwenumcommand.h"
#include "dfw/core/dfwenumtypes.h"
#include "dfw/core/dfwnode.h"
#include "platform/win32/debugassert.h"

namespace {

// A string_view must not be built from a null pointer, so null becomes an empty view.
std::string_view Text(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace

HRESULT CDriverEnumFormatter::EnumToString(const char* pszEnumName, LONG value, std::string* pstrWord)
{
    if (pstrWord == nullptr) return E_POINTER;
    const CMethodIdentity* method = m_driver.GetRunningMethod();
    const IEnumCommandConverter* converter = GetEnumCommandConverterForType(Text(pszEnumName), MethodIdOf(method));
    if (converter == nullptr) return m_driver.ReportUnrecognizedEnumName(Text(pszEnumName));
    // On failure the caller's word stays unchanged; with no running method, the report carries an
    // empty member name.
    if (!converter->GetCommand(m_driver.GetInstrumentModel(), value, *pstrWord))
        return m_driver.ReportInvalidValue(method != nullptr ? std::string_view(method->m_strMemberName) : "", "nVal",
                                           value);
    return S_OK;
}

HRESULT CDriverEnumFormatter::EnumFromString(const char* pszEnumName, const char* pszText, LONG* pValue)
{
    if (pValue == nullptr) return E_POINTER;
    const IEnumCommandConverter* converter =
        GetEnumCommandConverterForType(Text(pszEnumName), MethodIdOf(m_driver.GetRunningMethod()));
    if (converter == nullptr) return m_driver.ReportUnrecognizedEnumName(Text(pszEnumName));
    // Matching is case-sensitive after trimming: " POS\n" finds "POS", but "pos" does not. A miss
    // leaves *pValue unchanged.
    if (!converter->GetValue(m_driver.GetInstrumentModel(), Text(pszText), *pValue)) {
        std::string text = "Unexpected value '";
        text.append(Text(pszText)).append("' for enum '").append(Text(pszEnumName)).append("'.");
        return m_driver.ReportErrorWithText(MSG_UNEXPECTED_RESPONSE, text);
    }
    return S_OK;
}

LONG CDriverEnumFormatter::GetMaxCommandLength(const char* pszEnumName)
{
    const IEnumCommandConverter* converter =
        GetEnumCommandConverterForType(Text(pszEnumName), MethodIdOf(m_driver.GetRunningMethod()));
    if (converter == nullptr) return 0;
    // Spans every model's set and the read-only alternatives: "POS" and "POSITIVE" give 8.
    const LONG length = converter->GetMaxCommandLength();
    return length < 0 ? 0 : length;
}
