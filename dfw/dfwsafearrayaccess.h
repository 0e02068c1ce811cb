#pragma once
// The SAFEARRAY operations that the formatted I/O engine and the buffers use, in one place.
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;

// One-dimensional, zero-based and of the element type (1, VT_NULL, accepts any type): S_OK;
// E_POINTER for a null array; E_INVALIDARG otherwise. Nothing is reported.
HRESULT CheckOutputSafeArray(SAFEARRAY* psa, VARTYPE vt);
// Locks the data and reads the upper bound (number of elements = bound + 1); when reading the bound
// fails the data is unlocked again.
HRESULT LockSafeArrayData(SAFEARRAY* psa, void** ppData, LONG* pcElements);
HRESULT UnlockSafeArrayData(SAFEARRAY* psa);
// A one-dimensional zero-based VT_UI1 array of cElements bytes; E_OUTOFMEMORY when it cannot be had.
HRESULT CreateByteSafeArray(LONG cElements, SAFEARRAY** ppsa);
// Shrinks a one-dimensional byte array to cElements.
HRESULT ShrinkByteSafeArray(SAFEARRAY* psa, LONG cElements);
HRESULT DestroySafeArray(SAFEARRAY* psa);
