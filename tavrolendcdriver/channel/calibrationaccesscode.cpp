#include "tavrolendcdriver/channel/calibrationaccesscode.h"

#include "dfw/core/dfwnode.h"

bool IsCalibrationAccessCode(std::string_view value)
{
    if (value.size() != 4) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string CalibrationAccessCode(CNode& node)
{
    std::string code = node.GetDriverSetupOption(kCalibrationAccessCodeItem);
    // Initialize has refused any other form, so only an absent item is left to replace.
    return IsCalibrationAccessCode(code) ? code : std::string(kDefaultCalibrationAccessCode);
}

std::span<const CDriverSetupCheck> GetTavrolenDCDriverSetupChecks()
{
    static constexpr CDriverSetupCheck kChecks[] = {{kCalibrationAccessCodeItem, &IsCalibrationAccessCode}};
    return kChecks;
}
