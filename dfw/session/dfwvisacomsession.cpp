// Opening, setting up and closing the VISA-COM session; the facts of the open resource and its
// VISA-COM interface pointers.
#include "dfw/session/dfwvisacomsession.h"

#include "dfw/shared/dfwerrorreporting.h"
#include "platform/atl/combstr.h"
#include "platform/com/classtable.h"
#include "platform/visa/visacomerror.h"

namespace {

// Holds the life of one VISA-COM session, from opening the resource to closing it. Initialize
// closes an earlier session, sets up the base class, opens the resource through a resource manager
// and then runs FinalizeInitialize. OpenResource fills the interface fields, each of which owns
// one reference, and ReleaseInterfaces gives them all back; Close, a repeated Initialize and the
// destructor go through it. The fact getters read from the open session and return E_UNEXPECTED
// without one, while the pointer getters hand out the fields with an added reference.
constexpr DWORD kAnyServer = 0x17;  // in-process server and handler, local and remote server
// Bounds only the wait inside the resource manager's Open, in milliseconds.
constexpr LONG kOpenTimeoutMs = 2000;

// Nulling the field makes a second release harmless, which lets ReleaseInterfaces run on a session
// that is closed or only partly open.
template <class I>
void ReleaseField(I*& field)
{
    if (field != nullptr) field->Release();
    field = nullptr;
}

// The field's own type picks the interface identifier, so the two cannot disagree. On success the
// field owns a reference that ReleaseField must give back.
template <class I>
HRESULT QueryField(IVisaSession* session, I*& field)
{
    return session->QueryInterface(IID_OF(I), reinterpret_cast<void**>(&field));
}

// The framework's interface kind of a VISA hardware interface type.
VisaInterfaceType KindOfHardwareType(SHORT type)
{
    switch (type) {
    case 1: return VisaInterfaceGpib;
    case 2: return VisaInterfaceVxi;
    case 3: return VisaInterfaceGpibVxi;
    case 4: return VisaInterfaceSerial;
    case 5: return VisaInterfacePxi;
    case 6: return VisaInterfaceTcpip;
    case 7: return VisaInterfaceUsb;
    // Numbers outside 1 to 7, 0 included, are reported as "other" and not as a failure.
    default: return VisaInterfaceOther;
    }
}

// A string property of the session, narrowed; `out` is left alone when the read fails.
template <class Getter>
HRESULT ReadTextProperty(IVisaSession* session, Getter getter, std::string& out)
{
    if (session == nullptr) return E_UNEXPECTED;
    CComBSTR text;
    HRESULT hr = (session->*getter)(&text);
    if (SUCCEEDED(hr)) out = NarrowFromBstr(text);
    return hr;
}

}  // namespace

CVisaComSession::~CVisaComSession()
{
    // An open session is not left to leak its connection when its owner goes.
    ReleaseInterfaces();
}

// With a reporter, its result is what the caller sees. Without one, the text goes into a VISA-COM
// error and the code starts from E_FAIL.
HRESULT CVisaComSession::ReportIoError(const std::string& text)
{
    if (IErrorReporter* reporter = ErrorReporter()) return reporter->ReportIoError(text);
    return visa::SetVisaComError(E_FAIL, text, IID_OF(IVisaSession));
}

HRESULT CVisaComSession::ReportNullPointer(const char* pszMethod, const char* pszParameter)
{
    if (IErrorReporter* reporter = ErrorReporter()) return reporter->ReportNullPointer(pszMethod, pszParameter, "");
    return E_POINTER;
}

HRESULT CVisaComSession::ReportOutOfMemory(const char* pszText)
{
    if (IErrorReporter* reporter = ErrorReporter()) return reporter->ReportOutOfMemory(pszText);
    return E_OUTOFMEMORY;
}

HRESULT CVisaComSession::Initialize(const std::string& resourceDescriptor, IInstrErrorPoller* pErrorPoller,
                                    IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter)
{
    // A session opened before is closed, not overwritten: its connection would stay open for ever.
    ReleaseInterfaces();
    // Runs before the resource is opened, so a failure here returns with no VISA session held.
    HRESULT hr = CIoSession::Initialize(resourceDescriptor, pErrorPoller, pErrorReporter, pEnumFormatter);
    if (FAILED(hr)) return hr;
    hr = OpenResource(resourceDescriptor);
    // FinalizeInitialize runs only once the session, its message interface and the formatted I/O
    // object are all in place.
    return FAILED(hr) ? hr : FinalizeInitialize();
}

