/*
 * Implements the calls of a COM session object by translating them to the Session in m_session. A
 * typical method checks and clears its output pointers, then hands Run a lambda that converts the
 * arguments, calls the Session and returns a VISA status. A body that finds an error itself
 * reports it through m_session->Fail, because Run takes the error text from m_session->Why.
 * OpenResource yields an open, optionally locked Session and Create wraps it in an object; Init
 * reuses OpenResource to replace a closed Session.
 */
#include "platform/visa/visacomsession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/atl/comvariant.h"
#include "platform/com/bstr.h"

namespace visa {

namespace {

constexpr ViStatus VI_ERROR_NENABLED = VisaCode(0xBFFF002F);
// Connections need a moment even when the caller's open time-out is shorter.
constexpr uint32_t kMinConnectMs = 2000;

// Any negative time-out means no limit: -1 and -5 both give VI_TMO_INFINITE, while 0 and above
// pass through unchanged.
uint32_t WaitMs(LONG timeout) { return timeout < 0 ? VI_TMO_INFINITE : static_cast<uint32_t>(timeout); }

// Compares for equality, so extra bits hide a lock: exclusive with LOAD_CONFIG (1 + 4 = 5) gives
// None. Combined flags have to be masked first, as OpenResource does.
LockKind LockKindOf(AccessMode mode)
{
    return mode == EXCLUSIVE_LOCK ? LockKind::Exclusive : mode == SHARED_LOCK ? LockKind::Shared : LockKind::None;
}

std::string EventText(EventType type)
{
    char text[96];
    std::snprintf(text, sizeof text, "Event 0x%08X is not raised by this session.", static_cast<uint32_t>(type));
    return text;
}

}  // namespace

ViStatus VisaComSession::OpenResource(std::string_view name, AccessMode mode, LONG openTimeout,
                                      std::unique_ptr<Session>& session, std::string& why)
{
    // Refuses unknown bits and the two locks together before anything is opened: 8 fails the first
    // test, 3 (1 + 2) the second, while 5 (1 + 4) passes.
    if (mode & ~(EXCLUSIVE_LOCK | SHARED_LOCK | LOAD_CONFIG) || (mode & EXCLUSIVE_LOCK && mode & SHARED_LOCK)) {
        why = "The access mode must be 0, 1 (exclusive lock), 2 (shared lock) or 4 (load configuration).";
        return VI_ERROR_INV_ACC_MODE;
    }
    ViStatus status;
    // The minimum applies to the connection alone: an openTimeout of 500 connects with 2000 ms,
    // yet the Lock below gets 500. VI_TMO_INFINITE is the largest uint32_t, so max keeps it.
    session = Session::Open(name, std::max(WaitMs(openTimeout), kMinConnectMs), status, why);
    if (!session) return status;
    // No stored configurations exist here, so LOAD_CONFIG loads nothing.
    LockKind lock = LockKindOf(static_cast<AccessMode>(mode & (EXCLUSIVE_LOCK | SHARED_LOCK)));
    if (lock == LockKind::None) return VI_SUCCESS;
    std::string key;
    status = session->Lock(lock, WaitMs(openTimeout), {}, key);
    // The reason lives in the session, so it is copied out before reset destroys the session.
    if (VisaFailed(status)) {
        why = session->Why();
        session.reset();
    }
    return status;
}

HRESULT VisaComSession::Create(std::unique_ptr<Session> session, std::string optionString, IVisaSession** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    CComObject<VisaComSession>* object = nullptr;
    HRESULT hr = CComObject<VisaComSession>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // The session has to be in place before an interface pointer leaves, since Run and OfferFor
    // dereference m_session without a null check. The QueryInterface below adds the caller's one
    // reference.
    object->m_session = std::move(session);
    object->m_optionString = std::move(optionString);
    return object->QueryInterface(IID_OF(IVisaSession), reinterpret_cast<void**>(out));
}

// Stands in for Run when an output pointer is missing: it records E_POINTER as the last status and
// sets a fixed error text without asking the Session.
HRESULT VisaComSession::NullPointer() noexcept
{
    ObjectLock lock(this);
    m_lastStatus = E_POINTER;
    return NullPointerError(IID_OF(IVisaSession));
}

// Any non-zero number becomes VARIANT_TRUE, which is -1, so a caller comparing with VARIANT_TRUE
// gets a match. On failure *out keeps its old value.
HRESULT VisaComSession::GetBool(uint32_t id, VARIANT_BOOL* out) noexcept
{
    if (!out) return NullPointer();
    LONG value = 0;
    HRESULT hr = GetAs(id, &value);
    if (SUCCEEDED(hr)) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT VisaComSession::GetText(uint32_t id, BSTR* out) noexcept
{
    if (!out) return NullPointer();
    *out = nullptr;
    return Run([&] {
        AttrValue value;
        ViStatus status = m_session->GetAttribute(id, value);
        if (VisaFailed(status)) return status;
        *out = BstrFromNarrow(value.text);
        return *out ? status : m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
    });
}

HRESULT VisaComSession::get_ComponentVersion(LONG* pVal)
{
    if (!pVal) return NullPointer();
    *pVal = kVisaComComponentVersion;
    // The empty body is there for Run's side effect: LastStatus then shows this call as
    // successful.
    return Run([] { return VI_SUCCESS; });
}

HRESULT VisaComSession::get_SpecVersion(LONG* pVal)
{
    if (!pVal) return NullPointer();
    *pVal = kVisaComSpecVersion;
    return Run([] { return VI_SUCCESS; });
}

// Joins the interface prefix with the device path or, where that is empty, the board number: board
// 3 of a serial resource gives ASRL3, board 0 of another type TCPIP0.
HRESULT VisaComSession::get_HardwareInterfaceName(BSTR* pVal)
{
    if (!pVal) return NullPointer();
    *pVal = nullptr;
    return Run([&] {
        const ResourceName& name = m_session->Name();
        std::string text = name.interfaceType == InterfaceType::Asrl ? "ASRL" : "TCPIP";
        text += name.devicePath.empty() ? std::to_string(name.board) : name.devicePath;
        *pVal = BstrFromNarrow(text);
        return *pVal ? VI_SUCCESS : m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
    });
}

HRESULT VisaComSession::get_LockState(AccessMode* pVal)
{
    if (!pVal) return NullPointer();
    return Run([&] {
        LockKind held = m_session->HeldLock();
        *pVal = held == LockKind::Exclusive ? EXCLUSIVE_LOCK : held == LockKind::Shared ? SHARED_LOCK : NO_LOCK;
        return VI_SUCCESS;
    });
}

HRESULT VisaComSession::get_OptionString(BSTR* pVal)
{
    if (!pVal) return NullPointer();
    *pVal = nullptr;
    return Run([&] {
        *pVal = BstrFromNarrow(m_optionString);
        return *pVal ? VI_SUCCESS : m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
    });
}

HRESULT VisaComSession::get_ProgID(BSTR* pVal)
{
    if (!pVal) return NullPointer();
    *pVal = SysAllocString(kResourceManagerProgId);
    return *pVal ? Run([] { return VI_SUCCESS; }) : E_OUTOFMEMORY;
}

HRESULT VisaComSession::get_LastStatus(HRESULT* pVal)
{
    if (!pVal) return NullPointer();
    // Bypasses Run, which would overwrite the very status being asked for.
    ObjectLock lock(this);
    *pVal = m_lastStatus;
    return S_OK;
}

HRESULT VisaComSession::GetAttribute(LONG attribute, VARIANT* pValue)
{
    if (!pValue) return NullPointer();
    // VariantInit does not free old contents, so *pValue is treated as pure output; it stays
    // VT_EMPTY when the body fails.
    VariantInit(pValue);
    return Run([&] {
        uint32_t id = static_cast<uint32_t>(attribute);
        AttrType type;
        AttrValue value;
        ViStatus status = m_session->GetAttribute(id, value, type);
        if (VisaFailed(status)) return status;
        CComVariant result;
        // The casts choose the variant's type to match the attribute, so a UInt16 arrives as
        // VT_UI2; without them the declared type of value.number would decide.
        switch (type) {
        case AttrType::Bool: result = value.number != 0; break;
        case AttrType::UInt8: result = static_cast<BYTE>(value.number); break;
        case AttrType::Int16: result = static_cast<SHORT>(value.number); break;
        case AttrType::UInt16: result = static_cast<USHORT>(value.number); break;
        case AttrType::Int32: result = static_cast<LONG>(value.number); break;
        case AttrType::UInt32: result = static_cast<ULONG>(value.number); break;
        case AttrType::UInt64: result = static_cast<ULONGLONG>(value.number); break;
        case AttrType::String: result = value.text.c_str(); break;
        }
        // A string that cannot be copied turns the variant into VT_ERROR. The test precedes
        // Detach, which moves the contents to the caller.
        if (result.vt == VT_ERROR) return m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
        result.Detach(pValue);
        return status;
    });
}

HRESULT VisaComSession::SetAttribute(LONG attribute, VARIANT value)
{
    return Run([&] {
        uint32_t id = static_cast<uint32_t>(attribute);
        AttrType type;
        // The attribute's type is looked up first because it decides the conversion: strings go
        // through VT_BSTR, every other type through VT_I8, which holds the full LONG and ULONG
        // ranges. A VT_I2 of 7 reaches the Session as the number 7.
        ViStatus status = m_session->AttributeType(id, type);
        if (VisaFailed(status)) return status;
        CComVariant converted;
        if (FAILED(converted.ChangeType(type == AttrType::String ? VT_BSTR : VT_I8, &value)))
            return m_session->Fail(VI_ERROR_NSUP_ATTR_STATE,
                                   "The value's type does not suit attribute " + std::to_string(id) + ".");
        AttrValue v;
        if (type == AttrType::String)
            v.text = NarrowFromBstr(converted.bstrVal);
        else
            v.number = converted.llVal;
        return m_session->SetAttribute(id, v);
    });
}

// The caller may pass a null accessKey. A key is handed out just when Lock yields a non-empty one,
// so a successful call can still leave *accessKey null.
HRESULT VisaComSession::LockRsrc(AccessMode type, LONG lockTimeout, BSTR requestedKey, BSTR* accessKey)
{
    if (accessKey) *accessKey = nullptr;
    return Run([&] {
        std::string key;
        ViStatus status = m_session->Lock(LockKindOf(type), WaitMs(lockTimeout), NarrowFromBstr(requestedKey), key);
        if (VisaFailed(status) || !accessKey || key.empty()) return status;
        *accessKey = BstrFromNarrow(key);
        return *accessKey ? status : m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
    });
}

HRESULT VisaComSession::UnlockRsrc()
{
    return Run([&] { return m_session->Unlock(); });
}

HRESULT VisaComSession::Init(BSTR resourceName, AccessMode mode, LONG initTimeout, BSTR optionString)
{
    return Run([&] {
        // Close keeps the old Session object, so there is one to ask here. The new session is
        // opened into a local variable, so a failed open leaves the old one in m_session to hold
        // the reason that Run reports.
        if (m_session->IsOpen())
            return m_session->Fail(VI_ERROR_INV_SETUP,
                                   "The session is already open; close it before opening another resource.");
        std::unique_ptr<Session> opened;
        std::string why;
        ViStatus status = OpenResource(NarrowFromBstr(resourceName), mode, initTimeout, opened, why);
        if (VisaFailed(status)) return m_session->Fail(status, why);
        m_session = std::move(opened);
        m_optionString = NarrowFromBstr(optionString);
        return status;
    });
}

HRESULT VisaComSession::Close()
{
    return Run([&] {
        // Closes the Session but keeps the object, because later calls and Init still dereference
        // m_session.
        m_session->Close();
        return VI_SUCCESS;
    });
}

HRESULT VisaComSession::AssertTrigger(TriggerProtocol protocol)
{
    return Run([&] { return m_session->AssertTrigger(protocol); });
}

HRESULT VisaComSession::Clear()
{
    return Run([&] { return m_session->Clear(); });
}

HRESULT VisaComSession::ClearBy(const IoDeadline& deadline)
{
    return Run([&] { return m_session->Clear(deadline); });
}

HRESULT VisaComSession::ReadSTB(SHORT* pStatusByte)
{
    if (!pStatusByte) return NullPointer();
    return Run([&] {
        uint16_t stb = 0;
        ViStatus status = m_session->ReadStatusByte(stb);
        if (!VisaFailed(status)) *pStatusByte = static_cast<SHORT>(stb);
        return status;
    });
}

ViStatus VisaComSession::ReadBytes(LONG count)
{
    // Storage a huge read needed is not kept for the small ones after it.
    constexpr size_t kKeptCapacity = size_t{1} << 20;
    // Swapping with an empty temporary frees the storage, which clear() need not do. After a 5 MB
    // reply the next call drops the buffer, as its capacity exceeds 1,048,576 bytes; smaller
    // buffers are reused.
    if (m_readBytes.capacity() > kKeptCapacity) std::string().swap(m_readBytes);
    if (count < 0) return m_session->Fail(VI_ERROR_INV_PARAMETER, "The read count must not be negative.");
    return m_session->Read(static_cast<size_t>(count), m_readBytes);
}

HRESULT VisaComSession::Read(LONG count, SAFEARRAY** pBuffer)
{
    if (!pBuffer) return NullPointer();
    *pBuffer = nullptr;
    return Run([&] {
        // Up to this count the bytes go straight into the array handed out.
        constexpr LONG kDirectCount = 1 << 16;
        // 65536 still takes the direct way; 65537 goes through m_readBytes, and the array is then
        // sized by the bytes received, not by count. Zero and negative counts fall through to
        // ReadBytes as well.
        if (count > 0 && count <= kDirectCount) return ReadIntoArray(static_cast<size_t>(count), pBuffer);
        ViStatus status = ReadBytes(count);
        if (VisaFailed(status)) return status;
        return NewByteArray(m_readBytes.data(), m_readBytes.size(), pBuffer) ? status : OutOfMemoryForBytes();
    });
}

// Lets the Session write into the array's own storage, which saves a copy when the reply fills it.
// A 20-byte reply to a count of 1024 is copied into a second array of 20, so the array's length is
// the reply's length.
ViStatus VisaComSession::ReadIntoArray(size_t count, SAFEARRAY** out)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    void* bytes = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &bytes))) {
        if (array) SafeArrayDestroy(array);
        return OutOfMemoryForBytes();
    }
    size_t got = 0;
    ViStatus status = m_session->Read(static_cast<uint8_t*>(bytes), count, got);
    // A shorter reply gets an array of its own length.
    SAFEARRAY* exact = array;
    // The copy has to precede SafeArrayUnaccessData, as bytes points into array. If it fails, the
    // failing status sends array to destruction below.
    if (!VisaFailed(status) && got < count && !NewByteArray(bytes, got, &exact)) status = OutOfMemoryForBytes();
    SafeArrayUnaccessData(array);
    // An array whose data is still being accessed cannot be destroyed, hence the order. It goes
    // when the call failed or the shorter copy replaced it.
    if (VisaFailed(status) || exact != array) SafeArrayDestroy(array);
    if (!VisaFailed(status)) *out = exact;
    return status;
}

