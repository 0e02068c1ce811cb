#pragma once
// The driver's enumeration-placeholder hook: the engines hand it a placeholder's type name, and it
// converts through the command converter of the method on top of the driver's call-context stack,
// with the command set of the driver's instrument model. The driver owns one and hands it to the
// engines (FormatCommand and its I/O session).
#include "dfw/shared/dfwenumformatter.h"

class CNode;

class CDriverEnumFormatter final : public IEnumFormatter {
public:
    // The driver node supplies the running method, the instrument model and the error reporter,
    // each read at the time of a conversion.
    explicit CDriverEnumFormatter(CNode& driver) : m_driver(driver) {}
    CDriverEnumFormatter(const CDriverEnumFormatter&) = delete;
    CDriverEnumFormatter& operator=(const CDriverEnumFormatter&) = delete;

    // Unrecognised type name, or a method its converters do not know: message 2. A value without a
    // word in the model's set: message 8 naming the running member and "nVal".
    HRESULT EnumToString(const char* pszEnumName, LONG value, std::string* pstrWord) override;
    // Unrecognised type name: message 2. Text that matches no word (after trimming): message 23
    // with the text as received and the type name.
    HRESULT EnumFromString(const char* pszEnumName, const char* pszText, LONG* pValue) override;
    // 0 when there is no converter. Reports nothing.
    LONG GetMaxCommandLength(const char* pszEnumName) override;

private:
    CNode& m_driver;
};
