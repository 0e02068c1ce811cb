#include "platform/com/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/safearrayelements.h"

namespace {

// Room before the descriptor for its element type, as SafeArrayGetVartype reads it.
constexpr size_t kPrefix = 16;
constexpr USHORT kForeignStorage = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

VARTYPE& StoredVartype(SAFEARRAY* psa)
{
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<unsigned char*>(psa) - sizeof(DWORD));
}

SAFEARRAY* AllocDescriptor(UINT cDims)
{
    size_t size = kPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    // Taken from the thread's cache of freed small blocks and cleared by hand. calloc takes nothing
    // from that cache, so each descriptor would split a free block of the heap, perhaps the one a
    // large array left behind, which the next array of that size then no longer fits. Not malloc:
    // an optimising compiler turns malloc followed by a clearing memset back into calloc.
    auto* block = static_cast<unsigned char*>(::operator new(size, std::nothrow));
    if (!block) return nullptr;
    std::memset(block, 0, size);
    return reinterpret_cast<SAFEARRAY*>(block + kPrefix);
}

void FreeDescriptor(SAFEARRAY* psa)
{
    if (psa) ::operator delete(reinterpret_cast<unsigned char*>(psa) - kPrefix);
}

bool BoundFitsLong(const SAFEARRAYBOUND& bound)
{
    int64_t upper = int64_t{bound.lLbound} + bound.cElements - 1;
    return upper >= std::numeric_limits<LONG>::min() && upper <= std::numeric_limits<LONG>::max();
}

// Element count of the dimensions from `first` on (descriptor order); false when the bytes would not fit in a ULONG.
bool CountElements(const SAFEARRAYBOUND* bounds, UINT first, UINT cDims, ULONG elemSize, size_t* count)
{
    uint64_t n = 1;
    constexpr uint64_t kMaxBytes = std::numeric_limits<ULONG>::max();
    for (UINT i = first; i < cDims; ++i) {
        n *= bounds[i].cElements;  // n stays below 2^32, so this cannot wrap
        if (n > kMaxBytes / (elemSize ? elemSize : 1)) return false;
    }
    *count = static_cast<size_t>(n);
    return true;
}

size_t ElementCount(const SAFEARRAY* psa)
{
    size_t count = 0;
    CountElements(psa->rgsabound, 0, psa->cDims, psa->cbElements, &count);
    return count;
}

void* AllocData(size_t bytes)
{
    // Never a null data pointer, even for an empty array: callers take null for failure.
    return std::calloc(1, bytes ? bytes : 1);
}

bool IsLocked(SAFEARRAY* psa) { return std::atomic_ref<ULONG>(psa->cLocks).load() != 0; }

const SAFEARRAYBOUND* Bound(SAFEARRAY* psa, UINT nDim)
{
    if (!psa || nDim == 0 || nDim > psa->cDims) return nullptr;
    return &psa->rgsabound[psa->cDims - nDim];
}

// Moves the lock count one up or down; E_UNEXPECTED where it would wrap (unlocking an unlocked array).
HRESULT StepLockCount(SAFEARRAY* psa, int step)
{
    if (!psa) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    const ULONG stop = step > 0 ? std::numeric_limits<ULONG>::max() : 0;
    ULONG n = locks.load();
    do {
        if (n == stop) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n + step));
    return S_OK;
}

// The array of `data` (freed here when no descriptor can be had).
SAFEARRAY* NewArray(VARTYPE vt, const ElementType& type, UINT cDims, const SAFEARRAYBOUND* rgsabound, void* data)
{
    SAFEARRAY* psa = data ? AllocDescriptor(cDims) : nullptr;
    if (!psa) {
        std::free(data);
        return nullptr;
    }
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FADF_HAVEVARTYPE | type.feature;
    psa->cbElements = type.size;
    for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
    StoredVartype(psa) = vt;
    psa->pvData = data;
    return psa;
}

}  // namespace

SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound, void* /*pvExtra*/)
{
    const ElementType* type = FindElementType(vt);
    if (!type || cDims == 0 || cDims > std::numeric_limits<USHORT>::max() || !rgsabound) return nullptr;
    for (UINT i = 0; i < cDims; ++i)
        if (!BoundFitsLong(rgsabound[i])) return nullptr;
    size_t count = 0;
    if (!CountElements(rgsabound, 0, cDims, type->size, &count)) return nullptr;
    return NewArray(vt, *type, cDims, rgsabound, AllocData(count * type->size));
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    return SafeArrayCreateEx(vt, cDims, rgsabound, nullptr);
}

SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, void* pvExtra)
{
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreateEx(vt, 1, &bound, pvExtra);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    return SafeArrayCreateVectorEx(vt, lLbound, cElements, nullptr);
}

