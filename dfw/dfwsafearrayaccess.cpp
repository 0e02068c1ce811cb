/*
 * Answers every SAFEARRAY operation with a failure code and leaves the out parameters unwritten; a
 * null array given to the check yields E_POINTER, everything else E_NOTIMPL.
 */
#include "dfw/dfwsafearrayaccess.h"

// Stand-ins until the platform's SAFEARRAY functions are available.
HRESULT CheckOutputSafeArray(SAFEARRAY* psa, VARTYPE)
{
    return psa == nullptr ? E_POINTER : E_NOTIMPL;
}
HRESULT LockSafeArrayData(SAFEARRAY*, void**, LONG*) { return E_NOTIMPL; }
HRESULT UnlockSafeArrayData(SAFEARRAY*) { return E_NOTIMPL; }
HRESULT CreateByteSafeArray(LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT ShrinkByteSafeArray(SAFEARRAY*, LONG) { return E_NOTIMPL; }
HRESULT DestroySafeArray(SAFEARRAY*) { return E_NOTIMPL; }
