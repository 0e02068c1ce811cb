#include "dfw/ivic/dfwivicdriverbase.h"

#include <atomic>
#include <cstdint>

#include "dfw/ivic/dfwivicchannelcache.h"
#include "dfw/ivic/dfwivicdriverconvert.h"
#include "dfw/ivic/dfwivicthreadlocal.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "platform/com/git.h"

namespace {

constexpr HRESULT kRpcChangedMode = static_cast<HRESULT>(0x80010106);

CThreadLocal<bool>& ComInitializedOnThread()
{
    static CThreadLocal<bool> flag(false);
    return flag;
}

// The table is one object for the life of the process: it is created through COM once and kept,
// one reference held for good, so that a call does not look its class up again. A failed
// creation is tried again on the next call.
HRESULT GlobalInterfaceTable(IGlobalInterfaceTable** table)
{
    static std::atomic<IGlobalInterfaceTable*> kept{nullptr};
    IGlobalInterfaceTable* known = kept.load(std::memory_order_acquire);
    if (known == nullptr) {
        HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                                      reinterpret_cast<void**>(&known));
        if (FAILED(hr) || known == nullptr) {
            *table = nullptr;
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        IGlobalInterfaceTable* expected = nullptr;
        if (!kept.compare_exchange_strong(expected, known, std::memory_order_acq_rel)) {
            known->Release();  // another thread kept its own first
            known = expected;
        }
    }
    known->AddRef();
    *table = known;
    return S_OK;
}

DWORD CookieOf(ViAddr data) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(data)); }

// Drops whatever error object a clean-up step left, so that it cannot pose as a later failure's.
void DropErrorObject()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

// Undoes a binding that failed after Initialize succeeded: the registration (when made), the
// driver's session and object, and the IVI-C session. The failure is then the thread's to read.
ViStatus UndoBinding(IIviDriver* driver, ViSession* vi, DWORD cookie, ViStatus status, std::string_view text)
{
    CComPtr<IGlobalInterfaceTable> table;
    if (cookie != 0 && SUCCEEDED(GlobalInterfaceTable(&table))) table->RevokeInterfaceFromGlobal(cookie);
    driver->Close();
    DropErrorObject();
    if (*vi != VI_NULL) IviSession_Dispose(*vi);
    *vi = VI_NULL;
    if (text.empty()) text = GetStatusMessage(status);
    return SetIviCError(VI_NULL, status, text);
}

// Binds an initialized driver to a new session in *vi. Any failure leaves nothing behind.
ViStatus RegisterDriverInSession(IIviDriver* driver, ViSession* vi)
{
    *vi = VI_NULL;
    ViStatus status = IviSession_New(vi);
    if (status != VI_SUCCESS) return UndoBinding(driver, vi, 0, status, {});
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GlobalInterfaceTable(&table)) || !table)
        return UndoBinding(driver, vi, 0, kViErrorCannotRecover, kIviCTextGitAccess);
    DWORD cookie = 0;
    if (FAILED(table->RegisterInterfaceInGlobal(driver, IID_IUnknown, &cookie)) || cookie == 0)
        return UndoBinding(driver, vi, 0, kViErrorCannotRecover, kIviCTextGitRegister);
    status = IviSession_SetDataPtr(*vi, reinterpret_cast<ViAddr>(static_cast<uintptr_t>(cookie)));
    if (status != VI_SUCCESS) return UndoBinding(driver, vi, cookie, status, {});
    return VI_SUCCESS;
}

}  // namespace

