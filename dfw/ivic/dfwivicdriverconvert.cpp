/*
 * Copies bytes into a new COM array on the way in, and COM text or bytes into the caller's buffer
 * on the way out, reporting truncation by status for text but only through the returned count for
 * bytes.
 */
#include "dfw/ivic/dfwivicdriverconvert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dfw/ivic/dfwivicstatus.h"
#include "platform/com/variant.h"

CInParam<SAFEARRAY*>::CInParam(const ViByte* buffer, ViInt32 count)
{
    if (buffer == nullptr || count < 0) return;
    // A count of 0 still creates an array, an empty one, distinct from the null array above.
    m_val = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (!m_val) throw std::bad_alloc();
    void* data = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(m_val, &data))) {
        std::memcpy(data, buffer, static_cast<size_t>(count));
        // An array left locked could not be destroyed by the destructor.
        SafeArrayUnaccessData(m_val);
    }
}

ViStatus COutParam<BSTR>::CopyBstrToViBuffer(ViInt32 bufferSize, ViChar* buffer) const
{
    return IviCopyTextToBuffer(NarrowFromBstr(m_val), bufferSize, buffer);
}

ViStatus COutParam<SAFEARRAY*>::CopySafeArrayToViBuffer(ViInt32 count, ViByte* buffer, ViInt32* returnCount) const
{
    if (buffer == nullptr) return kViStatusGenericFailure;
    // Zeroed first, so a null array or a failed access reports 0 bytes.
    if (returnCount) *returnCount = 0;
    if (!m_val) return VI_SUCCESS;
    LONG upper = 0;
    void* data = nullptr;
    if (FAILED(SafeArrayGetUBound(m_val, 1, &upper)) || FAILED(SafeArrayAccessData(m_val, &data)))
        return kViStatusGenericFailure;
    // Compared as unsigned: a negative count means no limit.
    const uint32_t held = static_cast<uint32_t>(upper) + 1;
    // With 5 bytes held, count 3 copies 3, while -1 becomes 4294967295 and copies 5; an empty
    // array's upper bound of -1 wraps to 0 held.
    const uint32_t copied = std::min(static_cast<uint32_t>(count), held);
    if (copied > 0) std::memcpy(buffer, data, copied);
    if (returnCount) *returnCount = static_cast<ViInt32>(copied);
    return SUCCEEDED(SafeArrayUnaccessData(m_val)) ? VI_SUCCESS : kViStatusGenericFailure;
}
