// Lists of numbers read element by element, into a caller's array or a new SAFEARRAY that grows as
// the list goes on. A SAFEARRAY list is read whole, however long: the response is discarded only
// after its last element.
#include <new>
#include <type_traits>
#include <vector>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/session/dfwreadrange.h"
#include "dfw/format/dfwscanelement.h"
#include "dfw/format/dfwscannumber.h"
#include "platform/atl/combstr.h"
#include "platform/com/safearray.h"

// Reads numbers until the array is full, the response ends or a byte follows that is no delimiter.
// Each number is scanned as a double and then narrowed to T, so fractions are cut off for integer
// types. On failure *pcRead stays 0, though earlier elements may already be in pData.
template <class T>
HRESULT CIoSession::ReadListElements(T* pData, LONG lCapacity, LONG* pcRead, const std::string& delimiters,
                                     bool* pbEnded)
{
    CInstrBuffer* pBuffer = Buffer();
    HRESULT hr = S_IO_MORE_DATA;
    LONG count = 0;
    bool ended = false;
    *pcRead = 0;
    *pbEnded = true;
    while (count < lCapacity && hr == S_IO_MORE_DATA) {
        std::string directive = "%e";
        double value = 0.0;
        hr = ScanElement<double>(pBuffer, directive, kNumberWidth, &value);
        if (FAILED(hr)) return hr;
        // The check must come before the cast: converting a double that does not fit an integer
        // type is undefined in C++. One refused value fails the whole list.
        const HRESULT hrRange = CheckReadRange<T>(value, ErrorReporter());
        if (FAILED(hrRange)) return hrRange;
        pData[count++] = static_cast<T>(value);
        // The number ended the response, so there is no delimiter left to look for.
        if (hr != S_IO_MORE_DATA) break;
        // White space up to the delimiter; any other byte ends the list and stays consumed.
        char ch = 0;
        bool got = false;
        // With "," as delimiter, "1 ,2" skips the blank and goes on after the comma, while "1;2"
        // ends the list at the semicolon with one element. White space that is itself a delimiter
        // stops the loop at once.
        do {
            hr = ReadScanByte(pBuffer, &ch, &got);
        } while (SUCCEEDED(hr) && got && hr == S_IO_MORE_DATA && IsScanSpace(ch) &&
                 delimiters.find(ch) == std::string::npos);
        if (FAILED(hr)) return hr;
        // When the array fills up right after a delimiter, ended stays false and that delimiter is
        // already consumed, so a further call starts at the next number.
        if (!got || delimiters.find(ch) == std::string::npos) {
            ended = true;
            break;
        }
    }
    *pcRead = count;
    *pbEnded = ended || hr != S_IO_MORE_DATA;
    return hr;
}

template <class T>
HRESULT CIoSession::ReadListNoPollT(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                                    LONG lTimeout)
{
    return ReadListIntoArray(pData, lCapacity, plActual, lTimeout, [&](LONG* pcRead, bool* pbEnded) {
        return ReadListElements(pData, lCapacity, pcRead, delimiters, pbEnded);
    });
}

