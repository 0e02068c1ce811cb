#pragma once
// Preparing one directive of a format (the text of a token other than literal text) before its
// handler formats or scans: numbers taken from the arguments for "*" and "#", the enumeration
// name in braces, the array modifier and count, suppression and input width; the IEEE 488.2
// radix letters; and the input side's argument fetchers. None of these reports through the
// error reporter: they return plain HRESULTs.
//
// The argument cursor is a pointer to the caller's va_list: every fetch advances it, so the
// handlers of one format consume the arguments in token order. Arguments travel in their promoted
// types: int for char, short and BYTE, double for float, pointers as pointers.
#include <cstdarg>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;

// Cuts "{name}" out of the directive; the name is trimmed. Without a "{" before a "}" nothing
// changes. E_INVALIDARG for a null name output.
HRESULT CutEnumName(std::string& directive, std::string* pEnumName);

// Optionally cuts the enumeration name, then replaces each "*" (after the "%") by the next int
// argument, left to right.
HRESULT PreparePrintfDirective(std::string& directive, va_list* pArgs, std::string* pEnumName);

// Suppression ("*" after the "%" and blanks, deleted), "#" counts from int* arguments (outside a
// character set), the input width (-1 when none) and optionally the enumeration name.
HRESULT PrepareScanfDirective(std::string& directive, va_list* pArgs, bool* pbSuppress, LONG* pWidth,
                              int** ppCountPointer, std::string* pEnumName);

// Cuts the array modifier ("," or "(seps)") and the count that follows it (-1 when none) out of
// the directive; the separator letters s, t, r, n become space, tab, CR and LF.
HRESULT ParseArrayCount(std::string& directive, LONG* pCount, std::string* pSeparators);

// True when the character is a digit of the radix (2, 8, 10 or 16).
bool IsRadixDigit(char ch, LONG radix);

// An input character set: "[^c]" gives the excluded character c (pszExcluded holds two chars: the
// character and a zero); any other set gives the directive "%1[...]".
HRESULT ParseCharSetDirective(const char* pszToken, LONG length, char* pszExcluded, std::string* pSetDirective);

namespace CFormattedIo {
// "1", "2", "3" give 10, "B" 2, "H" 16, "Q" 8; any other letter E_UNEXPECTED with radix -1.
HRESULT Decode488Modifier(char modifier, LONG* pRadix);
}  // namespace CFormattedIo

// Input argument fetchers: take the next destination pointer (null: E_INVALIDARG).
HRESULT GetScanStringArg(va_list* pArgs, LONG width, char** ppsz);
HRESULT GetScanBstrArg(va_list* pArgs, LONG width, BSTR** ppbstr);
// Also empties the string and reserves width + 1 characters (100 when the width is below 1).
HRESULT GetScanCStringArg(va_list* pArgs, LONG width, std::string** ppstr);

// Input list arguments: suppression, width, count and count pointer, separators, enumeration name,
// and exactly one destination: a typed array pointer, or with "$S" a SAFEARRAY** (both null when
// the token is suppressed). A plain array without a count is E_UNEXPECTED.
template <class T>
HRESULT GetScanArrayArg(std::string& directive, va_list* pArgs, bool* pbSuppress, LONG* pWidth, LONG* pCount,
                        int** ppCountPointer, T** ppArray, SAFEARRAY*** pppsa, std::string* pSeparators,
                        std::string* pEnumName);

// Reads a decimal number as atoi does (blanks, sign, digits), clamped to the 32-bit range.
LONG DirectiveAtoi(const char* text);
