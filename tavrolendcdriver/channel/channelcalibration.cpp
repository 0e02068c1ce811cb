// The calibration unlock: its command carries the access code of the driver setup, so it is built
// per call rather than taken from a fixed template.
#include "tavrolendcdriver/channel/channelcalibration.h"

#include "dfw/core/dfwnode.h"
#include "tavrolendcdriver/channel/calibrationaccesscode.h"

HRESULT WriteCalibrationUnlock(CNode& node, LONG channel)
{
    if (node.GetSimulate()) return S_OK;
    const std::string command = "CAL" + std::to_string(channel) + ":UNL \"" + CalibrationAccessCode(node) + "\"";
    return node.WriteString(command, -2);
}