// Numbers in chunks of 4096, strings in chunks of 1024; every further chunk doubles the array, so
// a list of n elements costs O(n) copying. The array is handed out only when all went well.
template <class T>
HRESULT CIoSession::ReadListSafeArrayT(SAFEARRAY** ppsaData, const std::string& delimiters, LONG lTimeout)
{
    constexpr bool kStrings = std::is_same_v<T, BSTR>;
    // Capacity starts at one chunk and doubles: 10000 numbers take 4096, 8192, then 16384 slots,
    // and the array is cut to 10000 at the end.
    constexpr LONG kChunk = kStrings ? 1024 : 4096;
    VARTYPE vt = VT_BSTR;
    if constexpr (!kStrings) vt = ScanElementTraits<T>::vt;
    return ReadOperation(lTimeout, [&](CInstrBuffer&) {
        SAFEARRAY* psa = SafeArrayCreateVectorEx(vt, 0, kChunk, nullptr);
        if (psa == nullptr) return ErrorReporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
        LONG count = 0, capacity = kChunk;
        HRESULT hr = S_OK;
        for (;;) {
            void* pData = nullptr;
            // The array is locked anew on each round, because SafeArrayRedim refuses a locked
            // array and may move the data.
            hr = SafeArrayAccessData(psa, &pData);
            if (FAILED(hr)) break;
            LONG got = 0;
            bool ended = true;
            if constexpr (kStrings) {
                try {
                    // Strings are collected in CComBSTR objects first, so a failed read frees
                    // them; Detach then hands each one to the array, which owns it from there on.
                    // The exception is caught inside the round so that the unlock below still
                    // runs.
                    std::vector<CComBSTR> strings(static_cast<size_t>(capacity - count));
                    hr = ReadStringElements(strings.data(), capacity - count, &got, delimiters, &ended);
                    if (SUCCEEDED(hr))
                        for (LONG i = 0; i < got; ++i)
                            static_cast<BSTR*>(pData)[count + i] = strings[static_cast<size_t>(i)].Detach();
                } catch (const std::bad_alloc&) {
                    hr = ErrorReporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
                }
            } else {
                hr = ReadListElements(static_cast<T*>(pData) + count, capacity - count, &got, delimiters, &ended);
            }
            const HRESULT hrUnlock = SafeArrayUnaccessData(psa);
            // A failed unlock counts only if the read went well, so the first error is the one
            // returned.
            if (SUCCEEDED(hr) && FAILED(hrUnlock)) hr = hrUnlock;
            if (FAILED(hr)) break;
            count += got;
            if (ended) break;
            // Numbers and strings both start at a power of two, so growth stops at 1073741824,
            // just above INT32_MAX / 2; doubling that would overflow LONG.
            if (capacity > INT32_MAX / 2) {
                hr = ErrorReporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
                break;
            }
            capacity *= 2;
            SAFEARRAYBOUND grown{static_cast<ULONG>(capacity), 0};
            hr = SafeArrayRedim(psa, &grown);
            if (FAILED(hr)) break;
        }
        // Whatever follows the list is discarded under the time-out already in force, before the
        // array is trimmed to its used length.
        if (SUCCEEDED(hr)) hr = FlushRead(kIoKeepTimeout);
        if (SUCCEEDED(hr) && count != capacity) {
            SAFEARRAYBOUND used{static_cast<ULONG>(count), 0};
            hr = SafeArrayRedim(psa, &used);
        }
        // Destroying the array also frees the strings moved into it. *ppsaData is not touched on
        // this path.
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
        *ppsaData = psa;
        return hr;
    });
}

HRESULT CIoSession::ReadListOf(IoElements pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                               LONG lTimeout)
{
    return std::visit([&](auto* p) { return ReadListNoPollT(p, lCapacity, plActual, delimiters, lTimeout); }, pData);
}

// The array is checked before the command goes out: a refused call leaves no reply behind.
HRESULT CIoSession::QueryListOf(const std::string& command, IoElements pData, LONG lCapacity, LONG* plActual,
                                const std::string& delimiters, LONG lTimeout)
{
    // The visit is needed here only to give CheckListArray a typed pointer; the variant itself is
    // passed on to ReadListOf, which visits it again.
    HRESULT hr = std::visit([&](auto* p) { return CheckListArray(p, lCapacity); }, pData);
    if (FAILED(hr)) return hr;
    return SendThen(command, true, lTimeout,
                    [&] { return ReadListOf(pData, lCapacity, plActual, delimiters, lTimeout); });
}

#define DFW_IO_INSTANTIATE_READ_LIST(T)                                                                        \
    template HRESULT CIoSession::ReadListSafeArrayT<T>(SAFEARRAY**, const std::string&, LONG);
// The template body is visible only in this source, while dfwiosessionlist.cpp calls it; without
// these instantiations the program would not link. BSTR has its own line because the element type
// list does not include it.
DFW_IO_ELEMENT_TYPES(DFW_IO_INSTANTIATE_READ_LIST)
template HRESULT CIoSession::ReadListSafeArrayT<BSTR>(SAFEARRAY**, const std::string&, LONG);
#undef DFW_IO_INSTANTIATE_READ_LIST
