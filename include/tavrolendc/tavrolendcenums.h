#pragma once
// The driver's own enumerations, as the type library declares them.
#include "platform/com/types.h"

// "Values for polarity."
enum TavrolenDCPolarityEnum : LONG {
    TavrolenDCPolarityInverted = 1,
    TavrolenDCPolarityNormal = 2,
};

// "Foldback (program down) mode."
enum TavrolenDCFoldbackModeEnum : LONG {
    TavrolenDCFoldbackModeOff = 0,
    TavrolenDCFoldbackModeConstantVoltage = 1,
    TavrolenDCFoldbackModeConstantCurrent = 2,
};

// "Types of software trigger."
enum TavrolenDCTriggerTypeEnum : LONG {
    TavrolenDCTriggerTypeVoltage = 1,
    TavrolenDCTriggerTypeCurrent = 2,
    TavrolenDCTriggerTypeVoltageAndCurrent = 3,
    TavrolenDCTriggerTypeRamp = 0,
};

enum TavrolenDCReferenceChannelEnum : LONG {
    TavrolenDCReferenceChannel1 = 1,
    TavrolenDCReferenceChannel2 = 2,
    TavrolenDCReferenceChannel3 = 3,
};

// "Program source of a setting: internal, external or both added."
enum TavrolenDCProgramModeEnum : LONG {
    TavrolenDCProgramModeEXT = 1,
    TavrolenDCProgramModeADD = 2,
    TavrolenDCProgramModeINT = 0,
};
