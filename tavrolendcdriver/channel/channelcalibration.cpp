// The calibration unlock: its command carries the access code of the driver setup, so it is built
// per call rather than taken from a fixed template.
#include <string>

#include "tavrolendcdriver/channel/calibrationaccesscode.h"
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

HRESULT TavrolenDCOutputChannel::ITavrolenDCChannelCalibration_CalibrateUnlock()
{
    if (GetSimulate()) return S_OK;
    const std::string command =
        "CAL" + std::to_string(GetChannelNumber()) + ":UNL \"" + CalibrationAccessCode(*this) + "\"";
    return WriteString(command, kIoKeepTimeout);
}
