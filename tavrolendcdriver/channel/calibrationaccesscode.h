#pragma once
// The access code that unlocks a channel's calibration memory. Instruments differ in it, so it is
// the DriverSetup item "CalibrationAccessCode" (four decimal digits, "0000" when the item is not
// given); Initialize refuses any other value with message 19.
#include <span>
#include <string>
#include <string_view>

#include "dfw/core/dfwoptions.h"

class CNode;

inline constexpr const char* kCalibrationAccessCodeItem = "CalibrationAccessCode";
inline constexpr const char* kDefaultCalibrationAccessCode = "0000";

bool IsCalibrationAccessCode(std::string_view value);
// The node's driver's access code: the DriverSetup item, else the default.
std::string CalibrationAccessCode(CNode& node);
// The driver's checked DriverSetup items, for its settings record.
std::span<const CDriverSetupCheck> GetTavrolenDCDriverSetupChecks();
