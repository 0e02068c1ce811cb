#pragma once
// The names of the driver's own enumerations (tavrolendc/tavrolendcenums.h) for the node's
// enumeration operations, and the name converters of these and of the IviDCPwr class enumerations.
#include "dfw/core/dfwenumname.h"
#include "dfw/core/dfwenumtypes.h"
#include "platform/ivi/ividcpwrenums.h"
#include "tavrolendc/tavrolendcenums.h"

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
