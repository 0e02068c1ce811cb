// Element access by index vector: SafeArrayPtrOfIndex, SafeArrayGetElement, SafeArrayPutElement.
#include "platform/com/safearray.h"
#include "platform/com/safearrayelements.h"

namespace {

// rgIndices[0] belongs to the first dimension given at creation, which is the descriptor's last
// bound and the one that varies fastest in memory.
HRESULT ElementAt(SAFEARRAY* psa, const LONG* rgIndices, void** element)
{
    if (!psa || !rgIndices || psa->cDims == 0) return E_INVALIDARG;
    if (!psa->pvData) return E_UNEXPECTED;
    size_t offset = 0;
    size_t stride = 1;
    for (UINT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - k];
        int64_t relative = int64_t{rgIndices[k]} - bound.lLbound;
        if (relative < 0 || relative >= int64_t{bound.cElements}) return DISP_E_BADINDEX;
        offset += static_cast<size_t>(relative) * stride;
        stride *= bound.cElements;
    }
    *element = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

// Runs op on the element at rgIndices with the array locked, so that it cannot be destroyed or
// resized meanwhile.
template <class Op>
HRESULT WithElement(SAFEARRAY* psa, const LONG* rgIndices, Op op)
{
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    void* element = nullptr;
    hr = ElementAt(psa, rgIndices, &element);
    if (SUCCEEDED(hr)) hr = op(element);
    SafeArrayUnlock(psa);
    return hr;
}

}  // namespace

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (!ppvData) return E_INVALIDARG;
    return ElementAt(psa, rgIndices, ppvData);
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!pv) return E_INVALIDARG;
    return WithElement(psa, rgIndices, [&](void* element) {
        return GetElementValue(ElementKindOf(*psa), element, pv, psa->cbElements);
    });
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    return WithElement(psa, rgIndices, [&](void* element) {
        return PutElementValue(ElementKindOf(*psa), element, pv, psa->cbElements);
    });
}
