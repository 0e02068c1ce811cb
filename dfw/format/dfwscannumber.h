#pragma once
// Reading numeric fields of an instrument response: the scanners for the six element types of
// the formatted I/O engine, the conversions from field text to each type with their limits, and
// the storing of a scanned value through the caller's argument list.
//
// Every scanner reads the response one byte at a time and never past its end: the next byte is
// read only while the previous read said that the response goes on.
#include <cstdarg>
#include <string>

#include "dfw/format/dfwformattedinput.h"
#include "dfw/format/dfwinstrbuffer.h"
#include "dfw/shared/dfwiobuffer.h"
#include "platform/com/types.h"

// White space as the C locale's isspace has it; bytes above 0x7F are neither white space nor digits.
constexpr bool IsScanSpace(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
constexpr bool IsDecimalDigit(char ch) { return ch >= '0' && ch <= '9'; }

// One byte of the current response. A read of an empty response succeeds without delivering a
// byte: *pGot is then false and *pch holds nothing to look at.
inline HRESULT ReadScanByte(IIoBuffer* pBuffer, char* pch, bool* pGot)
{
    LONG got = 0;
    HRESULT hr = pBuffer->Read(pch, 1, &got, false);
    *pGot = SUCCEEDED(hr) && got == 1;
    return hr;
}
// The same on the session's own buffer, whose one-byte reads are inline: long lists of numbers
// are read at a rate near that of the C runtime's conversions.
inline HRESULT ReadScanByte(CInstrBuffer* pBuffer, char* pch, bool* pGot)
{
    LONG got = 0;
    HRESULT hr = pBuffer->ReadScanChar(pch, &got);
    *pGot = SUCCEEDED(hr) && got == 1;
    return hr;
}
inline HRESULT UngetScanByte(IIoBuffer* pBuffer) { return pBuffer->UngetChar(); }
inline HRESULT UngetScanByte(CInstrBuffer* pBuffer) { return pBuffer->CInstrBuffer::UngetChar(); }

// The element types: BYTE, short, long (LONG), float, double, __int64.
template <class T> HRESULT ScanIntegerChars(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue);
template <class T> HRESULT ScanNumberChars(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue);
template <class T>
HRESULT Scan488Number(IIoBuffer* pBuffer, std::string& directive, char modifier, LONG width, T* pValue);
// "#" followed by the IEEE 488.2 radix letter ("B", "H" or "Q"), after optional white space.
HRESULT ScanRadixPrefix(IIoBuffer* pBuffer, char letter);
// One element of a number list: the integer scanner for the integer types, the real one otherwise.
template <class T> HRESULT ScanElement(IIoBuffer* pBuffer, std::string& directive, LONG width, T* pValue);
template <class T> HRESULT ScanElement(CInstrBuffer* pBuffer, std::string& directive, LONG width, T* pValue);

// Converts C text (characters after the number are ignored) in the radix; E_UNEXPECTED when
// nothing converts or the value lies outside the type's limits, E_POINTER for a null output.
template <class T> HRESULT TextToNumber(const char* text, T* pValue, int radix);

// Stores the value through the next pointer of the argument list (the cursor advances even when
// that pointer is null, which gives E_INVALIDARG).
template <class T> HRESULT StoreArg(T value, va_list* pArgs);
