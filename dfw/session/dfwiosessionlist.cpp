// Lists over the session: decimal values joined by a separator on output, responses split at
// delimiter characters on input, and the SAFEARRAY forms' element-type dispatch that the block
// writes share.
#include <cstring>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "dfw/format/dfwscannumber.h"
#include "dfw/format/dfwscanstring.h"
#include "dfw/shared/dfwutil.h"
#include "platform/atl/combstr.h"
#include "platform/com/safearray.h"

// ---------------------------------------------------------------- writes

template <class T>
HRESULT CIoSession::WriteListNoPollT(const T* pValues, LONG lCount, const std::string& separator, bool bFlush,
                                     LONG lTimeout)
{
    // A null array is an error only when there is something to write; the session check comes
    // first, so an uninitialized session is reported as such and not as a bad pointer. With lCount
    // 0 nothing is written, yet bFlush still flushes.
    HRESULT hr = S_OK;
    if (lCount > 0 && pValues == nullptr) {
        hr = CheckInitialized();
        return FAILED(hr) ? hr : ReportNullPointer("pValues");
    }
    // Neither numbers nor separators are flushed on their own, so the list stays part of one
    // message. The separator goes only between elements: 3 values get 2 separators. The first
    // failure stops the loop, and what was written before it is not taken back.
    for (LONG i = 0; i < lCount && SUCCEEDED(hr); ++i) {
        hr = WriteNumberNoPoll(pValues[i], false, lTimeout);
        if (SUCCEEDED(hr) && i + 1 < lCount) hr = WriteStringNoPoll(separator, false, lTimeout);
    }
    if (SUCCEEDED(hr) && bFlush) return FlushWrite(true, lTimeout);
    return hr;
}

// No type code is passed in, so a fixed text stands where the refused value would be shown.
HRESULT CIoSession::ReportUnknownArrayType()
{
    return ErrorReporter()->ReportInvalidValue("pszValues", "<Unknown Array Type>",
                                               "Unknown type of array passed to WriteList function.");
}

// WriteSafeArrayAs supplies a typed element pointer and a count; the generic lambda then lets
// overload resolution pick the WriteListNoPoll for that element type, which ends in
// WriteListNoPollT.
HRESULT CIoSession::WriteListNoPoll(SAFEARRAY* psaValues, const std::string& separator, bool bFlush, LONG lTimeout)
{
    return WriteSafeArrayAs(psaValues, [&](const auto* pValues, LONG lCount) {
        return WriteListNoPoll(pValues, lCount, separator, bFlush, lTimeout);
    });
}

// ---------------------------------------------------------------- text lists

// Tokens up to the next delimiter; empty tokens are skipped. After a white-space delimiter further
// white space is dropped and the next byte must be a delimiter or the list ends there.
HRESULT CIoSession::ReadStringElements(CComBSTR* pData, LONG lCapacity, LONG* pcRead, const std::string& delimiters,
                                       bool* pbEnded)
{
    *pcRead = 0;
    *pbEnded = true;
    // *pcRead stays 0 on every failure return, even if strings were already stored in pData.
    // *pbEnded becomes false only when the array is full and the response goes on, which tells the
    // SAFEARRAY reader to grow and call again.
    CInstrBuffer* pBuffer = Buffer();
    const std::string readTerminator = m_readTerminator;
    HRESULT hr = S_IO_MORE_DATA;
    LONG stored = 0;
    // hr starts as S_IO_MORE_DATA so that the first turn runs; any other success code means that
    // the response is used up.
    while (stored != lCapacity && hr == S_IO_MORE_DATA) {
        std::string token;
        char stop = 0;
        // The delimiter that stops the token is consumed too and comes back in stop; stop stays 0
        // when none was met.
        hr = ScanStringToken(pBuffer, -1, nullptr, delimiters.c_str(), nullptr, SCAN_CONSUME_STOP, &token, &stop);
        if (FAILED(hr)) return hr;
        // With "," as delimiter, "a,,b" stores "a" and "b" only, and the empty token takes no
        // slot.
        if (!token.empty()) {
            ++stored;
            // The read terminator is cut only from a token that fills the last slot or ends the
            // response: with terminator "\n" a final "b\n" is stored as "b".
            if ((stored == lCapacity || hr != S_IO_MORE_DATA) && !readTerminator.empty() &&
                token.size() >= readTerminator.size() &&
                token.compare(token.size() - readTerminator.size(), std::string::npos, readTerminator) == 0)
                token.resize(token.size() - readTerminator.size());
            try {
                pData[stored - 1] = std::string_view(token);
            } catch (const std::bad_alloc&) {
                return ErrorReporter()->ReportOutOfMemory("Could not allocate string memory.");
            }
        }
        if (hr != S_IO_MORE_DATA || stop == 0 || delimiters.find(stop) == std::string::npos) break;
        // With delimiters ", " the text "a  ,b" stops at the first blank, skips the second and
        // takes the comma as the real separator, so "b" becomes the next element.
        if (IsScanSpace(stop)) {
            char ch = 0;
            bool got = false;
            // The loop also stops at the response's last byte, so ch can still be white space
            // afterwards; the test below then ends the list.
            do {
                hr = ReadScanByte(pBuffer, &ch, &got);
            } while (SUCCEEDED(hr) && got && hr == S_IO_MORE_DATA && IsScanSpace(ch));
            if (FAILED(hr)) return hr;
            // A delimiter after the white space is the next one; any other byte ends the list.
            if (!got || delimiters.find(ch) == std::string::npos || IsScanSpace(ch)) break;
        }
    }
    *pcRead = stored;
    *pbEnded = !(stored == lCapacity && hr == S_IO_MORE_DATA);
    return hr;
}

