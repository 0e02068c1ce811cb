// The command words of the driver's enumeration values, per method. Every command set here serves
// every model (model ""). A row is the value, then its words: the first is written, all are read.
#include "tavrolendcdriver/models/enumcommands.h"

namespace {

template <class E>
using Row = CEnumCommandEntry<E>;
template <class E>
using Sets = CEnumCommandSetRows<E>;
template <class E>
using Method = CEnumMethodCommands<E>;

// VARIANT_BOOL. The rows are read in this order, so "1" reads back as VARIANT_TRUE.
constexpr Row<VARIANT_BOOL> kBoolRows[] = {
    {1, {"1"}},
    {VARIANT_TRUE, {"1"}},
    {VARIANT_FALSE, {"0"}},
};
constexpr Sets<VARIANT_BOOL> kBoolSets[] = {{"", kBoolRows}};

constexpr Method<VARIANT_BOOL> kBoolMethods[] = {
    {"ITavrolenDCChannelOutput.IsolationRelayEnabled", kBoolSets},
    {"ITavrolenDCChannelOutput.SenseEnabled", kBoolSets},
    {"ITavrolenDCChannelOutput.OutputEnabled", kBoolSets},
    {"ITavrolenDCChannelOutput.RemoteInhibit", kBoolSets},
    {"ITavrolenDCChannelSource.Online", kBoolSets},
    {"ITavrolenDCChannelSource.Timeout", kBoolSets},
    {"ITavrolenDCChannelSourceVoltage.ProtectionEnabled", kBoolSets},
    {"ITavrolenDCSystemNet.QueryNetLANLED", kBoolSets},
    {"ITavrolenDCSystemNet.NetAutoIP", kBoolSets},
    {"ITavrolenDCSystemNet.NetDHCPMode", kBoolSets},
    {"ITavrolenDCChannelCalibrationModel.InitialOutputState", kBoolSets},
    {"ITavrolenDCChannelProgram.Arm", kBoolSets},
    {"ITavrolenDCChannelOuputDelay.OutputState", kBoolSets},
    {"ITavrolenDCChannelCalibrationInitial.RemoteInhibit", kBoolSets},
};

// Polarity. Normal polarity needs a word of its own so that the class-compliant voltage level
// can set a positive level; "NORM" reads back as normal.
constexpr Row<TavrolenDCPolarityEnum> kPolarityRows[] = {
    {TavrolenDCPolarityInverted, {"INV"}},
    {TavrolenDCPolarityNormal, {"NORM"}},
};
constexpr Sets<TavrolenDCPolarityEnum> kPolaritySets[] = {{"", kPolarityRows}};
constexpr Method<TavrolenDCPolarityEnum> kPolarityMethods[] = {
    {"ITavrolenDCChannelOutput.Polarity", kPolaritySets},
};

// Foldback mode: the digit of the mode.
constexpr Row<TavrolenDCFoldbackModeEnum> kFoldbackRows[] = {
    {TavrolenDCFoldbackModeOff, {"0"}},
    {TavrolenDCFoldbackModeConstantVoltage, {"1"}},
    {TavrolenDCFoldbackModeConstantCurrent, {"2"}},
};
constexpr Sets<TavrolenDCFoldbackModeEnum> kFoldbackSets[] = {{"", kFoldbackRows}};
// The power-on default of the calibration interface, in its own table's order.
constexpr Row<TavrolenDCFoldbackModeEnum> kInitialFoldbackRows[] = {
    {TavrolenDCFoldbackModeConstantCurrent, {"2"}},
    {TavrolenDCFoldbackModeConstantVoltage, {"1"}},
    {TavrolenDCFoldbackModeOff, {"0"}},
};
constexpr Sets<TavrolenDCFoldbackModeEnum> kInitialFoldbackSets[] = {{"", kInitialFoldbackRows}};
constexpr Method<TavrolenDCFoldbackModeEnum> kFoldbackMethods[] = {
    {"ITavrolenDCChannelOutput.ProtectionFoldbackMode", kFoldbackSets},
    {"ITavrolenDCChannelCalibrationInitial.ProtectionFoldbackMode", kInitialFoldbackSets},
};

// Trigger type: every value converts to the empty word; no word reads back.
constexpr Row<TavrolenDCTriggerTypeEnum> kTriggerTypeRows[] = {
    {TavrolenDCTriggerTypeVoltage, {}},
    {TavrolenDCTriggerTypeCurrent, {}},
    {TavrolenDCTriggerTypeVoltageAndCurrent, {}},
    {TavrolenDCTriggerTypeRamp, {}},
};
constexpr Sets<TavrolenDCTriggerTypeEnum> kTriggerTypeSets[] = {{"", kTriggerTypeRows}};
constexpr Method<TavrolenDCTriggerTypeEnum> kTriggerTypeMethods[] = {
    {"ITavrolenDCChannelTrigger.SendSoftwareTrigger", kTriggerTypeSets},
    {"ITavrolenDCTrigger.SendSoftwareTriggerAll", kTriggerTypeSets},
};

// Reference channel: a set without rows; nothing converts.
constexpr Sets<TavrolenDCReferenceChannelEnum> kReferenceChannelSets[] = {{"", {}}};
constexpr Method<TavrolenDCReferenceChannelEnum> kReferenceChannelMethods[] = {
    {"ITavrolenDCChannelOuputDelay.ReferenceChannel", kReferenceChannelSets},
};

// The types without command words know no method.
template <class E>
constexpr std::span<const Method<E>> kNoMethods;

}  // namespace

