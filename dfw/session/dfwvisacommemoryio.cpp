// Register and memory access through the session's IRegister and ISharedRegister. Message-based
// resources offer neither, so there every operation refuses with a message saying so. The checks
// run in one order everywhere: output pointer, interface, offsets, address spaces, widths.
#include <cstring>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwvisacomsession.h"

namespace {

// The largest value a LONG holds. Offsets are compared with it while still unsigned 64-bit:
// 0x7FFFFFFF passes, while 0x80000000 is refused, since as a LONG it would turn negative.
constexpr ULONGLONG kMaxVisaComOffset = 0x7FFFFFFF;
// Also the text for a shared memory size above the limit, not only for an offset.
constexpr const char* kOffsetTooLarge =
    "Address space offset is greater than the 32-bit maximum value supported by VISA-COM.";

// Renumbers a framework address space for VISA-COM. The two orders differ, so one added constant
// will not do: 0 to 3 become 1 to 4, 4 becomes 10, 5 to 10 become 11 to 16, and 11 becomes 9.
// Space 7, for example, gives 13.
bool ConvertSpace(VisaAddressSpace eSpace, SHORT& visa)
{
    // As a plain number the value can be tested by range; a negative one, or one above 11, falls
    // through every branch to false.
    const LONG value = static_cast<LONG>(eSpace);
    if (value >= 0 && value <= 3) visa = static_cast<SHORT>(value + 1);
    else if (value == 4) visa = 10;
    else if (value >= 5 && value <= 10) visa = static_cast<SHORT>(value + 6);
    else if (value == 11) visa = 9;
    else return false;
    // Reached only when a branch has set visa; on false the caller's value is unchanged.
    return true;
}

// Accepts the widths 0, 1 and 2 only. The switch works on the number, so a value outside the
// enumeration also ends in the default and is refused.
bool ConvertWidth(VisaDataWidth eWidth, DataWidth& visa)
{
    switch (static_cast<LONG>(eWidth)) {
    case 0: visa = WIDTH_8; return true;
    case 1: visa = WIDTH_16; return true;
    case 2: visa = WIDTH_32; return true;
    default: return false;
    }
}

// Counts the elements of the array's first dimension from its bounds, both of which are inclusive:
// bounds 0 and 9 give 10, and an empty array with bounds 0 and -1 gives 0.
LONG ElementCountOf(SAFEARRAY* psa)
{
    LONG lower = 0;
    LONG upper = -1;
    // A count of 0 after a failure makes the array look too short for any positive request, so
    // MoveInBuffer reports an error and copies nothing.
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) return 0;
    return upper - lower + 1;
}

}  // namespace

// The gate before each use of m_pRegister: a caller must return the failure and not go on, because
// the pointer is null then.
HRESULT CVisaComSession::RequireRegister()
{
    if (m_pRegister != nullptr) return S_OK;
    return ReportIoError("The VISA-COM session does not support register-based operations.");
}

// Tested apart from IRegister, because the two interfaces are held in separate pointers.
// Allocating and freeing shared memory depend on this one alone.
HRESULT CVisaComSession::RequireSharedRegister()
{
    if (m_pSharedRegister != nullptr) return S_OK;
    return ReportIoError("The VISA-COM session does not support shared memory register-based operations.");
}

// Refuses an operation that VISA-COM does not offer. The register check comes first, so a session
// without register access reports that broader reason, and pszText is reported only where register
// access exists.
HRESULT CVisaComSession::RefuseUnsupported(const char* pszText)
{
    HRESULT hr = RequireRegister();
    return FAILED(hr) ? hr : ReportIoError(pszText);
}

