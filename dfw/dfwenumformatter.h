#pragma once
// IEnumFormatter: how the formatted I/O engines convert enumeration placeholders such as
// "%{VARIANT_BOOL}s" between values and instrument words. The driver object implements it; the
// engines never own it. The name is the placeholder's, blanks trimmed; "VARIANT_BOOL" values are
// VARIANT_BOOLs sign-extended to 32 bits. Failures are reported by the formatter.
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

class IEnumFormatter {
public:
    virtual HRESULT EnumToString(const std::string& enumName, LONG value, std::string& word) = 0;
    virtual HRESULT EnumFromString(const std::string& enumName, const std::string& text, LONG* pValue) = 0;
    // The length of the longest instrument word of the enumeration; 0 when the name is unknown.
    virtual LONG GetMaxCommandLength(const std::string& enumName) = 0;

protected:
    ~IEnumFormatter() = default;
};