// Each table is built on first use (safe when two threads arrive together) and kept to process
// exit; each of its converters is built when its method first asks.
#define TDC_COMMAND_CONVERTER(E, ...)                                                                 \
    template <>                                                                                       \
    const IEnumCommandConverter* GetEnumCommandConverter<E>(std::optional<std::string_view> methodId) \
    {                                                                                                 \
        static CEnumCommandConverterTable<E> table(__VA_ARGS__);                                      \
        return table.Get(methodId);                                                                   \
    }

TDC_COMMAND_CONVERTER(VARIANT_BOOL, kBoolMethods, kBoolSets)
TDC_COMMAND_CONVERTER(TavrolenDCPolarityEnum, kPolarityMethods)
TDC_COMMAND_CONVERTER(TavrolenDCFoldbackModeEnum, kFoldbackMethods)
TDC_COMMAND_CONVERTER(TavrolenDCTriggerTypeEnum, kTriggerTypeMethods)
TDC_COMMAND_CONVERTER(TavrolenDCReferenceChannelEnum, kReferenceChannelMethods)
TDC_COMMAND_CONVERTER(TavrolenDCProgramModeEnum, kNoMethods<TavrolenDCProgramModeEnum>)
TDC_COMMAND_CONVERTER(IviDCPwrCurrentLimitBehaviorEnum, kNoMethods<IviDCPwrCurrentLimitBehaviorEnum>)
TDC_COMMAND_CONVERTER(IviDCPwrMeasurementTypeEnum, kNoMethods<IviDCPwrMeasurementTypeEnum>)
TDC_COMMAND_CONVERTER(IviDCPwrOutputStateEnum, kNoMethods<IviDCPwrOutputStateEnum>)
TDC_COMMAND_CONVERTER(IviDCPwrRangeTypeEnum, kNoMethods<IviDCPwrRangeTypeEnum>)
TDC_COMMAND_CONVERTER(IviDCPwrTriggerSourceEnum, kNoMethods<IviDCPwrTriggerSourceEnum>)
#undef TDC_COMMAND_CONVERTER

namespace {

// Each enumeration under its short name, its type-library name, that name without "Enum", and the
// short name with "Enum", matched without regard to case. The boolean only under its exact name,
// the same test by which the engines decide that its value is 16-bit.
constexpr CEnumTypeRow kEnumTypes[] = {
    {{"VARIANT_BOOL"}, &GetEnumCommandConverter<VARIANT_BOOL>, EnumNameMatch::Exact},
    {{"Polarity", "TavrolenDCPolarityEnum", "TavrolenDCPolarity", "PolarityEnum"},
     &GetEnumCommandConverter<TavrolenDCPolarityEnum>},
    {{"FoldbackMode", "TavrolenDCFoldbackModeEnum", "TavrolenDCFoldbackMode", "FoldbackModeEnum"},
     &GetEnumCommandConverter<TavrolenDCFoldbackModeEnum>},
    {{"TriggerType", "TavrolenDCTriggerTypeEnum", "TavrolenDCTriggerType", "TriggerTypeEnum"},
     &GetEnumCommandConverter<TavrolenDCTriggerTypeEnum>},
    {{"ReferenceChannel", "TavrolenDCReferenceChannelEnum", "TavrolenDCReferenceChannel", "ReferenceChannelEnum"},
     &GetEnumCommandConverter<TavrolenDCReferenceChannelEnum>},
    {{"ProgramMode", "TavrolenDCProgramModeEnum", "TavrolenDCProgramMode", "ProgramModeEnum"},
     &GetEnumCommandConverter<TavrolenDCProgramModeEnum>},
    {{"CurrentLimitBehavior", "IviDCPwrCurrentLimitBehaviorEnum", "IviDCPwrCurrentLimitBehavior",
      "CurrentLimitBehaviorEnum"},
     &GetEnumCommandConverter<IviDCPwrCurrentLimitBehaviorEnum>},
    {{"RangeType", "IviDCPwrRangeTypeEnum", "IviDCPwrRangeType", "RangeTypeEnum"},
     &GetEnumCommandConverter<IviDCPwrRangeTypeEnum>},
    {{"MeasurementType", "IviDCPwrMeasurementTypeEnum", "IviDCPwrMeasurementType", "MeasurementTypeEnum"},
     &GetEnumCommandConverter<IviDCPwrMeasurementTypeEnum>},
    {{"OutputState", "IviDCPwrOutputStateEnum", "IviDCPwrOutputState", "OutputStateEnum"},
     &GetEnumCommandConverter<IviDCPwrOutputStateEnum>},
    {{"TriggerSource", "IviDCPwrTriggerSourceEnum", "IviDCPwrTriggerSource", "TriggerSourceEnum"},
     &GetEnumCommandConverter<IviDCPwrTriggerSourceEnum>},
};

// The module brings its tables with it: installed when the library is loaded.
[[maybe_unused]] const bool g_installed = (InstallTavrolenDCEnumTypes(), true);

}  // namespace

std::span<const CEnumTypeRow> GetTavrolenDCEnumTypes() { return kEnumTypes; }

void InstallTavrolenDCEnumTypes() { SetEnumTypeTableSource(&GetTavrolenDCEnumTypes); }