bool VisaComSession::NewByteArray(const void* data, size_t size, SAFEARRAY** out)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    void* bytes = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &bytes))) {
        if (array) SafeArrayDestroy(array);
        return false;
    }
    if (size) std::memcpy(bytes, data, size);
    SafeArrayUnaccessData(array);
    *out = array;
    return true;
}

ViStatus VisaComSession::OutOfMemoryForBytes() { return m_session->Fail(VI_ERROR_ALLOC, "Out of memory for the bytes read."); }

HRESULT VisaComSession::ReadString(LONG count, BSTR* pBuffer)
{
    if (!pBuffer) return NullPointer();
    *pBuffer = nullptr;
    return Run([&] {
        ViStatus status = ReadBytes(count);
        if (VisaFailed(status)) return status;
        *pBuffer = BstrFromNarrow(m_readBytes);
        return *pBuffer ? status : m_session->Fail(VI_ERROR_ALLOC, "Out of memory for the text read.");
    });
}

HRESULT VisaComSession::Write(SAFEARRAY** buffer, LONG count, LONG* pRetCount)
{
    if (pRetCount) *pRetCount = 0;
    return Run([&] {
        SAFEARRAY* array = buffer ? *buffer : nullptr;
        VARTYPE vt = VT_EMPTY;
        LONG lower = 0, upper = -1;
        if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_UI1 ||
            FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return m_session->Fail(VI_ERROR_INV_PARAMETER, "Write needs a one-dimensional array of bytes.");
        // Computed in 64 bits because the bounds may span more than a LONG holds. Bounds 1 to 10
        // give 10 - 1 + 1 = 10 elements; an empty array with bounds 0 and -1 gives 0.
        int64_t elements = int64_t{upper} - lower + 1;
        if (count < 0 || count > elements)
            return m_session->Fail(VI_ERROR_INV_PARAMETER, "The write count " + std::to_string(count) +
                                                               " does not fit the array of " +
                                                               std::to_string(elements) + " bytes.");
        void* bytes = nullptr;
        if (FAILED(SafeArrayAccessData(array, &bytes)))
            return m_session->Fail(VI_ERROR_INV_PARAMETER, "The array's data cannot be reached.");
        size_t written = 0;
        std::string_view data(static_cast<const char*>(bytes), static_cast<size_t>(count));
        ViStatus status = m_session->Write(data, written);
        SafeArrayUnaccessData(array);
        // Set whatever the status, so a count that Write leaves behind on failure also reaches the
        // caller.
        if (pRetCount) *pRetCount = static_cast<LONG>(written);
        return status;
    });
}

