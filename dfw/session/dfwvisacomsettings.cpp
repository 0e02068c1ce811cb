// The session's settings and control on VISA-COM: time-out, termination character, END, the I/O
// protocol, attributes by number, status byte, device clear, locks and triggers. Nothing is kept
// here: every read and write goes to VISA-COM at once, and its failures come back unchanged.
#include <cstdio>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comvariant.h"
#include "platform/visa/visacomerror.h"
#include "platform/visa/visastatus.h"

namespace {

// Wraps the interface pointers of an open session, so that callers work with plain C++ types while
// VISA-COM sees its own enums, VARIANT_BOOLs, BSTRs and VARIANTs. A call checks its arguments,
// then the interface it is about to use, then forwards and converts the result. Output goes
// through m_pSession or m_pMessage depending on the call, and a deadline-bound clear can go
// through m_pInPlace. Both ways of clearing meet in DeviceClear, which also drops the response
// still expected. Attributes take their conversions from AttributeForm, one specialisation per
// value type.
constexpr VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The session's interface for a call, or E_UNEXPECTED on a session that is not open.
#define DFW_REQUIRE(field)                      \
    if ((field) == nullptr) return E_UNEXPECTED

}  // namespace

HRESULT CVisaComSession::SetTimeout(LONG lTimeout)
{
    // The macro hides a return and expands to an if without braces, so it belongs on a line of its
    // own in a method that returns HRESULT.
    DFW_REQUIRE(m_pSession);
    return m_pSession->put_Timeout(lTimeout);
}

HRESULT CVisaComSession::GetTimeout(LONG* plTimeout)
{
    // The pointer is checked before the session, so a null pointer on a session that is not open
    // is reported as a null pointer and not as E_UNEXPECTED. The other methods with an output
    // pointer keep this order.
    if (plTimeout == nullptr) return ReportNullPointer("GetTimeout", "plTimeout");
    DFW_REQUIRE(m_pSession);
    return m_pSession->get_Timeout(plTimeout);
}

HRESULT CVisaComSession::SetTerminationCharacter(BYTE cTermChar)
{
    // Message settings need m_pMessage, not m_pSession; each method tests the pointer it goes on
    // to dereference.
    DFW_REQUIRE(m_pMessage);
    return m_pMessage->put_TerminationCharacter(cTermChar);
}

HRESULT CVisaComSession::GetTerminationCharacter(BYTE* pcTermChar)
{
    if (pcTermChar == nullptr) return ReportNullPointer("GetTerminationCharacter", "pcTermChar");
    DFW_REQUIRE(m_pMessage);
    return m_pMessage->get_TerminationCharacter(pcTermChar);
}

HRESULT CVisaComSession::SetTerminationCharacterEnabled(bool bEnabled)
{
    DFW_REQUIRE(m_pMessage);
    // VARIANT_TRUE is -1, with all 16 bits set, so a C++ true, which converts to 1, has to be
    // translated first.
    return m_pMessage->put_TerminationCharacterEnabled(AsVariantBool(bEnabled));
}

HRESULT CVisaComSession::GetTerminationCharacterEnabled(bool* pbEnabled)
{
    if (pbEnabled == nullptr) return ReportNullPointer("GetTerminationCharacterEnabled", "pbEnabled");
    DFW_REQUIRE(m_pMessage);
    // VARIANT_BOOL is a 16-bit type, so VISA-COM writes to a local and not through the caller's
    // bool pointer. The caller's flag changes only when the call succeeds.
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = m_pMessage->get_TerminationCharacterEnabled(&value);
    if (SUCCEEDED(hr)) *pbEnabled = value != 0;
    return hr;
}

HRESULT CVisaComSession::SetSendEndEnabled(bool bEnabled)
{
    DFW_REQUIRE(m_pMessage);
    return m_pMessage->put_SendEndEnabled(AsVariantBool(bEnabled));
}

HRESULT CVisaComSession::GetSendEndEnabled(bool* pbEnabled)
{
    if (pbEnabled == nullptr) return ReportNullPointer("GetSendEndEnabled", "pbEnabled");
    DFW_REQUIRE(m_pMessage);
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = m_pMessage->get_SendEndEnabled(&value);
    if (SUCCEEDED(hr)) *pbEnabled = value != 0;
    return hr;
}