HRESULT CIoSession::ReadListNoPoll(CComBSTR* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,
                                   LONG lTimeout)
{
    return ReadListIntoArray(pData, lCapacity, plActual, lTimeout, [&](LONG* pcRead, bool* pbEnded) {
        return ReadStringElements(pData, lCapacity, pcRead, delimiters, pbEnded);
    });
}

// ---------------------------------------------------------------- new arrays by element type code

HRESULT CIoSession::PrepareSafeArrayOutput(SAFEARRAY** ppsaData)
{
    // The caller must pass a pointer that is null or holds an array it owns: an old array is
    // destroyed here. After success *ppsaData is null, so a read that fails later leaves no stale
    // array behind.
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (ppsaData == nullptr) return ReportNullPointer("ppsaData");
    if (*ppsaData != nullptr) {
        hr = SafeArrayDestroy(*ppsaData);
        // The pointer is kept when the array could not be destroyed, so the caller still holds it.
        if (FAILED(hr)) return hr;
        *ppsaData = nullptr;
    }
    return S_OK;
}

// Both the read and the query come through here before any input is taken. The old array is
// already gone when eType is refused.
HRESULT CIoSession::PrepareListOutput(SAFEARRAY** ppsaData, LONG eType)
{
    HRESULT hr = PrepareSafeArrayOutput(ppsaData);
    if (FAILED(hr)) return hr;
    switch (eType) {
    case IO_ELEMENT_BYTE:
    case IO_ELEMENT_SHORT:
    case IO_ELEMENT_LONG:
    case IO_ELEMENT_FLOAT:
    case IO_ELEMENT_DOUBLE:
    case IO_ELEMENT_BSTR: return S_OK;
    default: return ErrorReporter()->ReportInvalidValue("eType", eType, "%d", "");
    }
}

HRESULT CIoSession::ReadListNoPoll(SAFEARRAY** ppsaData, LONG eType, const std::string& delimiters, LONG lTimeout)
{
    // On the query path this runs a second time, which does no harm because the pointer is already
    // null.
    HRESULT hr = PrepareListOutput(ppsaData, eType);
    if (FAILED(hr)) return hr;
    // A new element type needs a case here and in PrepareListOutput, and an instantiation of
    // ReadListSafeArrayT in dfwiosessionlistread.cpp.
    switch (eType) {
    case IO_ELEMENT_BYTE: return ReadListSafeArrayT<BYTE>(ppsaData, delimiters, lTimeout);
    case IO_ELEMENT_SHORT: return ReadListSafeArrayT<SHORT>(ppsaData, delimiters, lTimeout);
    case IO_ELEMENT_LONG: return ReadListSafeArrayT<LONG>(ppsaData, delimiters, lTimeout);
    case IO_ELEMENT_FLOAT: return ReadListSafeArrayT<float>(ppsaData, delimiters, lTimeout);
    case IO_ELEMENT_DOUBLE: return ReadListSafeArrayT<double>(ppsaData, delimiters, lTimeout);
    case IO_ELEMENT_BSTR: return ReadListSafeArrayT<BSTR>(ppsaData, delimiters, lTimeout);
    default: return E_UNEXPECTED;  // refused above
    }
}

// ---------------------------------------------------------------- queries

// The arguments are checked before the command goes out: a refused call leaves no reply behind.
HRESULT CIoSession::QueryListNoPoll(const std::string& command, SAFEARRAY** ppsaData, LONG eType,
                                    const std::string& delimiters, LONG lTimeout)
{
    HRESULT hr = PrepareListOutput(ppsaData, eType);
    if (FAILED(hr)) return hr;
    // The flag is true because the command is a whole message that the device must answer; the
    // WriteList command forms pass false, since their list continues the message.
    return SendThen(command, true, lTimeout, [&] { return ReadListNoPoll(ppsaData, eType, delimiters, lTimeout); });
}

HRESULT CIoSession::QueryListNoPoll(const std::string& command, CComBSTR* pData, LONG lCapacity, LONG* plActual,
                                    const std::string& delimiters, LONG lTimeout)
{
    HRESULT hr = CheckListArray(pData, lCapacity);
    if (FAILED(hr)) return hr;
    return SendThen(command, true, lTimeout,
                    [&] { return ReadListNoPoll(pData, lCapacity, plActual, delimiters, lTimeout); });
}

HRESULT CIoSession::WriteListOf(IoConstElements pValues, LONG lCount, const std::string& separator, bool bFlush,
                                LONG lTimeout)
{
    // The visit recovers the element type from the variant; a null pointer is left to
    // WriteListNoPollT to report.
    return std::visit([&](auto* p) { return WriteListNoPollT(p, lCount, separator, bFlush, lTimeout); }, pValues);
}