HRESULT EnsureThreadComInitialized() noexcept
{
    try {
        bool& initialized = ComInitializedOnThread().GetValue();
        if (initialized) return S_OK;
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (hr == kRpcChangedMode) return S_OK;
        if (hr == S_FALSE) {
            CoUninitialize();  // the thread's owner initialised COM; keep its count as it was
            return S_OK;
        }
        if (FAILED(hr)) return hr;
        initialized = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateDriverInstance(REFCLSID clsid, IUnknown** object) noexcept
{
    *object = nullptr;
    HRESULT hr = EnsureThreadComInitialized();
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(object));
    if (SUCCEEDED(hr) && *object == nullptr) hr = E_NOINTERFACE;
    return hr;
}

ViStatus GetDriverUnknownFromSession(ViSession vi, IUnknown** object) noexcept
{
    *object = nullptr;
    CIviSessionLock lock(vi);
    if (FAILED(EnsureThreadComInitialized())) return SetIviCError(vi, kViErrorCannotRecover, kIviCTextComInit);
    ViAddr data = nullptr;
    ViStatus status = IviSession_GetDataPtr(vi, &data);
    if (status != VI_SUCCESS) return status;
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GlobalInterfaceTable(&table)) || !table)
        return SetIviCError(vi, kViErrorCannotRecover, kIviCTextGitAccess);
    const DWORD cookie = CookieOf(data);
    if (cookie == 0 || FAILED(table->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(object))) ||
        *object == nullptr)
        return SetIviCError(vi, kViErrorCannotRecover, kIviCTextGitRetrieve);
    return VI_SUCCESS;
}

ViStatus GetDriverUnknownForNullSession(REFCLSID clsid, ViSession vi, IUnknown** object) noexcept
{
    if (vi != VI_NULL) return GetDriverUnknownFromSession(vi, object);
    return SUCCEEDED(CreateDriverInstance(clsid, object)) ? VI_SUCCESS : kViStatusGenericFailure;
}

IUnknown* FindKeptChannel(ViSession vi, std::string_view name, REFIID iid) noexcept
{
    // A thread without COM, or a session that is gone or cannot be locked, is left to the full
    // look-up, which reports it.
    if (vi == VI_NULL || FAILED(EnsureThreadComInitialized())) return nullptr;
    // The session's lock costs more than the rest of a call's frame; while no LockSession holds
    // it, the table's own lock orders the look-up with LockSession and close (dfwivicchannelcache.h).
    bool lockNeeded = false;
    IUnknown* channel = ivic_channel_cache::Find(vi, name, iid, false, &lockNeeded);
    if (!lockNeeded || IviSession_Lock(vi, nullptr) != VI_SUCCESS) return channel;
    channel = ivic_channel_cache::Find(vi, name, iid, true, &lockNeeded);
    IviSession_Unlock(vi, nullptr);
    return channel;
}

ViStatus DisposeDriverSession(ViSession vi) noexcept
{
    // Under the session's lock: a call fetching the driver object holds it from reading the
    // cookie to taking the object out of the table, so it meets either the live session or none,
    // never a session whose cookie is already revoked. The lock ends with the session.
    CIviSessionLock lock(vi);
    ViAddr data = nullptr;
    ViStatus status = IviSession_GetDataPtr(vi, &data);
    if (status != VI_SUCCESS) return status;
    // From here no call takes a kept channel of the session: it looks the channel up in full,
    // which waits for this lock and then finds the session gone.
    ivic_channel_cache::BeginClose(vi);
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GlobalInterfaceTable(&table)) || !table)
        status = SetIviCError(vi, kViErrorCannotRecover, kIviCTextGitAccess);
    else if (FAILED(table->RevokeInterfaceFromGlobal(CookieOf(data))))
        status = SetIviCError(vi, kViErrorCannotRecover, kIviCTextGitRevoke);
    ViStatus disposed = IviSession_Dispose(vi);
    // After the session is gone, so that no call still under way can keep a channel for it.
    ivic_channel_cache::Forget(vi);
    return status != VI_SUCCESS ? status : disposed;
}

ViStatus IviCInitWithOptions(REFCLSID clsid, ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset,
                             ViConstString optionString, ViSession* vi) noexcept
{
    if (vi == nullptr) return kViErrorNullPointer;
    *vi = VI_NULL;
    return IviCCall(VI_NULL, [&]() -> ViStatus {
        CComPtr<IUnknown> object;
        if (FAILED(CreateDriverInstance(clsid, &object)) || !object) return kViStatusGenericFailure;
        CComPtr<IIviDriver> driver;
        HRESULT hr = object->QueryInterface(IID_OF(IIviDriver), reinterpret_cast<void**>(&driver));
        if (FAILED(hr) || !driver) return ConvertHResultToViStatus(VI_NULL, FAILED(hr) ? hr : E_NOINTERFACE);
        CInParam<BSTR> name(resourceName);
        CInParam<bool> id(idQuery);
        CInParam<bool> resetting(reset);
        CInParam<BSTR> options(optionString);
        hr = driver->Initialize(name.m_val, id.m_val, resetting.m_val, options.m_val);
        if (FAILED(hr)) return ConvertHResultToViStatus(VI_NULL, hr);
        // A warning of Initialize is taken off the thread now and recorded with the new session.
        IErrorInfo* warning = nullptr;
        if (hr != S_OK) GetErrorInfo(0, &warning);
        ViStatus status = RegisterDriverInSession(driver, vi);
        if (status == VI_SUCCESS && hr != S_OK) {
            SetErrorInfo(0, warning);
            status = ConvertHResultToViStatus(*vi, hr);
        }
        if (warning) warning->Release();
        return status;
    });
}

