// Opening a session: the resource name decides the transport. Kinds without a transport here are
// refused with a reason that says what is missing or which kinds are available.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/visa/serialtransport.h"
#include "platform/visa/sockettransport.h"
#include "platform/visa/visasession.h"
#include "platform/visa/vxi11transport.h"

namespace visa {

namespace {

const char* const kAvailableKinds =
    "This VISA library opens TCPIP SOCKET, TCPIP INSTR (VXI-11) and ASRL (serial) resources.";

// Guards the probe settings and the test supplier. Readers copy the value out and let go before
// they touch a device directory, load a library or call the supplier.
std::mutex g_probeMutex;
std::string g_usbtmcDirectory = "/dev";
std::string g_gpibLibrary = "libgpib.so.0";
#ifdef TDC_TEST_HOOKS
Session::TransportSupplier g_supplier;
#endif

// The transport a test supplies for the name; null in builds without test hooks.
std::unique_ptr<Transport> SuppliedTransport([[maybe_unused]] const ResourceName& name)
{
#ifdef TDC_TEST_HOOKS
    Session::TransportSupplier supplier;
    {
        std::lock_guard lock(g_probeMutex);
        supplier = g_supplier;
    }
    // Called with the mutex released, so a supplier may itself use the setters. When it returns
    // null, Open goes on to the real transport.
    if (supplier) return supplier(name);
#endif
    return nullptr;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// VISA interface words this library knows of but carries no transport for.
const char* UnsupportedInterface(std::string_view name)
{
    // Matched as prefixes, so "PXI0::1::INSTR" is caught by PXI. GPIB-VXI needs its own entry
    // because the name parser would take the text after GPIB for a bad board number and call the
    // whole name invalid.
    static const char* const kWords[] = {"GPIB-VXI", "VXI", "PXI", "FIREWIRE", "RIO", "VICP"};
    std::string upper = Upper(name);
    for (const char* word : kWords)
        if (upper.rfind(word, 0) == 0) return word;
    return nullptr;
}

// A directory that cannot be opened counts as one without nodes.
bool HasUsbtmcNode(const std::string& directory)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).rfind("usbtmc", 0) == 0) found = true;
    ::closedir(dir);
    return found;
}

// USB is refused either way; the probe only chooses the reason, so that a user can tell an absent
// device node from a transport this library does not have.
ViStatus RefuseUsb(std::string& why)
{
    std::string directory;
    {
        std::lock_guard lock(g_probeMutex);
        directory = g_usbtmcDirectory;
    }
    if (!HasUsbtmcNode(directory)) {
        why = "USB instruments are not available: no usbtmc device node (" + directory +
              "/usbtmc*) exists; the usbtmc kernel driver is not loaded or no instrument is connected. " +
              kAvailableKinds;
        return VI_ERROR_RSRC_NFOUND;
    }
    why = std::string("USB sessions over the usbtmc driver are not provided. ") + kAvailableKinds;
    return VI_ERROR_RSRC_NFOUND;
}

// Loads the library only to choose the refusal: a failed load gives VI_ERROR_LIBRARY_NFOUND with
// the loader's text, a successful one VI_ERROR_RSRC_NFOUND. The handle is closed again at once.
ViStatus RefuseGpib(std::string& why)
{
    std::string library;
    {
        std::lock_guard lock(g_probeMutex);
        library = g_gpibLibrary;
    }
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not reach the string concatenation, and its text is
        // copied into why before another loader call can replace it.
        const char* error = ::dlerror();
        why = "GPIB is not available: the linux-gpib library " + library + " could not be loaded (" +
              (error ? error : "unknown reason") + "). " + kAvailableKinds;
        return VI_ERROR_LIBRARY_NFOUND;
    }
    ::dlclose(handle);
    why = std::string("GPIB sessions through linux-gpib are not provided. ") + kAvailableKinds;
    return VI_ERROR_RSRC_NFOUND;
}

// Resource names are compared without case, as VISA parses them; a serial device path names a
// file, whose case matters.
std::string LockKeyOf(const ResourceName& name)
{
    // Different spellings must meet in one lock: "tcpip0::Host::inst0" and "TCPIP::HOST::INSTR"
    // both give "TCPIP0::HOST::INST0::INSTR". Device paths that differ only in case keep separate
    // locks.
    if (name.interfaceType == InterfaceType::Asrl && !name.devicePath.empty()) return name.Canonical();
    return Upper(name.Canonical());
}

}  // namespace