HRESULT VisaComSession::WriteString(BSTR buffer, LONG* pRetCount)
{
    if (pRetCount) *pRetCount = 0;
    return Run([&] {
        std::string text = NarrowFromBstr(buffer);
        size_t written = 0;
        ViStatus status = m_session->Write(text, written);
        if (pRetCount) *pRetCount = static_cast<LONG>(written);
        return status;
    });
}

HRESULT VisaComSession::ReadInto(BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline)
{
    if (pActual) *pActual = 0;
    // A null buffer is accepted with count 0. A negative count goes on to the body, where it gets
    // its own error text.
    if (!pBuffer && count > 0) return NullPointer();
    return Run([&] {
        if (count < 0) return m_session->Fail(VI_ERROR_INV_PARAMETER, "The read count must not be negative.");
        size_t got = 0;
        ViStatus status = m_session->Read(pBuffer, static_cast<size_t>(count), got, deadline);
        if (pActual) *pActual = static_cast<LONG>(got);
        return status;
    });
}

// The sink gets the status, address and length that ReadChunks reports, and its result goes back
// to ReadChunks. It is borrowed without AddRef, so the caller keeps it alive during the call.
HRESULT VisaComSession::ReadChunksInto(BYTE* pBuffer, LONG count, LONG chunk, LONG* pActual,
                                      const IoDeadline& deadline, IChunkSink* sink)
{
    if (pActual) *pActual = 0;
    if ((!pBuffer && count > 0) || !sink) return NullPointer();
    return Run([&] {
        if (count < 0 || chunk <= 0)
            return m_session->Fail(VI_ERROR_INV_PARAMETER, "The read counts must not be negative, nor a chunk empty.");
        size_t got = 0;
        ViStatus status = m_session->ReadChunks(
            pBuffer, static_cast<size_t>(count), static_cast<size_t>(chunk), got, deadline,
            [sink](ViStatus read, const uint8_t* bytes, size_t n) {
                return sink->ChunkRead(HResultFromVisa(read), bytes, static_cast<LONG>(n));
            });
        if (pActual) *pActual = static_cast<LONG>(got);
        return status;
    });
}

