/*
 * Puts a COM face on session opening and resource name parsing, and registers the classes that
 * clients create. Arguments arrive as BSTRs and are narrowed for the VISA code beneath; its status
 * codes return as HRESULTs, with the reason stored as COM error information. Methods check their
 * output pointers before use, and those that open or parse catch every exception so that none
 * crosses the COM boundary. Registration runs once per process and remembers its outcome.
 */
#include "platform/visa/visaresourcemanager.h"

#include <mutex>

#include "platform/atl/classfactory.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/visa/formattedio488.h"
#include "platform/visa/visacomerror.h"
#include "platform/visa/visacomsession.h"

namespace visa {

namespace {

HRESULT NullOutput() { return NullPointerError(IID_OF(IResourceManager)); }

// Hands out a newly allocated string that the caller must free, as COM requires of output BSTRs. A
// null result from the conversion is reported as lack of memory.
HRESULT Text(BSTR* out, const char* text)
{
    if (!out) return NullOutput();
    *out = BstrFromNarrow(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Stores the reason and returns the matching failure code in one step, so callers can return its
// result directly.
HRESULT Refuse(ViStatus status, const std::string& why)
{
    return SetVisaComError(HResultFromVisa(status), why, IID_OF(IResourceManager));
}

}  // namespace

HRESULT ResourceManager::get_SoftwareManufacturerName(BSTR* pVal) { return Text(pVal, kVisaManufacturerName); }

HRESULT ResourceManager::get_SoftwareManufacturerID(SHORT* pVal)
{
    if (!pVal) return NullOutput();
    *pVal = kVisaManufacturerId;
    return S_OK;
}

HRESULT ResourceManager::get_Description(BSTR* pVal)
{
    return Text(pVal, "VISA-COM resource manager for TCPIP SOCKET, TCPIP INSTR (VXI-11) and ASRL resources");
}

HRESULT ResourceManager::get_ComponentVersion(LONG* pVal)
{
    if (!pVal) return NullOutput();
    *pVal = kVisaComComponentVersion;
    return S_OK;
}

HRESULT ResourceManager::get_ProgID(BSTR* pVal)
{
    if (!pVal) return NullOutput();
    *pVal = SysAllocString(kResourceManagerProgId);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT ResourceManager::get_SpecVersion(LONG* pVal)
{
    if (!pVal) return NullOutput();
    *pVal = kVisaComSpecVersion;
    return S_OK;
}

HRESULT ResourceManager::FindRsrc(BSTR, SAFEARRAY** ppsaList)
{
    // A null list pointer is tolerated, because the search is refused whatever the arguments are.
    if (ppsaList) *ppsaList = nullptr;
    return Refuse(VI_ERROR_RSRC_NFOUND, "Resources cannot be searched for here; open them by name.");
}

HRESULT ResourceManager::Open(BSTR resourceName, AccessMode mode, LONG openTimeout, BSTR optionString,
                              IVisaSession** vi)
{
    // The output is cleared before any work, so a caller that ignores the HRESULT finds null and
    // not a stale pointer.
    if (!vi) return NullOutput();
    *vi = nullptr;
    try {
        std::unique_ptr<Session> session;
        std::string why;
        ViStatus status = VisaComSession::OpenResource(NarrowFromBstr(resourceName), mode, openTimeout, session, why);
        if (VisaFailed(status)) return Refuse(status, why);
        // Ownership of the open session moves into the COM object here. The option string is
        // looked at only now, after the resource has been opened.
        return VisaComSession::Create(std::move(session), NarrowFromBstr(optionString), vi);
    } catch (const std::bad_alloc&) {
        return Refuse(VI_ERROR_ALLOC, "Out of memory.");
    } catch (...) {
        return Refuse(VI_ERROR_SYSTEM_ERROR, "Unexpected failure while opening the resource.");
    }
}

HRESULT ResourceManager::ParseRsrc(BSTR resourceName, SHORT* pInterfaceType, SHORT* pInterfaceNumber,
                                   BSTR* pSessionType)
{
    // All three outputs are required, and they are checked before the first one is written.
    if (!pInterfaceType || !pInterfaceNumber || !pSessionType) return NullOutput();
    *pSessionType = nullptr;
    try {
        ParseResult parsed = ParseResourceName(NarrowFromBstr(resourceName));
        // On a bad name the two numbers stay untouched and the session type stays null; only the
        // parser's reason is passed on.
        if (!parsed.name) return Refuse(VI_ERROR_INV_RSRC_NAME, parsed.error);
        *pInterfaceType = static_cast<SHORT>(parsed.name->interfaceType);
        *pInterfaceNumber = parsed.name->board;
        return Text(pSessionType, parsed.name->SessionType().c_str());
    } catch (...) {
        return Refuse(VI_ERROR_ALLOC, "Out of memory.");
    }
}

}  // namespace visa

namespace {

// Makes a class factory around the creator and enters it in the class table for in-process use.
// The local smart pointer gives up its own reference on return.
HRESULT RegisterClass(const CLSID& clsid, const char16_t* progId, CreatorFunc creator)
{
    CComPtr<IUnknown> factory;
    HRESULT hr = CComClassFactory::CreateClassObject(creator, IID_IUnknown, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;  // kept for the life of the process
    return RegisterClassInTable(ClassEntry{clsid, progId, {}, {}}, factory, CLSCTX_INPROC_SERVER, &cookie);
}

}  // namespace

// May be called repeatedly and from several threads: call_once makes later callers wait for the
// first run, and then all of them read the same stored result.
HRESULT RegisterVisaComClasses() noexcept
{
    static std::once_flag once;
    static HRESULT result = S_OK;
    try {
        std::call_once(once, [] {
            auto rm = &CComCreator<CComObject<visa::ResourceManager>>::CreateInstance;
            auto fio = &CComCreator<CComObject<visa::FormattedIO488>>::CreateInstance;
            result = RegisterClass(CLSID_VisaResourceManager, visa::kResourceManagerProgId, rm);
            // A second class ID for the same resource manager, registered with an empty ProgID.
            // Each registration runs only if the one before it succeeded, so result keeps the
            // first failure.
            if (SUCCEEDED(result)) result = RegisterClass(CLSID_VisaResourceManagerAlternate, u"", rm);
            if (SUCCEEDED(result)) result = RegisterClass(CLSID_FormattedIO488, visa::kFormattedIOProgId, fio);
        });
    } catch (...) {
        // An exception leaves the once_flag unset, so the next call tries again, whereas a failed
        // HRESULT is kept for good.
        return E_OUTOFMEMORY;
    }
    return result;
}
