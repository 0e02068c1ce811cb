// The member names of every enumeration the driver's interfaces use, in declaration order.
#include "tavrolendcdriver/models/enums.h"

namespace {

// Pairs enumeration values with the text of their C++ identifiers and serves one shared converter
// per enumeration. A call to GetEnumNameConverter for a type reaches the specialization generated
// at the end, which passes that type's table to Converter, where the converter object is built and
// kept. The tables are compile-time constants, so they are ready even for code that runs while
// other static objects are being initialized.
template <class E>
using Names = CEnumNamePair<E>;

constexpr Names<TavrolenDCPolarityEnum> kPolarity[] = {
    {TavrolenDCPolarityInverted, "TavrolenDCPolarityInverted"},
    {TavrolenDCPolarityNormal, "TavrolenDCPolarityNormal"},
};

constexpr Names<TavrolenDCFoldbackModeEnum> kFoldbackMode[] = {
    {TavrolenDCFoldbackModeOff, "TavrolenDCFoldbackModeOff"},
    {TavrolenDCFoldbackModeConstantVoltage, "TavrolenDCFoldbackModeConstantVoltage"},
    {TavrolenDCFoldbackModeConstantCurrent, "TavrolenDCFoldbackModeConstantCurrent"},
};

// These values have names here although enumcommands.cpp gives them no command words. The two sets
// of tables are independent, so a new member has to be added to both.
constexpr Names<TavrolenDCTriggerTypeEnum> kTriggerType[] = {
    {TavrolenDCTriggerTypeVoltage, "TavrolenDCTriggerTypeVoltage"},
    {TavrolenDCTriggerTypeCurrent, "TavrolenDCTriggerTypeCurrent"},
    {TavrolenDCTriggerTypeVoltageAndCurrent, "TavrolenDCTriggerTypeVoltageAndCurrent"},
    {TavrolenDCTriggerTypeRamp, "TavrolenDCTriggerTypeRamp"},
};

// Named here even though the command set for this type has no rows: a value can have a name and
// still not convert to a command.
constexpr Names<TavrolenDCReferenceChannelEnum> kReferenceChannel[] = {
    {TavrolenDCReferenceChannel1, "TavrolenDCReferenceChannel1"},
    {TavrolenDCReferenceChannel2, "TavrolenDCReferenceChannel2"},
    {TavrolenDCReferenceChannel3, "TavrolenDCReferenceChannel3"},
};

constexpr Names<TavrolenDCProgramModeEnum> kProgramMode[] = {
    {TavrolenDCProgramModeEXT, "TavrolenDCProgramModeEXT"},
    {TavrolenDCProgramModeADD, "TavrolenDCProgramModeADD"},
    {TavrolenDCProgramModeINT, "TavrolenDCProgramModeINT"},
};

// The member names lack the "Behavior" of the type name, so the text cannot be derived by putting
// a member after its type's name; it has to be spelled out.
constexpr Names<IviDCPwrCurrentLimitBehaviorEnum> kCurrentLimitBehavior[] = {
    {IviDCPwrCurrentLimitRegulate, "IviDCPwrCurrentLimitRegulate"},
    {IviDCPwrCurrentLimitTrip, "IviDCPwrCurrentLimitTrip"},
};

constexpr Names<IviDCPwrMeasurementTypeEnum> kMeasurementType[] = {
    {IviDCPwrMeasurementCurrent, "IviDCPwrMeasurementCurrent"},
    {IviDCPwrMeasurementVoltage, "IviDCPwrMeasurementVoltage"},
};

constexpr Names<IviDCPwrOutputStateEnum> kOutputState[] = {
    {IviDCPwrOutputConstantVoltage, "IviDCPwrOutputConstantVoltage"},
    {IviDCPwrOutputConstantCurrent, "IviDCPwrOutputConstantCurrent"},
    {IviDCPwrOutputOverVoltage, "IviDCPwrOutputOverVoltage"},
    {IviDCPwrOutputOverCurrent, "IviDCPwrOutputOverCurrent"},
    {IviDCPwrOutputUnregulated, "IviDCPwrOutputUnregulated"},
};

constexpr Names<IviDCPwrRangeTypeEnum> kRangeType[] = {
    {IviDCPwrRangeCurrent, "IviDCPwrRangeCurrent"},
    {IviDCPwrRangeVoltage, "IviDCPwrRangeVoltage"},
};

// The largest table, with 21 rows: three general sources, TTL0 to TTL7, ECL0 and ECL1, PXIStar,
// and RTSI0 to RTSI6.
constexpr Names<IviDCPwrTriggerSourceEnum> kTriggerSource[] = {
    {IviDCPwrTriggerSourceImmediate, "IviDCPwrTriggerSourceImmediate"},
    {IviDCPwrTriggerSourceExternal, "IviDCPwrTriggerSourceExternal"},
    {IviDCPwrTriggerSourceSwTrigFunc, "IviDCPwrTriggerSourceSwTrigFunc"},
    {IviDCPwrTriggerSourceTTL0, "IviDCPwrTriggerSourceTTL0"},
    {IviDCPwrTriggerSourceTTL1, "IviDCPwrTriggerSourceTTL1"},
    {IviDCPwrTriggerSourceTTL2, "IviDCPwrTriggerSourceTTL2"},
    {IviDCPwrTriggerSourceTTL3, "IviDCPwrTriggerSourceTTL3"},
    {IviDCPwrTriggerSourceTTL4, "IviDCPwrTriggerSourceTTL4"},
    {IviDCPwrTriggerSourceTTL5, "IviDCPwrTriggerSourceTTL5"},
    {IviDCPwrTriggerSourceTTL6, "IviDCPwrTriggerSourceTTL6"},
    {IviDCPwrTriggerSourceTTL7, "IviDCPwrTriggerSourceTTL7"},
    {IviDCPwrTriggerSourceECL0, "IviDCPwrTriggerSourceECL0"},
    {IviDCPwrTriggerSourceECL1, "IviDCPwrTriggerSourceECL1"},
    {IviDCPwrTriggerSourcePXIStar, "IviDCPwrTriggerSourcePXIStar"},
    {IviDCPwrTriggerSourceRTSI0, "IviDCPwrTriggerSourceRTSI0"},
    {IviDCPwrTriggerSourceRTSI1, "IviDCPwrTriggerSourceRTSI1"},
    {IviDCPwrTriggerSourceRTSI2, "IviDCPwrTriggerSourceRTSI2"},
    {IviDCPwrTriggerSourceRTSI3, "IviDCPwrTriggerSourceRTSI3"},
    {IviDCPwrTriggerSourceRTSI4, "IviDCPwrTriggerSourceRTSI4"},
    {IviDCPwrTriggerSourceRTSI5, "IviDCPwrTriggerSourceRTSI5"},
    {IviDCPwrTriggerSourceRTSI6, "IviDCPwrTriggerSourceRTSI6"},
};

// Built on first use (safe when two threads arrive together) and kept to process exit.
template <class E, size_t N>
const IEnumNameConverter& Converter(const Names<E> (&pairs)[N])
{
    // There is one static per pair of E and N, not per array. Polarity gives N = 2 and foldback
    // mode N = 3, each with its own converter, but a second table of the same enumeration and the
    // same length would get the converter built from whichever came first. Keep one table per
    // enumeration.
    static const CEnumNameConverter<E> converter{std::span<const Names<E>>(pairs)};
    // The caller gets a reference to the shared object and must not delete it.
    return converter;
}

}  // namespace