HRESULT VisaComSession::WriteFrom(const BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline)
{
    if (pActual) *pActual = 0;
    if (!pBuffer && count > 0) return NullPointer();
    return Run([&] {
        if (count < 0) return m_session->Fail(VI_ERROR_INV_PARAMETER, "The write count must not be negative.");
        size_t written = 0;
        // The view borrows the caller's bytes without copying; with a null pBuffer the checks
        // above leave only length 0.
        const std::string_view data(reinterpret_cast<const char*>(pBuffer), static_cast<size_t>(count));
        ViStatus status = m_session->Write(data, written, deadline);
        if (pActual) *pActual = static_cast<LONG>(written);
        return status;
    });
}

HRESULT VisaComSession::EnableEvent(EventType type, EventMechanism, LONG)
{
    return Run([&] { return m_session->Fail(VI_ERROR_INV_EVENT, EventText(type)); });
}

// Answers with a success code, as events are never enabled here; a client's routine clean-up
// therefore sees no error.
HRESULT VisaComSession::DisableEvent(EventType, EventMechanism, LONG)
{
    return Run([] { return VI_SUCCESS_EVENT_DIS; });
}

HRESULT VisaComSession::DiscardEvents(EventType, EventMechanism, LONG)
{
    return Run([] { return VI_SUCCESS_QUEUE_EMPTY; });
}

HRESULT VisaComSession::InstallHandler(EventType type, IEventHandler*, LONG, LONG)
{
    return Run([&] { return m_session->Fail(VI_ERROR_INV_EVENT, EventText(type)); });
}

HRESULT VisaComSession::UninstallHandler(EventType, LONG, LONG)
{
    return Run([&] { return m_session->Fail(VI_ERROR_HNDLR_NINSTALLED, "No event handler is installed."); });
}

// Returns at once whatever the time-out, since EnableEvent refuses every type and no event could
// end the wait.
HRESULT VisaComSession::WaitOnEvent(LONG, EventType type, LONG, IEvent** pEvent)
{
    if (pEvent) *pEvent = nullptr;
    return Run([&] { return m_session->Fail(VI_ERROR_NENABLED, EventText(type)); });
}

HRESULT VisaComSession::SetBufferSize(BufferMask mask, LONG size)
{
    return Run([&] { return m_session->SetBufferSize(mask, size); });
}

HRESULT VisaComSession::Flush(BufferMask mask, VARIANT_BOOL discard)
{
    return Run([&] { return m_session->Flush(mask, discard != 0); });
}

}  // namespace visa