ViStatus IviCInit(REFCLSID clsid, ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViSession* vi) noexcept
{
    if (vi == nullptr) return kViErrorNullPointer;
    return IviCInitWithOptions(clsid, resourceName, idQuery, reset, "", vi);
}

ViStatus IviCClose(ViSession vi) noexcept
{
    return IviCCall(vi, [&]() -> ViStatus {
        CComPtr<IUnknown> object;
        ViStatus status = GetDriverUnknownFromSession(vi, &object);
        if (status != VI_SUCCESS) return status;
        CComPtr<IIviDriver> driver;
        HRESULT hr = object->QueryInterface(IID_OF(IIviDriver), reinterpret_cast<void**>(&driver));
        if (SUCCEEDED(hr) && !driver) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = driver->Close();
        status = ConvertHResultToViStatus(vi, hr);
        ViStatus disposed = DisposeDriverSession(vi);
        return status == VI_SUCCESS ? disposed : status;
    });
}

// The result is the shared components' own; the hold is noted around it for the kept channels.
ViStatus IviCLockSession(ViSession vi, ViBoolean* callerHasLock) noexcept
{
    // A caller that says it holds the lock takes nothing more.
    if (callerHasLock != nullptr && *callerHasLock) return IviSession_Lock(vi, callerHasLock);
    if (!ivic_channel_cache::NoteLockHeld(vi))
        return SetIviCError(vi, kViErrorOutOfMemory, GetStatusMessage(kViErrorOutOfMemory));
    const ViStatus status = IviSession_Lock(vi, callerHasLock);
    if (status != VI_SUCCESS) ivic_channel_cache::NoteLockReleased(vi);
    return status;
}

ViStatus IviCUnlockSession(ViSession vi, ViBoolean* callerHasLock) noexcept
{
    const bool releases = callerHasLock == nullptr || *callerHasLock;
    const ViStatus status = IviSession_Unlock(vi, callerHasLock);
    if (releases && status == VI_SUCCESS) ivic_channel_cache::NoteLockReleased(vi);
    return status;
}

ViStatus IviCErrorMessage(ViSession, ViStatus errorCode, ViChar errorMessage[]) noexcept
{
    // The message buffer of the classic functions holds 256 bytes.
    return IviCopyTextToBuffer(GetStatusMessage(errorCode), 256, errorMessage);
}

ViStatus IviCErrorQuery(REFCLSID clsid, ViSession vi, ViInt32* errorCode, ViChar errorMessage[]) noexcept
{
    if (errorCode == nullptr) return SetIviCError(vi, kViErrorNullPointer, "Parameter ErrorCode is VI_NULL.");
    return IviCCall(vi, [&]() -> ViStatus {
        CComPtr<IIviDriverUtility> utility;
        ViStatus status = GetDriverInterface(clsid, vi, &utility);
        if (status != VI_SUCCESS) return status;
        CInOutParam<LONG> code(errorCode);
        COutParam<BSTR> message;
        HRESULT hr = utility->ErrorQuery(&code, &message);
        status = ConvertHResultToViStatus(vi, hr);
        if (hr >= 0) {
            code.CopyTo(errorCode);
            ViStatus copied = message.CopyBstrToViBuffer(256, errorMessage);
            if (status == VI_SUCCESS) status = copied;
        }
        return status;
    });
}

ViStatus IviCGetError(ViSession vi, ViStatus* errorCode, ViInt32 bufferSize, ViChar description[]) noexcept
{
    return IviSession_GetError(vi, bufferSize, errorCode, description);
}

ViStatus IviCClearError(ViSession vi) noexcept { return IviSession_ClearError(vi); }
