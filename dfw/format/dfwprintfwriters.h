#pragma once
// The typed writers behind the output handlers: one number (plain C conversion or an IEEE 488.2
// form: NR1, NR2, NR3, "#H", "#Q", "#B"), arrays of numbers, strings and enumeration words joined
// by a separator, definite and indefinite binary blocks, and raw binary data. Each family has one
// member per element type: BYTE, SHORT, LONG, float, double (also the 8-byte "long double"
// elements of "L"), __int64, and for strings char*, BSTR and std::string.
#include <cstdarg>
#include <string>

#include "dfw/shared/dfwenumformatter.h"
#include "dfw/shared/dfwiobuffer.h"

template <class T>
HRESULT WriteNumberArg(IIoBuffer* pBuffer, const std::string& directive, T value);
template <class T>
HRESULT Format488Number(const std::string& directive, size_t atPos, T value, std::string& text);
template <class T>
HRESULT FormatAsInteger(const std::string& directive, T value, std::string& text);
template <class T>
HRESULT ToBinaryDigits(T value, std::string& text);
template <class T>
HRESULT FormatBinaryDigits(const std::string& directive, T value, std::string& text);

template <class T>
HRESULT WriteNumberArrayArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs);
template <class T>
HRESULT WriteStringArrayArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs);
template <class T>
HRESULT WriteEnumArrayArg(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& directive,
                          va_list* pArgs, const std::string& enumName);
template <class T>
HRESULT WriteBinaryBlockArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs, bool bDefinite);
template <class T>
HRESULT WriteRawDataArg(IIoBuffer* pBuffer, const std::string& directive, va_list* pArgs);
