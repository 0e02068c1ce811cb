// The attributes a serial line answers itself: one row per line setting or modem line.
#include <sys/ioctl.h>

#include <cstddef>
#include <type_traits>

#include "platform/visa/serialtransport.h"

namespace visa {

namespace {

using Getter = void (*)(const SerialTransport&, AttrValue&);
using Setter = ViStatus (*)(SerialTransport&, const AttrValue&);

template <auto Member>
void GetLine(const SerialTransport& t, AttrValue& v)
{
    v.number = static_cast<int64_t>(t.Settings().*Member);
}
// Each instance changes one member in a copy of the current set, so the other eight settings go
// back to the line unchanged. The status is Apply's own, refusal included.
template <auto Member>
ViStatus SetLine(SerialTransport& t, const AttrValue& v)
{
    SerialSettings settings = t.Settings();
    using T = std::remove_reference_t<decltype(settings.*Member)>;
    // T is the member's own type, so one body serves the integer, enum and character settings
    // alike. Parity 2, for instance, becomes SerialParity::Even.
    settings.*Member = static_cast<T>(v.number);
    return t.Apply(settings);
}

// Ties an attribute id to the two functions for one member of SerialSettings. An id without a row
// here or in kModemLines falls through to StreamTransport.
struct LineRow {
    uint32_t id;
    Getter get;
    Setter set;
};

using L = SerialSettings;

const LineRow kLineSettings[] = {
    {VI_ATTR_ASRL_BAUD, GetLine<&L::baudRate>, SetLine<&L::baudRate>},
    {VI_ATTR_ASRL_DATA_BITS, GetLine<&L::dataBits>, SetLine<&L::dataBits>},
    {VI_ATTR_ASRL_PARITY, GetLine<&L::parity>, SetLine<&L::parity>},
    {VI_ATTR_ASRL_STOP_BITS, GetLine<&L::stopBits>, SetLine<&L::stopBits>},
    {VI_ATTR_ASRL_FLOW_CNTRL, GetLine<&L::flowControl>, SetLine<&L::flowControl>},
    {VI_ATTR_ASRL_END_IN, GetLine<&L::endIn>, SetLine<&L::endIn>},
    {VI_ATTR_ASRL_END_OUT, GetLine<&L::endOut>, SetLine<&L::endOut>},
    {VI_ATTR_ASRL_XON_CHAR, GetLine<&L::xonChar>, SetLine<&L::xonChar>},
    {VI_ATTR_ASRL_XOFF_CHAR, GetLine<&L::xoffChar>, SetLine<&L::xoffChar>},
};

// The modem lines, by the bit the kernel gives each.
struct ModemRow {
    uint32_t id;
    int bit;
};

const ModemRow kModemLines[] = {
    {VI_ATTR_ASRL_CTS_STATE, TIOCM_CTS}, {VI_ATTR_ASRL_DCD_STATE, TIOCM_CAR}, {VI_ATTR_ASRL_DSR_STATE, TIOCM_DSR},
    {VI_ATTR_ASRL_RI_STATE, TIOCM_RNG},  {VI_ATTR_ASRL_DTR_STATE, TIOCM_DTR}, {VI_ATTR_ASRL_RTS_STATE, TIOCM_RTS},
};

// Works on both tables because it needs nothing of a row but its id, and the array reference lets
// N be deduced. The pointer leads into a static table, so it stays valid; null means the id
// belongs to another table or to the base class.
template <typename Row, size_t N>
const Row* FindRow(const Row (&rows)[N], uint32_t id)
{
    for (const Row& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

ViStatus SerialTransport::GetAttribute(uint32_t id, AttrValue& value)
{
    if (const LineRow* row = FindRow(kLineSettings, id)) {
        row->get(*this, value);
        return VI_SUCCESS;
    }
    if (const ModemRow* row = FindRow(kModemLines, id)) {
        // VI_STATE_UNKNOWN (-1) where the device has no such line.
        int bits = 0;
        // The mask result is the bit's own value, so it is reduced to 1 or 0. A failed ioctl still
        // ends in VI_SUCCESS, with the unknown state as the value.
        value.number = ::ioctl(m_fd, TIOCMGET, &bits) == 0 ? ((bits & row->bit) ? 1 : 0) : -1;
        return VI_SUCCESS;
    }
    return StreamTransport::GetAttribute(id, value);
}

ViStatus SerialTransport::SetAttribute(uint32_t id, const AttrValue& value)
{
    if (const LineRow* row = FindRow(kLineSettings, id)) return row->set(*this, value);
    // Only the output lines are driven; the session's table holds the inputs read only.
    if (const ModemRow* row = FindRow(kModemLines, id)) {
        // Checked before the ioctl, which would otherwise take any non-zero number as 1.
        if (value.number != 0 && value.number != 1)
            return Fail(VI_ERROR_NSUP_ATTR_STATE, "A modem line is set to 1 (asserted) or 0 (unasserted).");
        int bits = row->bit;
        // TIOCMBIS and TIOCMBIC set or clear just the bits passed in, so driving DTR leaves RTS as
        // it was.
        if (::ioctl(m_fd, value.number ? TIOCMBIS : TIOCMBIC, &bits) != 0)
            return Fail(VI_ERROR_NSUP_ATTR_STATE, "The serial device cannot drive this modem line.");
        return VI_SUCCESS;
    }
    return StreamTransport::SetAttribute(id, value);
}

}  // namespace visa