// Tries the two class identifiers in turn. When both fail, the result is built on the second
// attempt's code, the first one's being overwritten. The caller owns the manager returned.
HRESULT CVisaComSession::CreateResourceManager(IResourceManager** ppManager)
{
    HRESULT hr = CoCreateInstance(CLSID_VisaResourceManager, nullptr, kAnyServer, IID_OF(IResourceManager),
                                  reinterpret_cast<void**>(ppManager));
    if (SUCCEEDED(hr)) return hr;
    hr = CoCreateInstance(CLSID_VisaResourceManagerAlternate, nullptr, kAnyServer, IID_OF(IResourceManager),
                          reinterpret_cast<void**>(ppManager));
    if (SUCCEEDED(hr)) return hr;
    return visa::SetVisaComError(hr,
                                 "Could not create instance of VISA-COM Global Resource Manager Component. "
                                 "Make sure it is installed properly.",
                                 IID_OF(IResourceManager));
}

HRESULT CVisaComSession::OpenResource(const std::string& resourceDescriptor)
{
    IResourceManager* manager = nullptr;
    HRESULT hr = CreateResourceManager(&manager);
    if (FAILED(hr)) return hr;

    CComBSTR name(resourceDescriptor);
    CComBSTR options("");
    hr = manager->Open(name, NO_LOCK, kOpenTimeoutMs, options, &m_pSession);
    if (FAILED(hr)) {
        m_pSession = nullptr;
        // The result of the report replaces Open's own code.
        hr = ReportIoError("Failed to open VISA resource.");
    } else if (FAILED(hr = QueryField(m_pSession, m_pMessage)) ||
               FAILED(hr = QueryField(m_pSession, m_pEventManager))) {
        // A resource that is not message-based cannot carry the driver's commands.
    } else {
        // These four interfaces are optional: a failed query leaves a null field and does not fail
        // the open. Code that uses them has to test for null first.
        if (FAILED(QueryField(m_pSession, m_pInPlace))) m_pInPlace = nullptr;
        if (FAILED(QueryField(m_pSession, m_pRegister))) m_pRegister = nullptr;
        if (FAILED(QueryField(m_pSession, m_pAsyncMessage))) m_pAsyncMessage = nullptr;
        if (FAILED(QueryField(m_pSession, m_pSharedRegister))) m_pSharedRegister = nullptr;
        // The formatted I/O is a separate component, not an interface of the session, so it is
        // created here and then joined to the session by putref_IO.
        hr = CoCreateInstance(CLSID_FormattedIO488, nullptr, kAnyServer, IID_OF(IFormattedIO488),
                              reinterpret_cast<void**>(&m_pFormattedIo));
        if (FAILED(hr)) {
            m_pFormattedIo = nullptr;
            // Sets the error description only; `hr` keeps the creation failure, which is what
            // OpenResource returns.
            visa::SetVisaComError(hr,
                                  "Could not create instance of VISA-COM FormattedIO488 Component. "
                                  "Make sure this component is properly installed.",
                                  IID_OF(IFormattedIO488), visa::kFormattedIOProgId);
        } else {
            hr = m_pFormattedIo->putref_IO(m_pMessage);
        }
    }
    // Reached on every path once the manager exists. After a failure past Open, m_pSession stays
    // set, and ReleaseInterfaces closes it later.
    manager->Release();
    return hr;
}

void CVisaComSession::SetReadTerminator(const std::string& terminator)
{
    // The base class gets the terminator even when no resource is open. The device gets just the
    // last byte: "\r\n" gives 0x0A. An empty terminator leaves the device's character as it was.
    CIoSession::SetReadTerminator(terminator);
    // The device-level end of a message follows the terminator the formatted reads look for.
    if (m_pMessage != nullptr && !terminator.empty()) SetTerminationCharacter(static_cast<BYTE>(terminator.back()));
}

// The other interfaces go first and m_pSession last, because Close has to be called through it.
// With no session open the result is S_OK, so repeated calls are harmless.
HRESULT CVisaComSession::ReleaseInterfaces()
{
    ReleaseField(m_pFormattedIo);
    ReleaseField(m_pMessage);
    ReleaseField(m_pInPlace);
    ReleaseField(m_pRegister);
    ReleaseField(m_pAsyncMessage);
    ReleaseField(m_pSharedRegister);
    ReleaseField(m_pEventManager);
    if (m_pSession == nullptr) return S_OK;
    HRESULT hr = m_pSession->Close();
    // Released even when Close failed, so the failure is returned once and a later call finds
    // nothing to close.
    ReleaseField(m_pSession);
    return hr;
}

HRESULT CVisaComSession::Close()
{
    // The base class closes while the VISA interfaces are still held. If it fails, they stay held
    // and the session remains open.
    HRESULT hr = CIoSession::Close();
    if (FAILED(hr)) return hr;
    hr = ReleaseInterfaces();
    return hr;
}

// ---------------------------------------------------------------- session facts