SAFEARRAY* SafeArrayCreateByteVectorToFill(ULONG cElements)
{
    const SAFEARRAYBOUND bound{cElements, 0};
    if (!BoundFitsLong(bound)) return nullptr;
    // The block before the descriptor: where the C library has no small block free, a small request
    // splits the smallest free block that holds it, which may be the one a freed array of this size
    // left, and the array would then not fit there again and take new memory.
    void* data = std::malloc(cElements ? cElements : 1);
    return NewArray(VT_UI1, *FindElementType(VT_UI1), 1, &bound, data);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    if (IsLocked(psa)) return DISP_E_ARRAYISLOCKED;
    if (!psa->pvData) return S_OK;
    ReleaseElements(ElementKindOf(*psa), psa->pvData, ElementCount(psa), psa->cbElements);
    if (!(psa->fFeatures & kForeignStorage)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa) return S_OK;
    HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr)) return hr;
    if (!(psa->fFeatures & kForeignStorage)) FreeDescriptor(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt) return E_INVALIDARG;
    if (psa->fFeatures & FADF_HAVEVARTYPE) *pvt = StoredVartype(psa);
    else if (psa->fFeatures & FADF_BSTR) *pvt = VT_BSTR;
    else if (psa->fFeatures & FADF_VARIANT) *pvt = VT_VARIANT;
    else if (psa->fFeatures & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_DISPATCH) *pvt = VT_DISPATCH;
    else return E_INVALIDARG;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = Bound(psa, nDim);
    if (!bound) return DISP_E_BADINDEX;
    *plLbound = bound->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = Bound(psa, nDim);
    if (!bound) return DISP_E_BADINDEX;
    *plUbound = static_cast<LONG>(int64_t{bound->lLbound} + bound->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) { return StepLockCount(psa, +1); }

HRESULT SafeArrayUnlock(SAFEARRAY* psa) { return StepLockCount(psa, -1); }

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

namespace {

// With `keepSmallCut` an array cut by at most an eighth keeps its block whole: giving back so
// little would only make the next array of about its size need a new block.
HRESULT Redim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew, bool clearGained, bool keepSmallCut = false)
{
    if (!psa || !psaboundNew || psa->cDims == 0) return E_INVALIDARG;
    if (IsLocked(psa)) return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & (FADF_FIXEDSIZE | kForeignStorage)) return E_INVALIDARG;
    if (!BoundFitsLong(*psaboundNew)) return E_INVALIDARG;
    // The last dimension varies slowest, so every other dimension together is one contiguous slice.
    size_t slice = 0;
    if (!CountElements(psa->rgsabound, 1, psa->cDims, psa->cbElements, &slice)) return E_UNEXPECTED;
    uint64_t newBytes64 = uint64_t{slice} * psaboundNew->cElements * psa->cbElements;
    if (newBytes64 > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
    size_t oldCount = slice * psa->rgsabound[0].cElements;
    size_t newCount = slice * psaboundNew->cElements;
    if (newCount != oldCount && !psa->pvData) {
        // The data was destroyed: nothing to keep or release.
        void* data = clearGained ? AllocData(static_cast<size_t>(newBytes64))
                                 : std::malloc(newBytes64 ? static_cast<size_t>(newBytes64) : 1);
        if (!data) return E_OUTOFMEMORY;
        psa->pvData = data;
    } else if (keepSmallCut && newCount < oldCount && oldCount - newCount <= oldCount / 8) {
        ReleaseElements(ElementKindOf(*psa), static_cast<unsigned char*>(psa->pvData) + newCount * psa->cbElements,
                        oldCount - newCount, psa->cbElements);
    } else if (newCount != oldCount) {
        // The block is resized where it stands when it can be, so that growing an array step by step
        // does not copy it each time. Elements cut off are released while they are still there;
        // a block that cannot shrink is kept whole.
        auto* old = static_cast<unsigned char*>(psa->pvData);
        if (newCount < oldCount)
            ReleaseElements(ElementKindOf(*psa), old + newCount * psa->cbElements, oldCount - newCount,
                            psa->cbElements);
        auto* data = static_cast<unsigned char*>(std::realloc(old, newBytes64 ? static_cast<size_t>(newBytes64) : 1));
        if (!data && newCount > oldCount) return E_OUTOFMEMORY;
        if (data && newCount > oldCount && clearGained)
            std::memset(data + oldCount * psa->cbElements, 0, (newCount - oldCount) * psa->cbElements);
        if (data) psa->pvData = data;
    }
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

}  // namespace

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) { return Redim(psa, psaboundNew, true); }

HRESULT SafeArrayResizeByteVectorToFill(SAFEARRAY* psa, ULONG cElements)
{
    VARTYPE vt = VT_EMPTY;
    if (!psa || psa->cDims != 1 || FAILED(SafeArrayGetVartype(psa, &vt)) || vt != VT_UI1) return E_INVALIDARG;
    SAFEARRAYBOUND bound{cElements, psa->rgsabound[0].lLbound};
    return Redim(psa, &bound, false, true);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    if (psa->cDims == 0) return E_INVALIDARG;
    SAFEARRAY* copy = AllocDescriptor(psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, psa, sizeof(SAFEARRAY) + (psa->cDims - 1) * sizeof(SAFEARRAYBOUND));
    copy->fFeatures &= ~kForeignStorage;
    copy->cLocks = 0;
    if (psa->fFeatures & FADF_HAVEVARTYPE) StoredVartype(copy) = StoredVartype(psa);
    size_t count = ElementCount(psa);
    copy->pvData = AllocData(count * psa->cbElements);
    if (!copy->pvData) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = psa->pvData ? CopyElements(ElementKindOf(*psa), copy->pvData, psa->pvData, count, psa->cbElements)
                             : S_OK;
    if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}
