#pragma once
// VISA resource names: parsing (case-insensitive) and the canonical spelling.
//   TCPIP[board]::host[::device][::INSTR]     TCPIP[board]::host::port::SOCKET
//   ASRL[board][::INSTR]  ASRL/dev/path[::INSTR]
//   GPIB[board]::primary[::secondary][::INSTR]
//   USB[board]::vendor::product::serial[::interface][::INSTR|::RAW]
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

// The VISA interface type numbers (VI_INTF_*), shared with HardwareInterfaceType.
enum class InterfaceType : int16_t { Gpib = 1, Vxi = 2, GpibVxi = 3, Asrl = 4, Pxi = 5, Tcpip = 6, Usb = 7 };

enum class ResourceClass { Instr, Socket, Raw };

struct ResourceName {
    InterfaceType interfaceType = InterfaceType::Tcpip;
    ResourceClass resourceClass = ResourceClass::Instr;
    int16_t board = 0;
    std::string host;              // TCPIP: host name or address (IPv6 without its brackets)
    uint16_t port = 0;             // TCPIP SOCKET
    std::string lanDeviceName;     // TCPIP INSTR: "inst0" unless named
    std::string devicePath;        // ASRL given as a device path
    int16_t primaryAddress = 0;    // GPIB
    int16_t secondaryAddress = -1; // GPIB: -1 when absent
    uint16_t usbVendor = 0, usbProduct = 0;
    std::string usbSerial;
    int16_t usbInterface = -1;

    std::string SessionType() const;  // "INSTR", "SOCKET", "RAW"
    std::string Canonical() const;    // e.g. "TCPIP0::10.0.0.2::5025::SOCKET"
};

// Why a name was refused, for the session's error description.
struct ParseResult {
    std::optional<ResourceName> name;
    std::string error;
};

ParseResult ParseResourceName(std::string_view text);

}  // namespace visa

TDC_PLATFORM_INSIDE_END
