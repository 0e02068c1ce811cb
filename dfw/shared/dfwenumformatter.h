#pragma once
// IEnumFormatter: what the formatted I/O engines need of enumeration conversion. The driver
// object implements it; the engines never own it and accept a null pointer as long as the format
// holds no enumeration placeholder.
//
// The converter is chosen by the enumeration name (trimmed, such as "VARIANT_BOOL" or
// "TavrolenDCPolarityEnum"), its command table by the running method, the command set by the
// instrument's model. Failures are reported through the driver's error reporter and their
// HRESULT returned; the engines pass them on unchanged.
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

class IEnumFormatter {
public:
    // The instrument word of a value. For "VARIANT_BOOL" the value is the VARIANT_BOOL
    // sign-extended (true is -1).
    virtual HRESULT EnumToString(const char* pszEnumName, LONG value, std::string* pstrWord) = 0;
    // The value of a word read from the instrument.
    virtual HRESULT EnumFromString(const char* pszEnumName, const char* pszText, LONG* pValue) = 0;
    // The length of the longest instrument word of the enumeration; 0 when unknown.
    virtual LONG GetMaxCommandLength(const char* pszEnumName) = 0;

protected:
    ~IEnumFormatter() = default;
};
