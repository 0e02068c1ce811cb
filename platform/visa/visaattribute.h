#pragma once
// VISA attributes as the session table and the transports see them: the ids this library knows,
// their types, and one value holder for numbers and strings.
#include <cstdint>
#include <string>

#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

enum class AttrType : uint8_t { Bool, UInt8, Int16, UInt16, Int32, UInt32, UInt64, String };

// An attribute's value: numbers (booleans as 0 or 1) in `number`, strings in `text`.
struct AttrValue {
    int64_t number = 0;
    std::string text;
};

constexpr uint32_t VI_ATTR_TMO_VALUE = 0x3FFF001A;
constexpr uint32_t VI_ATTR_TERMCHAR = 0x3FFF0018;
constexpr uint32_t VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
constexpr uint32_t VI_ATTR_SEND_END_EN = 0x3FFF0016;
constexpr uint32_t VI_ATTR_IO_PROT = 0x3FFF001C;
constexpr uint32_t VI_ATTR_MAX_QUEUE_LENGTH = 0x3FFF0005;
constexpr uint32_t VI_ATTR_RSRC_CLASS = 0xBFFF0001;
constexpr uint32_t VI_ATTR_RSRC_NAME = 0xBFFF0002;
constexpr uint32_t VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174;
constexpr uint32_t VI_ATTR_RSRC_MANF_ID = 0x3FFF0175;
constexpr uint32_t VI_ATTR_INTF_TYPE = 0x3FFF0171;
constexpr uint32_t VI_ATTR_INTF_NUM = 0x3FFF0176;
constexpr uint32_t VI_ATTR_TCPIP_ADDR = 0xBFFF0195;
constexpr uint32_t VI_ATTR_TCPIP_HOSTNAME = 0xBFFF0196;
constexpr uint32_t VI_ATTR_TCPIP_PORT = 0x3FFF0197;
constexpr uint32_t VI_ATTR_TCPIP_DEVICE_NAME = 0xBFFF0199;
constexpr uint32_t VI_ATTR_TCPIP_NODELAY = 0x3FFF019A;
constexpr uint32_t VI_ATTR_TCPIP_KEEPALIVE = 0x3FFF019B;
constexpr uint32_t VI_ATTR_ASRL_BAUD = 0x3FFF0021;
constexpr uint32_t VI_ATTR_ASRL_DATA_BITS = 0x3FFF0022;
constexpr uint32_t VI_ATTR_ASRL_PARITY = 0x3FFF0023;
constexpr uint32_t VI_ATTR_ASRL_STOP_BITS = 0x3FFF0024;
constexpr uint32_t VI_ATTR_ASRL_FLOW_CNTRL = 0x3FFF0025;
constexpr uint32_t VI_ATTR_ASRL_AVAIL_NUM = 0x3FFF00AC;
constexpr uint32_t VI_ATTR_ASRL_CTS_STATE = 0x3FFF00AE;
constexpr uint32_t VI_ATTR_ASRL_DCD_STATE = 0x3FFF00AF;
constexpr uint32_t VI_ATTR_ASRL_DSR_STATE = 0x3FFF00B1;
constexpr uint32_t VI_ATTR_ASRL_DTR_STATE = 0x3FFF00B2;
constexpr uint32_t VI_ATTR_ASRL_END_IN = 0x3FFF00B3;
constexpr uint32_t VI_ATTR_ASRL_END_OUT = 0x3FFF00B4;
constexpr uint32_t VI_ATTR_ASRL_REPLACE_CHAR = 0x3FFF00BE;
constexpr uint32_t VI_ATTR_ASRL_RI_STATE = 0x3FFF00BF;
constexpr uint32_t VI_ATTR_ASRL_RTS_STATE = 0x3FFF00C0;
constexpr uint32_t VI_ATTR_ASRL_XON_CHAR = 0x3FFF00C1;
constexpr uint32_t VI_ATTR_ASRL_XOFF_CHAR = 0x3FFF00C2;

// What this library calls itself in VI_ATTR_RSRC_MANF_NAME / _ID.
constexpr const char* kVisaManufacturerName = "Tavrolen VISA-COM for Linux";
constexpr int16_t kVisaManufacturerId = 0x3FFF;

}  // namespace visa

TDC_PLATFORM_INSIDE_END