// Runs the checks common to single accesses and block moves, then gives the callback the converted
// space and the offset as a LONG. The callback is not run when a check fails, so it may use
// m_pRegister without testing it.
template <class Call>
HRESULT CVisaComSession::RegisterCall(VisaAddressSpace eSpace, ULONGLONG ullOffset, Call call)
{
    HRESULT hr = RequireRegister();
    if (FAILED(hr)) return hr;
    // Must stay ahead of the cast below, which would cut off the upper half of the offset:
    // 0x100000010 would otherwise address 0x10.
    if (ullOffset > kMaxVisaComOffset) return ReportIoError(kOffsetTooLarge);
    SHORT space = 0;
    if (!ConvertSpace(eSpace, space)) return ReportIoError("Unsupported VISA address space.");
    return call(space, static_cast<LONG>(ullOffset));
}

// Fills a caller's buffer by way of an array that moveIn obtains. The block moves pass their own
// SAFEARRAY overload as moveIn, so offset and address space are checked there, before any array is
// asked for. pBuf must have room for lCount elements of T. The first failure is the one returned,
// and later clean-up results do not replace it.
template <class T, class Transfer>
HRESULT CVisaComSession::MoveInBuffer(const char* pszName, LONG lCount, T* pBuf, Transfer moveIn)
{
    // After a successful moveIn this method owns the array and must destroy it on every path
    // below.
    SAFEARRAY* psa = nullptr;
    HRESULT hr = moveIn(&psa);
    if (FAILED(hr)) return hr;
    void* data = nullptr;
    // Locks the array while its data is in use. The lock has to be released before
    // SafeArrayDestroy, which refuses a locked array.
    hr = SafeArrayAccessData(psa, &data);
    if (SUCCEEDED(hr)) {
        // A negative count is refused because it would become a huge size in the copy. An array
        // longer than asked for is accepted: with lCount 4, an array of 6 elements has its first 4
        // copied, while one of 3 is an error and leaves the buffer as it was. A count of 0
        // succeeds without copying.
        if (lCount < 0 || ElementCountOf(psa) < lCount)
            hr = ReportIoError(std::string(pszName) + " function failed to copy data into the user buffer.");
        else if (lCount > 0)
            std::memcpy(pBuf, data, static_cast<size_t>(lCount) * sizeof(T));
        // Runs after a failed copy as well, since the lock is held either way; its own result
        // counts only when nothing failed before it.
        HRESULT hrUnaccess = SafeArrayUnaccessData(psa);
        if (SUCCEEDED(hr)) hr = hrUnaccess;
    }
    // Also reached when the array could not be locked, so that the array is still released.
    HRESULT hrDestroy = SafeArrayDestroy(psa);
    return FAILED(hr) ? hr : hrDestroy;
}

// ---------------------------------------------------------------- single reads and writes

