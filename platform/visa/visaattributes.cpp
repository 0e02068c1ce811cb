// The attribute table of a session: one row per VISA attribute, naming its type, the kinds of
// session that have it, and how it is read and written. VISA-COM's properties (Timeout,
// TerminationCharacter, the ISerial and ITcpipSocket properties) go through these same rows. What
// a transport holds itself (line settings, modem lines, TCP options, bytes waiting) it answers.
#include <cstdio>
#include <limits>
#include <type_traits>

#include "platform/visa/visasession.h"

namespace visa {

namespace {

using Getter = ViStatus (*)(Session&, uint32_t id, AttrValue&);
using Setter = ViStatus (*)(Session&, uint32_t id, const AttrValue&);

// The kinds work as bits of a mask: a row ors together those that have its attribute, and
// Session::FindAttribute tests the session's own kind against them with &. Each SessionKind used
// here therefore needs a bit of its own.
constexpr uint8_t kSocket = static_cast<uint8_t>(SessionKind::Socket);
constexpr uint8_t kInstr = static_cast<uint8_t>(SessionKind::Instr);
constexpr uint8_t kSerial = static_cast<uint8_t>(SessionKind::Serial);
constexpr uint8_t kLan = kSocket | kInstr;
constexpr uint8_t kAll = kLan | kSerial;

}  // namespace

// Rows hold functions and no values, so one constant table serves all sessions; the session comes
// in as an argument. Session::GetAttribute calls `get` without a test, so every row must have one.
struct AttributeRow {
    uint32_t id;
    AttrType type;
    uint8_t kinds;
    Getter get;
    Setter set;  // null: read only
};

namespace {

// A value the session keeps in its Settings.
template <auto Member>
ViStatus GetSetting(Session& s, uint32_t, AttrValue& v)
{
    // The member is a template argument, so each setting gets a plain function that fits Getter,
    // with no code written for it. The cast widens to the holder's int64_t; a bool arrives as 0 or
    // 1.
    v.number = static_cast<int64_t>(s.Config().*Member);
    return VI_SUCCESS;
}
// The narrowing to the member's own type is unchecked here and relies on Session::SetAttribute
// having run InRange first: a UInt8 row refuses 300 there, which a cast to uint8_t would turn into
// 44.
template <auto Member>
ViStatus SetSetting(Session& s, uint32_t, const AttrValue& v)
{
    using T = std::remove_reference_t<decltype(s.Config().*Member)>;
    s.Config().*Member = static_cast<T>(v.number);
    return VI_SUCCESS;
}

// A value the transport holds.
ViStatus FromTransport(Session& s, uint32_t id, AttrValue& v)
{
    // One function serves many rows, so the id goes along and the transport picks the value by it.
    // For VI_ATTR_ASRL_AVAIL_NUM, StreamTransport adds the bytes it holds to those waiting in the
    // kernel.
    return s.TransportResult(s.Io().GetAttribute(id, v));
}
// The value has passed only the range of its row's type: any data bits from 0 to 65535 get this
// far. Whether the line or socket takes them is for the transport's status to say.
ViStatus ToTransport(Session& s, uint32_t id, const AttrValue& v)
{
    return s.TransportResult(s.Io().SetAttribute(id, v));
}

// A setting this library has only one value of: that value is accepted, others are refused.
template <int64_t Value>
ViStatus GetFixed(Session&, uint32_t, AttrValue& v)
{
    v.number = Value;
    return VI_SUCCESS;
}
template <int64_t Value>
ViStatus SetFixed(Session& s, uint32_t, const AttrValue& v)
{
    // A Bool row compares after normalization: for SetFixed<0>, -1 arrives as 1 and is refused,
    // while 0 succeeds and changes nothing.
    if (v.number == Value) return VI_SUCCESS;
    return s.Fail(VI_ERROR_NSUP_ATTR_STATE, "Only the value " + std::to_string(Value) + " is supported.");
}

ViStatus GetTimeout(Session& s, uint32_t, AttrValue& v)
{
    v.number = s.Config().timeoutMs;
    return VI_SUCCESS;
}
// InRange has already limited the value to 0 to 4294967295. Of these, 2147483647 is the longest
// finite time-out, 2147483648 to 4294967294 are refused, and 4294967295 is VI_TMO_INFINITE and
// passes.
ViStatus SetTimeout(Session& s, uint32_t, const AttrValue& v)
{
    // Waits run on int milliseconds: longer finite time-outs than that are refused.
    if (v.number > std::numeric_limits<int32_t>::max() && v.number != VI_TMO_INFINITE)
        return s.Fail(VI_ERROR_NSUP_ATTR_STATE, "The time-out must be at most 2147483647 ms, or infinite.");
    s.Config().timeoutMs = static_cast<uint32_t>(v.number);
    return VI_SUCCESS;
}

// The string getters fill only `text` and leave `number` as it was; the row's String type tells
// the caller which of the two to read.
ViStatus GetResourceName(Session& s, uint32_t, AttrValue& v)
{
    v.text = s.CanonicalName();
    return VI_SUCCESS;
}
ViStatus GetResourceClass(Session& s, uint32_t, AttrValue& v)
{
    v.text = s.Name().SessionType();
    return VI_SUCCESS;
}
ViStatus GetManufacturerName(Session&, uint32_t, AttrValue& v)
{
    v.text = kVisaManufacturerName;
    return VI_SUCCESS;
}
ViStatus GetInterfaceType(Session& s, uint32_t, AttrValue& v)
{
    v.number = static_cast<int64_t>(s.Name().interfaceType);
    return VI_SUCCESS;
}
ViStatus GetInterfaceNumber(Session& s, uint32_t, AttrValue& v)
{
    v.number = s.Name().board;
    return VI_SUCCESS;
}
ViStatus GetAddress(Session& s, uint32_t, AttrValue& v)
{
    v.text = s.Address();
    return VI_SUCCESS;
}
ViStatus GetHostName(Session& s, uint32_t, AttrValue& v)
{
    v.text = s.Name().host;
    return VI_SUCCESS;
}
ViStatus GetPort(Session& s, uint32_t, AttrValue& v)
{
    v.number = s.Name().port;
    return VI_SUCCESS;
}
ViStatus GetDeviceName(Session& s, uint32_t, AttrValue& v)
{
    v.text = s.Name().lanDeviceName;
    return VI_SUCCESS;
}
using S = Session::Settings;

// An id may have only one row, because FindAttribute decides at the first match: a second row for
// another kind of session would never be reached. Kinds that share an attribute are or'ed in its
// one row. The String rows are all read only, so no setter here has to deal with `text`.
const AttributeRow kAttributes[] = {
    {VI_ATTR_RSRC_CLASS, AttrType::String, kAll, GetResourceClass, nullptr},
    {VI_ATTR_RSRC_NAME, AttrType::String, kAll, GetResourceName, nullptr},
    {VI_ATTR_RSRC_MANF_NAME, AttrType::String, kAll, GetManufacturerName, nullptr},
    {VI_ATTR_RSRC_MANF_ID, AttrType::UInt16, kAll, GetFixed<kVisaManufacturerId>, nullptr},
    {VI_ATTR_INTF_TYPE, AttrType::UInt16, kAll, GetInterfaceType, nullptr},
    {VI_ATTR_INTF_NUM, AttrType::UInt16, kAll, GetInterfaceNumber, nullptr},
    {VI_ATTR_TMO_VALUE, AttrType::UInt32, kAll, GetTimeout, SetTimeout},
    {VI_ATTR_MAX_QUEUE_LENGTH, AttrType::UInt32, kAll, GetSetting<&S::maxQueueLength>, SetSetting<&S::maxQueueLength>},
    {VI_ATTR_SEND_END_EN, AttrType::Bool, kAll, GetSetting<&S::sendEnd>, SetSetting<&S::sendEnd>},
    {VI_ATTR_TERMCHAR, AttrType::UInt8, kAll, GetSetting<&S::termChar>, SetSetting<&S::termChar>},
    {VI_ATTR_TERMCHAR_EN, AttrType::Bool, kAll, GetSetting<&S::termCharEnabled>, SetSetting<&S::termCharEnabled>},
    {VI_ATTR_IO_PROT, AttrType::UInt16, kAll, GetFixed<1>, SetFixed<1>},
    {0x3FFF0036 /* SUPPRESS_END_EN */, AttrType::Bool, kAll, GetFixed<0>, SetFixed<0>},
    {0x3FFF001E /* DMA_ALLOW_EN */, AttrType::Bool, kAll, GetSetting<&S::dmaAllowed>, SetSetting<&S::dmaAllowed>},
    {0x3FFF0192 /* FILE_APPEND_EN */, AttrType::Bool, kAll, GetSetting<&S::fileAppend>, SetSetting<&S::fileAppend>},
    {VI_ATTR_TCPIP_ADDR, AttrType::String, kLan, GetAddress, nullptr},
    {VI_ATTR_TCPIP_HOSTNAME, AttrType::String, kLan, GetHostName, nullptr},
    {VI_ATTR_TCPIP_PORT, AttrType::UInt16, kSocket, GetPort, nullptr},
    {VI_ATTR_TCPIP_DEVICE_NAME, AttrType::String, kInstr, GetDeviceName, nullptr},
    {VI_ATTR_TCPIP_NODELAY, AttrType::Bool, kLan, FromTransport, ToTransport},
    {VI_ATTR_TCPIP_KEEPALIVE, AttrType::Bool, kLan, FromTransport, ToTransport},
    {0x3FFF0303 /* TCPIP_IS_HISLIP */, AttrType::Bool, kInstr, GetFixed<0>, nullptr},
    {VI_ATTR_ASRL_BAUD, AttrType::UInt32, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_DATA_BITS, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_PARITY, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_STOP_BITS, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_FLOW_CNTRL, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_END_IN, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_END_OUT, AttrType::UInt16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_XON_CHAR, AttrType::UInt8, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_XOFF_CHAR, AttrType::UInt8, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_REPLACE_CHAR, AttrType::UInt8, kSerial, GetSetting<&S::replaceChar>, SetSetting<&S::replaceChar>},
    {0x3FFF00B0 /* ASRL_DISCARD_NULL */, AttrType::Bool, kSerial, GetFixed<0>, SetFixed<0>},
    {VI_ATTR_ASRL_AVAIL_NUM, AttrType::UInt32, kSerial | kSocket, FromTransport, nullptr},
    {VI_ATTR_ASRL_CTS_STATE, AttrType::Int16, kSerial, FromTransport, nullptr},
    {VI_ATTR_ASRL_DCD_STATE, AttrType::Int16, kSerial, FromTransport, nullptr},
    {VI_ATTR_ASRL_DSR_STATE, AttrType::Int16, kSerial, FromTransport, nullptr},
    {VI_ATTR_ASRL_RI_STATE, AttrType::Int16, kSerial, FromTransport, nullptr},
    {VI_ATTR_ASRL_DTR_STATE, AttrType::Int16, kSerial, FromTransport, ToTransport},
    {VI_ATTR_ASRL_RTS_STATE, AttrType::Int16, kSerial, FromTransport, ToTransport},
};

// Tests the 64-bit number against the width of the attribute's type before a setter narrows it.
bool InRange(AttrType type, int64_t v)
{
    switch (type) {
    // Any number will do, since SetAttribute turns it into 0 or 1 afterwards.
    case AttrType::Bool: return true;
    case AttrType::UInt8: return v >= 0 && v <= 0xFF;
    case AttrType::Int16: return v >= INT16_MIN && v <= INT16_MAX;
    case AttrType::UInt16: return v >= 0 && v <= 0xFFFF;
    case AttrType::Int32: return v >= INT32_MIN && v <= INT32_MAX;
    case AttrType::UInt32: return v >= 0 && v <= 0xFFFFFFFFll;
    // The holder is a signed 64-bit number, so only the negative half needs refusing; values above
    // INT64_MAX cannot be expressed in it.
    case AttrType::UInt64: return v >= 0;
    case AttrType::String: return true;
    }
    // Reached only by a value that is none of the enumerators, which is refused.
    return false;
}

std::string Hex(uint32_t id)
{
    // The text takes 11 bytes with its closing null: "0x", then eight digits padded with zeros.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

}  // namespace

// The attribute's row, if this session has it; the same failure as AttributeType when not.
ViStatus Session::FindAttribute(uint32_t id, const AttributeRow*& found)
{
    // Tested before the search, so that no getter or setter runs on a session without a transport.
    if (!m_transport) return Fail(VI_ERROR_INV_OBJECT, "The session is closed.");
    for (const AttributeRow& row : kAttributes) {
        if (row.id != id) continue;
        // The id is known but belongs to other kinds of session, such as the baud rate asked of a
        // socket. The status is the same as for an unknown id; only the message differs.
        if (!(row.kinds & static_cast<uint8_t>(m_kind)))
            return Fail(VI_ERROR_NSUP_ATTR, "Attribute " + Hex(id) + " is not supported by a " +
                                                m_name.SessionType() + " session of this interface.");
        // Points into the constant table, so it stays valid after the call. On failure `found` is
        // left as it was.
        found = &row;
        return VI_SUCCESS;
    }
    return Fail(VI_ERROR_NSUP_ATTR, "Attribute " + Hex(id) + " is not supported.");
}

// Runs no getter, so the type can be learned without asking the transport, and for read-only
// attributes too.
ViStatus Session::AttributeType(uint32_t id, AttrType& type)
{
    const AttributeRow* row = nullptr;
    if (ViStatus s = FindAttribute(id, row); VisaFailed(s)) return s;
    type = row->type;
    return VI_SUCCESS;
}

ViStatus Session::GetAttribute(uint32_t id, AttrValue& value)
{
    AttrType type;
    return GetAttribute(id, value, type);
}

ViStatus Session::GetAttribute(uint32_t id, AttrValue& value, AttrType& type)
{
    const AttributeRow* row = nullptr;
    if (ViStatus s = FindAttribute(id, row); VisaFailed(s)) return s;
    // Set before the getter runs, so the caller has the type even when reading the value fails.
    type = row->type;
    return row->get(*this, id, value);
}

ViStatus Session::SetAttribute(uint32_t id, const AttrValue& value)
{
    const AttributeRow* row = nullptr;
    if (ViStatus s = FindAttribute(id, row); VisaFailed(s)) return s;
    // Comes before the range test, so a read-only attribute gives the same failure whatever the
    // value.
    if (!row->set) return Fail(VI_ERROR_ATTR_READONLY, "Attribute " + Hex(id) + " is read only.");
    if (!InRange(row->type, value.number))
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "The value " + std::to_string(value.number) +
                                                  " is out of range for attribute " + Hex(id) + ".");
    AttrValue normalized = value;
    // COM's VARIANT_TRUE is -1; stored as 1, it reads back as the 1 that AttrValue promises for
    // booleans.
    if (row->type == AttrType::Bool) normalized.number = value.number != 0;
    return row->set(*this, id, normalized);
}

}  // namespace visa