// Converter deduces its type from the table, not from E, so a row naming the wrong table would
// still compile and give names of another enumeration.
#define TDC_NAME_CONVERTER(E, pairs) \
    template <>                      \
    const IEnumNameConverter& GetEnumNameConverter<E>() { return Converter(pairs); }

// These rows must cover the types in TAVROLENDC_ENUM_TYPES, which declares the specializations; a
// type added there without a row here fails to link once its converter is used.
TDC_NAME_CONVERTER(TavrolenDCPolarityEnum, kPolarity)
TDC_NAME_CONVERTER(TavrolenDCFoldbackModeEnum, kFoldbackMode)
TDC_NAME_CONVERTER(TavrolenDCTriggerTypeEnum, kTriggerType)
TDC_NAME_CONVERTER(TavrolenDCReferenceChannelEnum, kReferenceChannel)
TDC_NAME_CONVERTER(TavrolenDCProgramModeEnum, kProgramMode)
TDC_NAME_CONVERTER(IviDCPwrCurrentLimitBehaviorEnum, kCurrentLimitBehavior)
TDC_NAME_CONVERTER(IviDCPwrMeasurementTypeEnum, kMeasurementType)
TDC_NAME_CONVERTER(IviDCPwrOutputStateEnum, kOutputState)
TDC_NAME_CONVERTER(IviDCPwrRangeTypeEnum, kRangeType)
TDC_NAME_CONVERTER(IviDCPwrTriggerSourceEnum, kTriggerSource)
#undef TDC_NAME_CONVERTER
