#pragma once
// The binding of IVI-C sessions to COM driver objects. A session's only link to its driver object
// is its data pointer, a cookie of the Global Interface Table under which the root object's
// IIviDriver is registered; every call fetches the object anew under the session's lock and calls
// it without the lock. The framework is told the root's class id; the driver adds its exports.
#include <string_view>

#include "dfw/ivic/dfwivicerror.h"
#include "platform/atl/comptr.h"
#include "platform/com/unknown.h"
#include "platform/ivi/ividriver.h"
#include "platform/ivi/ivisession.h"

// Texts of the layer's own failures, recorded with 0xBFFA0000.
inline constexpr char kIviCTextComInit[] = "Could not initialize COM.";
inline constexpr char kIviCTextGitAccess[] = "Could not access global interface table.";
inline constexpr char kIviCTextGitRegister[] = "Could not register IVI-COM driver pointer in global interface table.";
inline constexpr char kIviCTextGitRetrieve[] =
    "Could not retrieve pointer to IVI-COM driver from global interface table.";
inline constexpr char kIviCTextGitRevoke[] = "Could not remove IVI-COM driver pointer from global interface table.";

// Takes the session's lock for a scope (nothing for VI_NULL); failures show in the next call.
class CIviSessionLock {
public:
    explicit CIviSessionLock(ViSession vi) : m_vi(vi)
    {
        if (m_vi != VI_NULL) IviSession_Lock(m_vi, nullptr);
    }
    ~CIviSessionLock()
    {
        if (m_vi != VI_NULL) IviSession_Unlock(m_vi, nullptr);
    }
    CIviSessionLock(const CIviSessionLock&) = delete;
    CIviSessionLock& operator=(const CIviSessionLock&) = delete;

private:
    ViSession m_vi;
};

// COM for the multithreaded apartment, once per thread; never undone by the layer.
HRESULT EnsureThreadComInitialized() noexcept;
HRESULT CreateDriverInstance(REFCLSID clsid, IUnknown** object) noexcept;
ViStatus GetDriverUnknownFromSession(ViSession vi, IUnknown** object) noexcept;
// As above, except that VI_NULL gives a fresh, uninitialized driver object.
ViStatus GetDriverUnknownForNullSession(REFCLSID clsid, ViSession vi, IUnknown** object) noexcept;
ViStatus DisposeDriverSession(ViSession vi) noexcept;
// The interface iid of a channel that an earlier call of this session found under `name`, when it
// still stands (dfwivicchannelcache.h), taken as the root object is, so that a thread holding the
// session's lock keeps every other thread's call out: under the session's lock while a LockSession
// holds it, else under the table's lock, which LockSession and close go through. Null when nothing
// is kept or the session is gone: the caller then looks the channel up in full.
IUnknown* FindKeptChannel(ViSession vi, std::string_view name, REFIID iid) noexcept;

// The session's driver object asked for I; a refusal is a failure status, never a null pointer.
template <class I>
ViStatus GetDriverInterface(REFCLSID clsid, ViSession vi, I** pointer, bool sessionPath = true) noexcept
{
    if (pointer == nullptr) return kViStatusGenericFailure;
    *pointer = nullptr;
    CComPtr<IUnknown> object;
    ViStatus status = sessionPath ? GetDriverUnknownFromSession(vi, &object)
                                  : GetDriverUnknownForNullSession(clsid, vi, &object);
    if (status != VI_SUCCESS) return status;
    HRESULT hr = object->QueryInterface(IID_OF(I), reinterpret_cast<void**>(pointer));
    if (SUCCEEDED(hr) && *pointer == nullptr) hr = E_NOINTERFACE;
    if (FAILED(hr) && *pointer != nullptr) {
        (*pointer)->Release();
        *pointer = nullptr;
    }
    return ConvertHResultToViStatus(vi, hr);
}

// The functions behind the exported session functions.
ViStatus IviCInitWithOptions(REFCLSID clsid, ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset,
                             ViConstString optionString, ViSession* vi) noexcept;
ViStatus IviCInit(REFCLSID clsid, ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViSession* vi) noexcept;
ViStatus IviCClose(ViSession vi) noexcept;
ViStatus IviCLockSession(ViSession vi, ViBoolean* callerHasLock) noexcept;
ViStatus IviCUnlockSession(ViSession vi, ViBoolean* callerHasLock) noexcept;

// The functions behind the exported error functions.
ViStatus IviCErrorMessage(ViSession vi, ViStatus errorCode, ViChar errorMessage[]) noexcept;
ViStatus IviCErrorQuery(REFCLSID clsid, ViSession vi, ViInt32* errorCode, ViChar errorMessage[]) noexcept;
ViStatus IviCGetError(ViSession vi, ViStatus* errorCode, ViInt32 bufferSize, ViChar description[]) noexcept;
ViStatus IviCClearError(ViSession vi) noexcept;
