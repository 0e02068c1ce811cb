// The SAFEARRAY forms of the byte buffer.
#include <algorithm>

#include "dfw/format/dfwinstrbuffer.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "dfw/shared/dfwutil.h"

// Moves bytes between one-dimensional SAFEARRAYs and the buffer by locking the array's data and
// handing the raw pointer to the byte forms of Read and Write. Reading creates the array and gives
// it to the caller only once every step has succeeded; writing borrows the caller's array and
// unlocks it whether or not the bytes went through.
HRESULT CInstrBuffer::Read(SAFEARRAY** ppsaBuf, LONG cElements, bool bFlush)
{
    if (ppsaBuf == nullptr) return m_pReporter->ReportNullPointer("ppsaBuf", "");
    *ppsaBuf = nullptr;
    if (cElements < 0) return E_INVALIDARG;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(cElements));
    if (psa == nullptr) return m_pReporter->ReportOutOfMemory("Could not allocate SAFEARRAY memory for Read.");
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, &data);
    if (FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    char none = 0;
    LONG cbRead = 0;
    hr = Read(data ? static_cast<char*>(data) : &none, cElements, &cbRead, bFlush);
    const HRESULT hrUnaccess = SafeArrayUnaccessData(psa);
    // A more-data status is not passed on: the array holds what was read.
    if (SUCCEEDED(hr)) hr = hrUnaccess;
    // SafeArrayRedim refuses a locked array, so this waits for the unaccess. Asking for 100 bytes
    // and receiving 12 leaves indexes 0 to 11.
    if (SUCCEEDED(hr) && cbRead < cElements) {
        SAFEARRAYBOUND bound{static_cast<ULONG>(cbRead), 0};
        hr = SafeArrayRedim(psa, &bound);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    *ppsaBuf = psa;
    return hr;
}

HRESULT CInstrBuffer::Write(SAFEARRAY* psa, LONG cbCount, LONG* pcbActual, bool bFlush)
{
    HRESULT hr = CheckSafeArray(psa, VT_UI1, m_pReporter);
    if (FAILED(hr)) return hr;
    if (cbCount < 0) return E_INVALIDARG;
    void* data = nullptr;
    LONG cbAvailable = 0;
    hr = LockSafeArrayBytes(psa, &data, &cbAvailable);
    if (FAILED(hr)) return hr;
    // The count is the caller's word; it is still kept inside the array.
    const LONG cb = std::min(cbCount, cbAvailable);
    static const BYTE none = 0;
    // The byte form rejects a null pointer before it looks at the count, so an empty array passes
    // a dummy address and bFlush still takes effect.
    hr = Write(cb > 0 ? static_cast<const BYTE*>(data) : &none, cb, pcbActual, bFlush);
    const HRESULT hrUnlock = UnlockSafeArrayData(psa);
    return FAILED(hr) ? hr : hrUnlock;
}
