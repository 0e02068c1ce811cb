#pragma once
// The element types of the input engine's lists and blocks, with their SAFEARRAY types.
#include "dfw/format/dfwswapbytes.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

template <class T> struct ScanElementTraits;
template <> struct ScanElementTraits<BYTE> { static constexpr VARTYPE vt = VT_UI1; };
template <> struct ScanElementTraits<SHORT> { static constexpr VARTYPE vt = VT_I2; };
template <> struct ScanElementTraits<LONG> { static constexpr VARTYPE vt = VT_I4; };
template <> struct ScanElementTraits<float> { static constexpr VARTYPE vt = VT_R4; };
template <> struct ScanElementTraits<double> { static constexpr VARTYPE vt = VT_R8; };
template <> struct ScanElementTraits<__int64> { static constexpr VARTYPE vt = VT_I8; };
