// Asynchronous transfers and VISA events: the framework's numbering converted, the call handed to
// VISA-COM. Resources without asynchronous messaging refuse with a message that says so.
#include <cstring>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwvisacomsession.h"

namespace {

// Each row holds its own key because the framework's numbers have a gap: the fourth row, at index
// 3, is event type 4, so a lookup by index would go wrong from there on.
struct ValueRow {
    LONG framework;
    // Codes with the top bit set do not fit a positive LONG, and a braced initializer refuses the
    // narrowing, so the table casts them.
    LONG visa;
};

// Framework event types 0..15 (3 has no VISA event) and mechanisms 0..3.
constexpr ValueRow kEventTypes[] = {
    {0, 0x3FFF2009},  {1, static_cast<LONG>(0xBFFF200A)}, {2, 0x3FFF200B},  {4, static_cast<LONG>(0xBFFF200E)},
    {5, 0x3FFF2012},  {6, 0x3FFF2013},  {7, 0x3FFF2014},  {8, 0x3FFF201D},  {9, 0x3FFF201E},
    {10, 0x3FFF2020}, {11, static_cast<LONG>(0xBFFF2021)}, {12, 0x3FFF2036}, {13, 0x3FFF2037},
    {14, 0x3FFF7FFF}, {15, -1},
};
// The first three mechanisms are separate bits; -1 has every bit set.
constexpr ValueRow kMechanisms[] = {{0, 1}, {1, 2}, {2, 4}, {3, -1}};

// Searches either table for the framework number; N is deduced, so a row added to a table is
// searched without further change. Event type 4 gives 0xBFFF200E; type 3 matches no row and gives
// false.
template <size_t N>
bool Convert(const ValueRow (&table)[N], LONG value, LONG& visa)
{
    for (const ValueRow& row : table) {
        if (row.framework == value) {
            // -1 is a valid result in both tables, so success is told by the return value and not
            // by a special value in visa.
            visa = row.visa;
            return true;
        }
    }
    // visa keeps what the caller put in it, so a caller must not use it after false.
    return false;
}

}  // namespace

// The buffer is checked for null but not filled here: VISA-COM gets only the count and the place
// for the job id.
HRESULT CVisaComSession::ReadAsync(BYTE* pBuf, LONG cbCount, LONG* plJobId)
{
    if (pBuf == nullptr) return ReportNullPointer("ReadAsync", "pBuf");
    if (m_pAsyncMessage == nullptr)
        return ReportIoError("The VISA-COM session does not support asynchronous messaging operations.");
    return m_pAsyncMessage->ReadAsync(cbCount, plJobId);
}

HRESULT CVisaComSession::WriteAsync(SAFEARRAY** ppsaBuf, LONG cbCount, LONG* plJobId)
{
    if (ppsaBuf == nullptr) return ReportNullPointer("WriteAsync", "ppsaBuf");
    if (m_pAsyncMessage == nullptr)
        return ReportIoError("The VISA-COM session does not support asynchronous messaging operations.");
    return m_pAsyncMessage->WriteAsync(ppsaBuf, cbCount, plJobId);
}

// Wraps the caller's bytes in a SAFEARRAY of VT_UI1, element size 1, and sends it through the
// overload above. That overload, not this one, checks that the session has asynchronous messaging.
HRESULT CVisaComSession::WriteAsync(const BYTE* pBuf, LONG cbCount, LONG* plJobId)
{
    if (pBuf == nullptr) return ReportNullPointer("WriteAsync", "pBuf");
    // &psa is a SAFEARRAY**, which selects the array overload; the byte overload is not entered
    // again.
    return TransferFromBuffer(VT_UI1, pBuf, cbCount, 1, "Could not allocate SAFEARRAY memory for WriteAsync.", true,
                              "WriteAsync function failed to copy data from the user buffer.",
                              [&](SAFEARRAY* psa) { return WriteAsync(&psa, cbCount, plJobId); });
}

HRESULT CVisaComSession::SetMaximumQueueLength(LONG lLength)
{
    // Without an event manager the event operations return E_UNEXPECTED and report no text, unlike
    // the asynchronous transfers.
    if (m_pEventManager == nullptr) return E_UNEXPECTED;
    return m_pEventManager->put_MaximumQueueLength(lLength);
}

HRESULT CVisaComSession::GetMaximumQueueLength(LONG* plLength)
{
    if (m_pEventManager == nullptr) return E_UNEXPECTED;
    return m_pEventManager->get_MaximumQueueLength(plLength);
}

// The event operations' one skeleton: the type converted, then (where there is one) the
// mechanism, then the call. The first conversion that fails is reported and nothing is called.
#define DFW_VISACOM_EVENT_TYPE(eType, visaType)                                                  \
    LONG visaType = 0;                                                                           \
    if (!Convert(kEventTypes, eType, visaType)) return ReportIoError("Unsupported VISA event type."); \
    if (m_pEventManager == nullptr) return E_UNEXPECTED
// The name serves both as this class's method and as the event manager's, so the two must match.
// Both conversions come before the manager check: an unsupported type is reported even where the
// session has no event manager. Event type 4 with mechanism 2 goes out as 0xBFFF200E and 4.
#define DFW_VISACOM_EVENT_MECHANISM_OPERATION(name)                                                     \
    HRESULT CVisaComSession::name(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) \
    {                                                                                                   \
        LONG visaType = 0;                                                                              \
        LONG visaMechanism = 0;                                                                         \
        if (!Convert(kEventTypes, eType, visaType)) return ReportIoError("Unsupported VISA event type."); \
        if (!Convert(kMechanisms, eMechanism, visaMechanism))                                           \
            return ReportIoError("Unsupported VISA event mechanism.");                                  \
        if (m_pEventManager == nullptr) return E_UNEXPECTED;                                            \
        return m_pEventManager->name(static_cast<EventType>(visaType), static_cast<EventMechanism>(visaMechanism), \
                                     lCustomEventType);                                                 \
    }

DFW_VISACOM_EVENT_MECHANISM_OPERATION(EnableEvent)
DFW_VISACOM_EVENT_MECHANISM_OPERATION(DisableEvent)
DFW_VISACOM_EVENT_MECHANISM_OPERATION(DiscardEvents)

HRESULT CVisaComSession::InstallHandler(VisaEventType eType, IEventHandler* pHandler, LONG lUserHandle,
                                        LONG lCustomEventType)
{
    // The macro declares visaType in this scope and may return from the method. It expands to
    // several statements, so it cannot stand as the body of an if without braces.
    DFW_VISACOM_EVENT_TYPE(eType, visaType);
    return m_pEventManager->InstallHandler(static_cast<EventType>(visaType), pHandler, lUserHandle, lCustomEventType);
}

HRESULT CVisaComSession::UninstallHandler(VisaEventType eType, LONG lUserHandle, LONG lCustomEventType)
{
    // No handler pointer is passed on: the event type, the user handle and the custom type are all
    // that name the handler to remove.
    DFW_VISACOM_EVENT_TYPE(eType, visaType);
    return m_pEventManager->UninstallHandler(static_cast<EventType>(visaType), lUserHandle, lCustomEventType);
}

HRESULT CVisaComSession::WaitOnEvent(LONG lTimeout, VisaEventType eType, LONG lCustomEventType, IEvent** ppEvent)
{
    DFW_VISACOM_EVENT_TYPE(eType, visaType);
    // Only the event type is renumbered; the time-out and the custom type go on as given.
    return m_pEventManager->WaitOnEvent(lTimeout, static_cast<EventType>(visaType), lCustomEventType, ppEvent);
}