HRESULT CVisaComSession::GetResourceName(std::string& name)
{
    return ReadTextProperty(m_pSession, &IVisaSession::get_ResourceName, name);
}

HRESULT CVisaComSession::GetInterfaceName(std::string& name)
{
    return ReadTextProperty(m_pSession, &IVisaSession::get_HardwareInterfaceName, name);
}

HRESULT CVisaComSession::GetSessionType(std::string& type)
{
    return ReadTextProperty(m_pSession, &IVisaSession::get_ResourceClass, type);
}

HRESULT CVisaComSession::GetManufacturerName(std::string& name)
{
    return ReadTextProperty(m_pSession, &IVisaSession::get_ResourceManufacturerName, name);
}

HRESULT CVisaComSession::GetInterfaceType(VisaInterfaceType* peType)
{
    if (peType == nullptr) return ReportNullPointer("GetInterfaceType", "peType");
    if (m_pSession == nullptr) return E_UNEXPECTED;
    SHORT type = 0;
    HRESULT hr = m_pSession->get_HardwareInterfaceType(&type);
    // The caller's value is written only after a successful read.
    if (SUCCEEDED(hr)) *peType = KindOfHardwareType(type);
    return hr;
}

HRESULT CVisaComSession::GetInterfaceNumber(USHORT* pusNumber)
{
    if (pusNumber == nullptr) return ReportNullPointer("GetInterfaceNumber", "pusNumber");
    if (m_pSession == nullptr) return E_UNEXPECTED;
    // The property is a signed 16-bit value and the caller's is unsigned; the cast keeps the bits,
    // so -1 is read as 65535.
    return m_pSession->get_HardwareInterfaceNumber(reinterpret_cast<SHORT*>(pusNumber));
}

HRESULT CVisaComSession::GetManufacturerId(USHORT* pusId)
{
    if (pusId == nullptr) return ReportNullPointer("GetManufacturerId", "pusId");
    if (m_pSession == nullptr) return E_UNEXPECTED;
    return m_pSession->get_ResourceManufacturerID(reinterpret_cast<SHORT*>(pusId));
}

// ---------------------------------------------------------------- interface pointers

namespace {

// A null field still gives S_OK, with null in `out`. A caller asking for an optional interface,
// such as the register one, must therefore test the pointer and not just the result.
template <class I>
HRESULT HandOut(I* field, I** out)
{
    *out = field;
    if (field != nullptr) field->AddRef();
    return S_OK;
}

}  // namespace

HRESULT CVisaComSession::GetIVisaSessionPointer(IVisaSession** ppVisaSession)
{
    if (ppVisaSession == nullptr) return ReportNullPointer("GetIVisaSessionPointer", "ppVisaSession");
    return HandOut(m_pSession, ppVisaSession);
}

HRESULT CVisaComSession::GetIFormattedIO488Pointer(IFormattedIO488** ppFormatted)
{
    if (ppFormatted == nullptr) return ReportNullPointer("GetIFormattedIO488Pointer", "ppFormatted");
    return HandOut(m_pFormattedIo, ppFormatted);
}

HRESULT CVisaComSession::GetIMessagePointer(IMessage** ppMessage)
{
    if (ppMessage == nullptr) return ReportNullPointer("GetIMessagePointer", "ppMessage");
    return HandOut(m_pMessage, ppMessage);
}

HRESULT CVisaComSession::GetIAsyncMessagePointer(IAsyncMessage** ppAsyncMessage)
{
    if (ppAsyncMessage == nullptr) return ReportNullPointer("GetIAsyncMessagePointer", "ppAsyncMessage");
    return HandOut(m_pAsyncMessage, ppAsyncMessage);
}

HRESULT CVisaComSession::GetIRegisterPointer(IRegister** ppRegister)
{
    if (ppRegister == nullptr) return ReportNullPointer("GetIRegisterPointer", "ppRegister");
    return HandOut(m_pRegister, ppRegister);
}

HRESULT CVisaComSession::GetISharedRegisterPointer(ISharedRegister** ppSharedRegister)
{
    if (ppSharedRegister == nullptr) return ReportNullPointer("GetISharedRegisterPointer", "ppSharedRegister");
    return HandOut(m_pSharedRegister, ppSharedRegister);
}

HRESULT CVisaComSession::GetIEventManagerPointer(IEventManager** ppEventManager)
{
    if (ppEventManager == nullptr) return ReportNullPointer("GetIEventManagerPointer", "ppEventManager");
    HandOut(m_pEventManager, ppEventManager);
    // Unlike the other pointer getters, this one tells a missing interface by S_FALSE. SUCCEEDED
    // accepts that too, so callers must compare with S_OK or test the pointer.
    return m_pEventManager != nullptr ? S_OK : S_FALSE;
}