HRESULT CVisaComSession::SetProtocol(VisaIoProtocol eProtocol)
{
    // The range is checked first because the cast below would turn any number into an IOProtocol
    // without complaint.
    if (eProtocol < VisaProtocolNormal || eProtocol > VisaProtocolUsbtmcVendor)
        return ReportIoError("Unsupported VISA I/O protocol.");
    DFW_REQUIRE(m_pMessage);
    // The library's enum runs one higher than VisaIoProtocol: our 2 is sent as 3. GetProtocol
    // subtracts the same 1, so the two must change together.
    return m_pMessage->put_IOProtocol(static_cast<IOProtocol>(eProtocol + 1));
}

HRESULT CVisaComSession::GetProtocol(VisaIoProtocol* peProtocol)
{
    if (peProtocol == nullptr) return ReportNullPointer("GetProtocol", "peProtocol");
    DFW_REQUIRE(m_pMessage);
    IOProtocol protocol{};
    HRESULT hr = m_pMessage->get_IOProtocol(&protocol);
    if (FAILED(hr)) return hr;
    // Only the low 16 bits carry the protocol here. A returned 0x10003 becomes 3, passes the range
    // check and is stored as 2; without the mask it would be rejected.
    const LONG value = static_cast<LONG>(protocol) & 0xFFFF;
    if (value < PROT_NORMAL || value > PROT_USBTMC_VENDOR) return ReportIoError("Unsupported VISA I/O protocol.");
    *peProtocol = static_cast<VisaIoProtocol>(value - 1);
    return hr;
}

HRESULT CVisaComSession::ReadStatusByte(SHORT* psStatusByte)
{
    if (psStatusByte == nullptr) return ReportNullPointer("ReadStatusBte", "psStatusByte");
    DFW_REQUIRE(m_pMessage);
    return m_pMessage->ReadSTB(psStatusByte);
}

// The clear itself comes in as a callable, so that both kinds share the interface check and the
// step after it. ForgetResponse runs only after a successful clear, and its own failure becomes
// the result.
template <class ClearDevice>
HRESULT CVisaComSession::DeviceClear(ClearDevice clearDevice)
{
    DFW_REQUIRE(m_pMessage);
    // On a raw socket or serial line all a clear can drop is what has arrived.
    HRESULT hr = clearDevice();
    // What the device had pending is gone: a response a failed read left behind is not waited for.
    if (SUCCEEDED(hr)) hr = ForgetResponse();
    return hr;
}

HRESULT CVisaComSession::Clear()
{
    // The lambda dereferences m_pMessage only after DeviceClear has tested it.
    return DeviceClear([this] { return m_pMessage->Clear(); });
}

HRESULT CVisaComSession::ClearWithin(const IoDeadline& deadline)
{
    // Another library's session takes no deadline: what is left of it is its time-out.
    if (m_pInPlace == nullptr) return CIoSession::ClearWithin(deadline);
    // ClearBy receives the deadline itself. Capturing by reference works because DeviceClear runs
    // the lambda before it returns. m_pMessage must be set on this path too, although the clear
    // goes through m_pInPlace.
    return DeviceClear([&] { return m_pInPlace->ClearBy(deadline); });
}

HRESULT CVisaComSession::ReportCallTimeout()
{
    // IsTimeout compares against this same HRESULT, so a change of code here has to be made there
    // as well.
    return visa::SetVisaComError(visa::HResultFromVisa(visa::VI_ERROR_TMO),
                                 "Timeout expired before the operation completed.", IID_OF(IVisaSession));
}

bool CVisaComSession::IsTimeout(HRESULT hr) { return hr == visa::HResultFromVisa(visa::VI_ERROR_TMO); }