#ifdef TDC_TEST_HOOKS
// Takes the same mutex as the probes, so a probe running on another thread sees either the old or
// the new value of a string, never a half-written one.
void Session::SetDeviceProbesForTesting(std::string usbtmcDirectory, std::string gpibLibrary)
{
    std::lock_guard lock(g_probeMutex);
    g_usbtmcDirectory = std::move(usbtmcDirectory);
    g_gpibLibrary = std::move(gpibLibrary);
}

void Session::SetTransportSupplierForTesting(TransportSupplier supplier)
{
    std::lock_guard lock(g_probeMutex);
    g_supplier = std::move(supplier);
}
#endif

// Returns a session with VI_SUCCESS and an empty why, or null with the reason in status and why.
// The steps run from the cheap to the slow: interface word, name syntax, lock entry, and only then
// the connection.
std::unique_ptr<Session> Session::Open(std::string_view resourceName, uint32_t timeoutMs, ViStatus& status,
                                       std::string& why)
{
    // Must come before parsing, since the parser knows only TCPIP, ASRL, GPIB and USB and would
    // report these words as invalid names.
    if (const char* word = UnsupportedInterface(resourceName)) {
        status = VI_ERROR_RSRC_NFOUND;
        why = std::string(word) + " resources are not available. " + kAvailableKinds;
        return nullptr;
    }
    ParseResult parsed = ParseResourceName(resourceName);
    if (!parsed.name) {
        status = VI_ERROR_INV_RSRC_NAME;
        why = "Invalid resource name '" + std::string(resourceName) + "': " + parsed.error;
        return nullptr;
    }
    auto session = std::unique_ptr<Session>(new Session());
    // A reference into the session, so the assignment below fills the session's own copy of the
    // name.
    ResourceName& name = session->m_name;
    name = *parsed.name;
    session->m_canonical = name.Canonical();
    // Only joins the resource's lock object; no lock is taken. If opening fails below, the session
    // is destroyed and its reference goes with it.
    session->m_lock = ResourceLock::Of(LockKeyOf(name));
    std::unique_ptr<Transport> transport;
    switch (name.interfaceType) {
    case InterfaceType::Tcpip:
        if (name.resourceClass == ResourceClass::Socket) {
            session->m_kind = SessionKind::Socket;
            // A supplied transport skips the connection, which leaves m_address as it was
            // constructed.
            if ((transport = SuppliedTransport(name))) break;
            auto socket = SocketTransport::Connect(name.host, name.port, timeoutMs, status, why);
            // The peer address has to be read before the move on the next line empties the
            // pointer.
            if (socket) session->m_address = socket->PeerAddress();
            transport = std::move(socket);
        } else if (Upper(name.lanDeviceName).rfind("HISLIP", 0) == 0) {
            // A name such as "TCPIP::host::hislip0::INSTR" parses as an INSTR resource, so without
            // this branch it would be tried over VXI-11.
            status = VI_ERROR_RSRC_NFOUND;
            why = std::string("HiSLIP resources are not available. ") + kAvailableKinds;
        } else {
            session->m_kind = SessionKind::Instr;
            auto instr = Vxi11Transport::Open(name.host, name.lanDeviceName, timeoutMs, status, why);
            if (instr) session->m_address = instr->PeerAddress();
            transport = std::move(instr);
        }
        break;
    case InterfaceType::Asrl:
        session->m_kind = SessionKind::Serial;
        if ((transport = SuppliedTransport(name))) break;
        transport = SerialTransport::Open(SerialTransport::DevicePathFor(name.board, name.devicePath), status, why);
        break;
    case InterfaceType::Usb: status = RefuseUsb(why); break;
    case InterfaceType::Gpib: status = RefuseGpib(why); break;
    default:
        status = VI_ERROR_RSRC_NFOUND;
        why = kAvailableKinds;
        break;
    }
    // The common exit for every refusal and failed connection; status and why were filled in by
    // the branch that failed.
    if (!transport) return nullptr;
    session->m_transport = std::move(transport);
    // Set here for all transports, since a supplied one never touches status and why may still
    // hold earlier text.
    status = VI_SUCCESS;
    why.clear();
    return session;
}

}  // namespace visa
