#pragma once
// Input fields that fill more than one value: lists of numbers, of strings and of enumeration
// words, IEEE 488.2 binary blocks and raw binary data. One instance per element type.
#include <cstdarg>
#include <cstdint>

#include "dfw/shared/dfwiobuffer.h"
#include "dfw/shared/dfwenumformatter.h"
#include "dfw/format/dfwformattedio.h"

// Destroys the array in *ppsa (when there is one) and stores psa there; when that array cannot be
// destroyed, psa is destroyed instead and the failure returned.
HRESULT ReplaceSafeArray(SAFEARRAY** ppsa, SAFEARRAY* psa);

// Element types of lists and blocks: BYTE, SHORT, LONG, float, double, __int64.
template <class T> HRESULT ScanNumberList(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs);
template <class T> HRESULT ReadBinaryBlockArg(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs);
template <class T> HRESULT ReadRawBinaryArg(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs);

// Element kinds of string lists.
enum class ScanListElement { EnumShort, EnumLong, Chars, Bstr, CStr };
HRESULT ScanStringList(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, std::string& directive, va_list* pArgs,
                       uint32_t baseFlags, ScanListElement element);