HRESULT CVisaComSession::Lock(VisaAccessMode eMode, LONG lLockTimeout, const std::string& requestedKey,
                              std::string& accessKey)
{
    // The mode is translated before the session is checked, so an unknown mode is reported even
    // when no session is open.
    AccessMode mode;
    switch (eMode) {
    case VisaExclusiveLock: mode = EXCLUSIVE_LOCK; break;
    case VisaSharedLock: mode = SHARED_LOCK; break;
    default: return ReportIoError("Unsupported VISA session access mode.");
    }
    DFW_REQUIRE(m_pSession);
    CComBSTR requested(requestedKey);
    CComBSTR granted;
    // CComBSTR owns both strings and frees them on every return.
    HRESULT hr = m_pSession->LockRsrc(mode, lLockTimeout, requested, &granted);
    // The caller's accessKey is overwritten only when the lock was granted; after a failure it
    // keeps its old content.
    if (SUCCEEDED(hr)) accessKey = NarrowFromBstr(granted);
    return hr;
}

HRESULT CVisaComSession::Unlock()
{
    DFW_REQUIRE(m_pSession);
    return m_pSession->UnlockRsrc();
}

HRESULT CVisaComSession::AssertTrigger(VisaTriggerProtocol eProtocol)
{
    TriggerProtocol protocol;
    // Values are matched by name, so the two enums need not share numbers, unlike the fixed offset
    // in SetProtocol. A new trigger protocol needs its own case or it is refused.
    switch (eProtocol) {
    case VisaTriggerDefault: protocol = TRIG_PROT_DEFAULT; break;
    case VisaTriggerOn: protocol = TRIG_PROT_ON; break;
    case VisaTriggerOff: protocol = TRIG_PROT_OFF; break;
    case VisaTriggerSync: protocol = TRIG_PROT_SYNC; break;
    default: return ReportIoError("Unsupported VISA trigger protocol.");
    }
    DFW_REQUIRE(m_pMessage);
    return m_pMessage->AssertTrigger(protocol);
}

HRESULT CVisaComSession::GetLastStatus(LONG* pStatus)
{
    if (pStatus == nullptr) return ReportNullPointer("GetLastStatus", "pStatus");
    DFW_REQUIRE(m_pSession);
    return m_pSession->get_LastStatus(pStatus);
}

// ---------------------------------------------------------------- attributes by number

namespace {

// How one value type crosses IVisaSession's attribute calls: the VARIANT a set sends, the type a
// get converts to, the name in the conversion failure.
template <class T>
struct AttributeForm;

// A number: sent as the VARIANT of the wider signed type Sent, read from field after the get
// converted it to vt.
template <class T, VARTYPE VT, class Sent, auto Field>
struct NumberForm {
    static constexpr VARTYPE vt = VT;
    // The cast picks the CComVariant constructor and with it the type sent: a bool true travels as
    // the LONG 1, not as a VARIANT_BOOL.
    static CComVariant Make(T v) { return CComVariant(static_cast<Sent>(v)); }
    // Reads a union member without looking at the tag, so the variant must already hold type VT.
    static T Take(const VARIANT& v) { return static_cast<T>(v.*Field); }
};

// One row per number type.
template <>
struct AttributeForm<bool> : NumberForm<bool, VT_BOOL, LONG, &VARIANT::boolVal> {
    static constexpr const char* name = "a boolean";
};
template <>
struct AttributeForm<ULONGLONG> : NumberForm<ULONGLONG, VT_UI8, LONGLONG, &VARIANT::ullVal> {
    static constexpr const char* name = "a UINT64";
};
// A value above 0x7FFFFFFF is sent as a negative LONG with the same 32 bits: 0xFFFFFFFF goes out
// as -1.
template <>
struct AttributeForm<ULONG> : NumberForm<ULONG, VT_UI4, LONG, &VARIANT::ulVal> {
    static constexpr const char* name = "a UINT32";
};
template <>
struct AttributeForm<USHORT> : NumberForm<USHORT, VT_UI2, LONG, &VARIANT::uiVal> {
    static constexpr const char* name = "a UINT16";
};
template <>
struct AttributeForm<BYTE> : NumberForm<BYTE, VT_UI1, LONG, &VARIANT::bVal> {
    static constexpr const char* name = "a UINT8";
};
// There is no vt member here, so this form cannot be used with the macro below; the string
// overloads are written out instead.
template <>
struct AttributeForm<std::string> {
    static constexpr const char* name = "a string";
    static CComVariant Make(const std::string& v) { return CComVariant(CComBSTR(v)); }
    static std::string Take(const VARIANT& v) { return NarrowFromBstr(v.bstrVal); }
};

std::string ConversionFailure(LONG lAttribute, const char* typeName)
{
    // The longest text is 80 characters, with an 11-character number and "a boolean", so it fits;
    // snprintf would cut anything longer. The ID appears in decimal: 0x3FFF00AC reads 1073676460.
    char text[120];
    std::snprintf(text, sizeof text, "GetAttribute could not convert attribute with ID %d to %s value.",
                  static_cast<int>(lAttribute), typeName);
    return text;
}

template <class T>
HRESULT SetAttributeT(IVisaSession* session, LONG lAttribute, const T& value)
{
    if (session == nullptr) return E_UNEXPECTED;
    CComVariant variant = AttributeForm<T>::Make(value);
    // VT_ERROR marks a variant whose string could not be allocated. Returning here keeps that
    // error value from being sent as the attribute.
    if (variant.vt == VT_ERROR) return E_OUTOFMEMORY;
    return session->SetAttribute(lAttribute, variant);
}

}  // namespace

