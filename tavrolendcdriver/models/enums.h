#pragma once
// The driver's own enumerations as the type library declares them, their names for the node's
// enumeration operations, and the name converters of these and of the IviDCPwr class enumerations.
#include "dfw/core/dfwenumname.h"
#include "dfw/core/dfwenumtypes.h"
#include "platform/ivi/ividcpwrenums.h"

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

template <>
struct EnumTypeName<TavrolenDCPolarityEnum> {
    static constexpr const char* value = "TavrolenDCPolarityEnum";
};
template <>
struct EnumTypeName<TavrolenDCFoldbackModeEnum> {
    static constexpr const char* value = "TavrolenDCFoldbackModeEnum";
};

// Every enumeration of the driver's interfaces and of the IviDCPwr class.
#define TAVROLENDC_ENUM_TYPES(X)          \
    X(TavrolenDCPolarityEnum)             \
    X(TavrolenDCFoldbackModeEnum)         \
    X(TavrolenDCTriggerTypeEnum)          \
    X(TavrolenDCReferenceChannelEnum)     \
    X(TavrolenDCProgramModeEnum)          \
    X(IviDCPwrCurrentLimitBehaviorEnum)   \
    X(IviDCPwrMeasurementTypeEnum)        \
    X(IviDCPwrOutputStateEnum)            \
    X(IviDCPwrRangeTypeEnum)              \
    X(IviDCPwrTriggerSourceEnum)

// The process-wide name converter of each enumeration, built on first use.
template <class E>
const IEnumNameConverter& GetEnumNameConverter();

#define TDC_DECLARE_NAME_CONVERTER(E) \
    template <>                       \
    const IEnumNameConverter& GetEnumNameConverter<E>();
TAVROLENDC_ENUM_TYPES(TDC_DECLARE_NAME_CONVERTER)
#undef TDC_DECLARE_NAME_CONVERTER
