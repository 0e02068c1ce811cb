#pragma once
// Byte-order reversal of block and raw data elements: nothing for one-byte elements, the bytes of
// the value (its bit pattern for reals) reversed for the others.
#include <algorithm>
#include <cstring>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

template <class T>
HRESULT SwapBytes(T* pValue)
{
    if constexpr (sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, pValue, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(pValue, bytes, sizeof(T));
    } else {
        (void)pValue;
    }
    return S_OK;
}

template <class T>
HRESULT SwapBytes(T* pValues, LONG count)
{
    for (LONG i = 0; i < count; ++i) SwapBytes(pValues + i);
    return S_OK;
}