// Defines the Set and Get overloads for one number type; the type of the caller's pointer selects
// the conversion. The variant is converted in place only if its type differs, and *pValue is
// written last, so a failure leaves it alone. An attribute that arrives as the LONG 300 and is
// read as a BYTE overflows in ChangeType and gives the "a UINT8" failure.
#define DFW_VISACOM_ATTRIBUTE_FORMS(T, parameter)                                                         \
    HRESULT CVisaComSession::SetAttribute(LONG lAttribute, T value)                                       \
    {                                                                                                     \
        return SetAttributeT(m_pSession, lAttribute, value);                                              \
    }                                                                                                     \
    HRESULT CVisaComSession::GetAttribute(LONG lAttribute, T* pValue)                                     \
    {                                                                                                     \
        if (pValue == nullptr) return ReportNullPointer("GetAttribute", parameter);                       \
        DFW_REQUIRE(m_pSession);                                                                          \
        CComVariant variant;                                                                              \
        HRESULT hr = m_pSession->GetAttribute(lAttribute, &variant);                                      \
        if (FAILED(hr)) return hr;                                                                        \
        if (variant.vt != AttributeForm<T>::vt && FAILED(variant.ChangeType(AttributeForm<T>::vt)))        \
            return ReportIoError(ConversionFailure(lAttribute, AttributeForm<T>::name));                  \
        *pValue = AttributeForm<T>::Take(variant);                                                        \
        return S_OK;                                                                                      \
    }

// Each type listed needs an AttributeForm specialisation above; the string is the parameter name
// used in the null pointer report.
DFW_VISACOM_ATTRIBUTE_FORMS(bool, "pbValue")
DFW_VISACOM_ATTRIBUTE_FORMS(ULONGLONG, "pullValue")
DFW_VISACOM_ATTRIBUTE_FORMS(ULONG, "pulValue")
DFW_VISACOM_ATTRIBUTE_FORMS(USHORT, "pusValue")
DFW_VISACOM_ATTRIBUTE_FORMS(BYTE, "puchValue")
#undef DFW_VISACOM_ATTRIBUTE_FORMS

HRESULT CVisaComSession::SetAttribute(LONG lAttribute, const std::string& value)
{
    return SetAttributeT(m_pSession, lAttribute, value);
}

HRESULT CVisaComSession::GetAttribute(LONG lAttribute, std::string& value)
{
    DFW_REQUIRE(m_pSession);
    CComVariant variant;
    HRESULT hr = m_pSession->GetAttribute(lAttribute, &variant);
    if (FAILED(hr)) return hr;
    // Numbers are accepted as well and become text: a LONG 42 is returned as "42".
    if (FAILED(variant.ChangeType(VT_BSTR)))
        return ReportIoError(ConversionFailure(lAttribute, AttributeForm<std::string>::name));
    // Take builds a std::string, so the result outlives the BSTR that the variant frees on return.
    value = AttributeForm<std::string>::Take(variant);
    return S_OK;
}
