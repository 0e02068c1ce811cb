#pragma once
// The SAFEARRAY operations that the formatted I/O engine and the buffers use, in one place.
#include "platform/com/safearray.h"

enum class SafeArrayFault { None, Null, NotOneDimensional, NotZeroBased, WrongType };
SafeArrayFault ClassifySafeArray(SAFEARRAY* psa, VARTYPE vt);

// One-dimensional, zero-based and of the element type (VT_NULL accepts any type): S_OK;
// E_POINTER for a null array; E_INVALIDARG otherwise. Nothing is reported.
HRESULT CheckOutputSafeArray(SAFEARRAY* psa, VARTYPE vt);
// The reported form of this check is CheckSafeArray (dfw/shared/dfwutil.h).
// Locks the data and reads the upper bound of the first dimension (elements = bound + 1); when
// reading the bound fails the data is unlocked again.
HRESULT LockSafeArrayData(SAFEARRAY* psa, void** ppData, LONG* pcElements);
HRESULT UnlockSafeArrayData(SAFEARRAY* psa);
// Locks the data and tells how many bytes the whole array holds.
HRESULT LockSafeArrayBytes(SAFEARRAY* psa, void** ppData, LONG* pcbBytes);