#define DFW_VISACOM_SINGLE(In, Out, T, parameter)                                                        \
    HRESULT CVisaComSession::In(VisaAddressSpace eSpace, ULONGLONG ullOffset, T* pVal)                   \
    {                                                                                                    \
        if (pVal == nullptr) return ReportNullPointer(#In, parameter);                                   \
        return RegisterCall(eSpace, ullOffset, [&](SHORT s, LONG o) { return m_pRegister->In(s, o, pVal); }); \
    }                                                                                                    \
    HRESULT CVisaComSession::Out(VisaAddressSpace eSpace, ULONGLONG ullOffset, T val)                    \
    {                                                                                                    \
        return RegisterCall(eSpace, ullOffset, [&](SHORT s, LONG o) { return m_pRegister->Out(s, o, val); }); \
    }

// Each line defines a read and a write of one width. The last argument is the pointer's name for
// the null-pointer report, because the macro's own parameter is called pVal for all widths. A null
// pointer is reported before the session is checked for register access.
DFW_VISACOM_SINGLE(In8, Out8, BYTE, "puVal")
DFW_VISACOM_SINGLE(In16, Out16, SHORT, "psVal")
DFW_VISACOM_SINGLE(In32, Out32, LONG, "plVal")
#undef DFW_VISACOM_SINGLE

// ---------------------------------------------------------------- block moves

#define DFW_VISACOM_MOVES(MoveIn, MoveOut, T, vt)                                                             \
    HRESULT CVisaComSession::MoveIn(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY** ppsaBuf) \
    {                                                                                                         \
        if (ppsaBuf == nullptr) return ReportNullPointer(#MoveIn, "ppsaBuf");                                 \
        return RegisterCall(eSpace, ullOffset,                                                                \
                            [&](SHORT s, LONG o) { return m_pRegister->MoveIn(s, o, lCount, ppsaBuf); });     \
    }                                                                                                         \
    HRESULT CVisaComSession::MoveIn(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, T* pBuf)       \
    {                                                                                                         \
        if (pBuf == nullptr) return ReportNullPointer(#MoveIn, "pBuf");                                       \
        HRESULT hr = RequireRegister();                                                                       \
        if (FAILED(hr)) return hr;                                                                            \
        return MoveInBuffer(#MoveIn, lCount, pBuf,                                                            \
                            [&](SAFEARRAY** ppsa) { return MoveIn(eSpace, ullOffset, lCount, ppsa); });      \
    }                                                                                                         \
    HRESULT CVisaComSession::MoveIn(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount,               \
                                    CSafeArrayHolder& sa)                                                     \
    {                                                                                                         \
        HRESULT hr = RequireRegister();                                                                       \
        if (FAILED(hr)) return hr;                                                                            \
        SAFEARRAY* psa = nullptr;                                                                             \
        hr = MoveIn(eSpace, ullOffset, lCount, &psa);                                                         \
        return FAILED(hr) ? hr : sa.Attach(psa);                                                              \
    }                                                                                                         \
    HRESULT CVisaComSession::MoveOut(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY* psaBuf) \
    {                                                                                                         \
        if (psaBuf == nullptr) return ReportNullPointer(#MoveOut, "psaBuf");                                  \
        return RegisterCall(eSpace, ullOffset,                                                                \
                            [&](SHORT s, LONG o) { return m_pRegister->MoveOut(s, o, lCount, &psaBuf); });    \
    }                                                                                                         \
    HRESULT CVisaComSession::MoveOut(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, const T* pBuf) \
    {                                                                                                         \
        if (pBuf == nullptr) return ReportNullPointer(#MoveOut, "pBuf");                                      \
        HRESULT hr = RequireRegister();                                                                       \
        if (FAILED(hr)) return hr;                                                                            \
        return TransferFromBuffer(vt, pBuf, lCount, sizeof(T), #MoveOut " could not allocate SAFEARRAY.", false, \
                                  #MoveOut " could not copy data to SAFEARRAY.",                              \
                                  [&](SAFEARRAY* psa) { return MoveOut(eSpace, ullOffset, lCount, psa); });  \
    }                                                                                                         \
    HRESULT CVisaComSession::MoveOut(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount,             \
                                     CSafeArrayHolder& sa)                                                    \
    {                                                                                                         \
        HRESULT hr = RequireRegister();                                                                       \
        return FAILED(hr) ? hr : MoveOut(eSpace, ullOffset, lCount, sa.Get());                               \
    }

DFW_VISACOM_MOVES(MoveIn8, MoveOut8, BYTE, VT_UI1)
DFW_VISACOM_MOVES(MoveIn16, MoveOut16, SHORT, VT_UI2)
DFW_VISACOM_MOVES(MoveIn32, MoveOut32, LONG, VT_UI4)
#undef DFW_VISACOM_MOVES

// ---------------------------------------------------------------- what VISA-COM does not offer

namespace {
// One text for all the 64-bit operations below, single and block alike.
constexpr const char* k64BitRefusal = "The VISA-COM session does not support 64-bit register-based operations.";
}

// The parameters are unnamed because none is read: a null pointer gets the same refusal as a valid
// one, and no output is written.
HRESULT CVisaComSession::In64(VisaAddressSpace, ULONGLONG, LONGLONG*) { return RefuseUnsupported(k64BitRefusal); }
HRESULT CVisaComSession::Out64(VisaAddressSpace, ULONGLONG, LONGLONG) { return RefuseUnsupported(k64BitRefusal); }
// Defines the three overloads of a block move: array holder, SAFEARRAY and plain buffer. T is the
// whole pointer type here, not the element type as in the macros above.
#define DFW_VISACOM_REFUSE_64(name, T, Source)                                                      \
    HRESULT CVisaComSession::name(VisaAddressSpace, ULONGLONG, LONG, CSafeArrayHolder&)             \
    {                                                                                               \
        return RefuseUnsupported(k64BitRefusal);                                                    \
    }                                                                                               \
    HRESULT CVisaComSession::name(VisaAddressSpace, ULONGLONG, LONG, Source)                        \
    {                                                                                               \
        return RefuseUnsupported(k64BitRefusal);                                                    \
    }                                                                                               \
    HRESULT CVisaComSession::name(VisaAddressSpace, ULONGLONG, LONG, T) { return RefuseUnsupported(k64BitRefusal); }
// The array argument differs by direction: moving in takes a SAFEARRAY** through which an array
// could be returned, moving out takes the SAFEARRAY* itself.
DFW_VISACOM_REFUSE_64(MoveIn64, LONGLONG*, SAFEARRAY**)
DFW_VISACOM_REFUSE_64(MoveOut64, const LONGLONG*, SAFEARRAY*)
#undef DFW_VISACOM_REFUSE_64

HRESULT CVisaComSession::MoveAsync(VisaAddressSpace, ULONGLONG, VisaDataWidth, VisaAddressSpace, ULONGLONG,
                                   VisaDataWidth, LONG, LONG*)
{
    // No job is started, and the job id is left unwritten.
    return RefuseUnsupported("The VISA-COM session does not support the MoveAsync operation.");
}

// Copies between two places in register space. RegisterCall handles one space and one offset only,
// so its checks are repeated here for the source and the destination, in the same order, with the
// widths added at the end.
HRESULT CVisaComSession::Move(VisaAddressSpace eSrcSpace, ULONGLONG ullSrcOffset, VisaDataWidth eSrcWidth,
                              VisaAddressSpace eDestSpace, ULONGLONG ullDestOffset, VisaDataWidth eDestWidth,
                              LONG lLength)
{
    HRESULT hr = RequireRegister();
    if (FAILED(hr)) return hr;
    // Both offsets are tested before either is cast, so one that is too large refuses the whole
    // move. Only the starting offsets are compared; lLength goes on as given.
    if (ullSrcOffset > kMaxVisaComOffset || ullDestOffset > kMaxVisaComOffset) return ReportIoError(kOffsetTooLarge);
    SHORT srcSpace = 0;
    SHORT destSpace = 0;
    // When the source fails the destination is not converted, which does no harm because the
    // method returns without using either.
    if (!ConvertSpace(eSrcSpace, srcSpace) || !ConvertSpace(eDestSpace, destSpace))
        return ReportIoError("Unsupported VISA address space.");
    DataWidth srcWidth{};
    DataWidth destWidth{};
    // Source and destination widths are converted independently, so they may differ.
    if (!ConvertWidth(eSrcWidth, srcWidth) || !ConvertWidth(eDestWidth, destWidth))
        return ReportIoError("Unsupported VISA data width.");
    // Everything is in VISA-COM's terms by now: a move from space 0 at width 1 to space 4 at width
    // 2 goes out as spaces 1 and 10 with WIDTH_16 and WIDTH_32.
    return m_pRegister->Move(srcSpace, static_cast<LONG>(ullSrcOffset), srcWidth, destSpace,
                             static_cast<LONG>(ullDestOffset), destWidth, lLength);
}

// ---------------------------------------------------------------- byte order and increments

#define DFW_VISACOM_BIG_ENDIAN(Set, Get, property)                                      \
    HRESULT CVisaComSession::Set(bool bBigEndian)                                       \
    {                                                                                   \
        HRESULT hr = RequireRegister();                                                 \
        return FAILED(hr) ? hr : m_pRegister->put_##property(bBigEndian ? VARIANT_TRUE : VARIANT_FALSE); \
    }                                                                                   \
    HRESULT CVisaComSession::Get(bool* pbBigEndian)                                     \
    {                                                                                   \
        if (pbBigEndian == nullptr) return ReportNullPointer(#Get, "pbBigEndian");      \
        HRESULT hr = RequireRegister();                                                 \
        if (FAILED(hr)) return hr;                                                      \
        VARIANT_BOOL value = VARIANT_FALSE;                                             \
        hr = m_pRegister->get_##property(&value);                                       \
        if (SUCCEEDED(hr)) *pbBigEndian = value != 0;                                   \
        return hr;                                                                      \
    }
// Each line defines a setter and a getter for one property. COM's VARIANT_BOOL is 16 bits wide
// with -1 for true, so a bool* cannot be passed straight through: the getter reads into a local
// and takes any value but 0 as true. The caller's bool is written only on success.
DFW_VISACOM_BIG_ENDIAN(SetSourceBigEndian, GetSourceBigEndian, SourceBigEndian)
DFW_VISACOM_BIG_ENDIAN(SetDestinationBigEndian, GetDestinationBigEndian, DestinationBigEndian)
#undef DFW_VISACOM_BIG_ENDIAN

#define DFW_VISACOM_INCREMENT(Set, Get, property)                                       \
    HRESULT CVisaComSession::Set(LONG lIncrement)                                       \
    {                                                                                   \
        HRESULT hr = RequireRegister();                                                 \
        return FAILED(hr) ? hr : m_pRegister->put_##property(lIncrement);               \
    }                                                                                   \
    HRESULT CVisaComSession::Get(LONG* plIncrement)                                     \
    {                                                                                   \
        if (plIncrement == nullptr) return ReportNullPointer(#Get, "plIncrement");      \
        HRESULT hr = RequireRegister();                                                 \
        return FAILED(hr) ? hr : m_pRegister->get_##property(plIncrement);              \
    }
DFW_VISACOM_INCREMENT(SetSourceIncrement, GetSourceIncrement, SourceIncrement)
DFW_VISACOM_INCREMENT(SetDestinationIncrement, GetDestinationIncrement, DestinationIncrement)
#undef DFW_VISACOM_INCREMENT

// ---------------------------------------------------------------- shared memory

HRESULT CVisaComSession::AllocateMemory(ULONGLONG ullSize, ULONGLONG* pullOffset)
{
    // Checked before the interface, so a null pointer is reported even on a session without shared
    // memory.
    if (pullOffset == nullptr) return ReportNullPointer("AllocateMemory", "pullOffset");
    HRESULT hr = RequireSharedRegister();
    if (FAILED(hr)) return hr;
    // The size is held to the offset limit because VISA-COM takes it as a LONG too.
    if (ullSize > kMaxVisaComOffset) return ReportIoError(kOffsetTooLarge);
    // VISA-COM returns a 32-bit offset, so it cannot write directly into the caller's 64-bit
    // variable.
    LONG offset = 0;
    hr = m_pSharedRegister->AllocateMemory(static_cast<LONG>(ullSize), &offset);
    // Written only on success; after a failure the caller's variable keeps its old value.
    if (SUCCEEDED(hr)) *pullOffset = static_cast<ULONGLONG>(static_cast<LONGLONG>(offset));
    return hr;
}

// Takes an offset that AllocateMemory returned. Neither method records what is allocated, so the
// caller has to keep each offset until it frees it.
HRESULT CVisaComSession::FreeMemory(ULONGLONG ullOffset)
{
    HRESULT hr = RequireSharedRegister();
    if (FAILED(hr)) return hr;
    // An offset beyond 32 bits is refused, not shortened, since the shortened value could name
    // another allocation.
    if (ullOffset > kMaxVisaComOffset) return ReportIoError(kOffsetTooLarge);
    return m_pSharedRegister->FreeMemory(static_cast<LONG>(ullOffset));
}
