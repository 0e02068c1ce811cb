#pragma once
// The driver's attributes, one line each, in the order of the driver's attribute reference:
//   A(ID, IVI-C type, access, scope, interface, property)
// The access says which of get_<property> and put_<property> the line names (RW both, R the
// getter, W the setter); the scope says whose property it is: Channel (the channels the selector
// names: a read asks the first, a write each in order), Driver (the root object; the selector is
// not read), Inherent (the root's IVI inherent interfaces; the selector is not read) and Identity
// (as Inherent, but with VI_NULL a fresh, uninitialized root object answers). K(ID, text) is an
// attribute whose value is a constant text. A line whose type does not fit its property's
// signature does not compile.

// clang-format off
#define TDC_IVIC_ATTRIBUTES(A, K) \
    A(1050002, ViBoolean, RW, Inherent, IIviDriverOperation, RangeCheck) \
    A(1050003, ViBoolean, RW, Inherent, IIviDriverOperation, QueryInstrumentStatus) \
    A(1050004, ViBoolean, RW, Inherent, IIviDriverOperation, Cache) \
    A(1050005, ViBoolean, RW, Inherent, IIviDriverOperation, Simulate) \
    A(1050006, ViBoolean, RW, Inherent, IIviDriverOperation, RecordCoercions) \
    A(1050007, ViString, R, Inherent, IIviDriverOperation, DriverSetup) \
    A(1050021, ViBoolean, RW, Inherent, IIviDriverOperation, InterchangeCheck) \
    A(1050203, ViInt32, R, Driver, IIviDCPwrOutputs, Count) \
    K(1050302, "TavrolenDC") \
    A(1050304, ViString, R, Inherent, IIviDriverOperation, IoResourceDescriptor) \
    A(1050305, ViString, R, Inherent, IIviDriverOperation, LogicalName) \
    A(1050327, ViString, R, Identity, IIviDriverIdentity, SupportedInstrumentModels) \
    A(1050401, ViString, R, Identity, IIviDriverIdentity, GroupCapabilities) \
    A(1050510, ViString, R, Inherent, IIviDriverIdentity, InstrumentFirmwareRevision) \
    A(1050511, ViString, R, Inherent, IIviDriverIdentity, InstrumentManufacturer) \
    A(1050512, ViString, R, Inherent, IIviDriverIdentity, InstrumentModel) \
    A(1050513, ViString, R, Identity, IIviDriverIdentity, Vendor) \
    A(1050514, ViString, R, Identity, IIviDriverIdentity, Description) \
    A(1050515, ViInt32, R, Identity, IIviDriverIdentity, SpecificationMajorVersion) \
    A(1050516, ViInt32, R, Identity, IIviDriverIdentity, SpecificationMinorVersion) \
    A(1050551, ViString, R, Identity, IIviDriverIdentity, Revision) \
    A(1250001, ViReal64, RW, Channel, IIviDCPwrOutput, VoltageLevel) \
    A(1250002, ViBoolean, RW, Channel, IIviDCPwrOutput, OVPEnabled) \
    A(1250003, ViReal64, RW, Channel, IIviDCPwrOutput, OVPLimit) \
    A(1250004, ViInt32, RW, Channel, IIviDCPwrOutput, CurrentLimitBehavior) \
    A(1250005, ViReal64, RW, Channel, IIviDCPwrOutput, CurrentLimit) \
    A(1250006, ViBoolean, RW, Channel, IIviDCPwrOutput, Enabled) \
    A(1250101, ViInt32, RW, Channel, IIviDCPwrOutput, TriggerSource) \
    A(1250102, ViReal64, RW, Channel, IIviDCPwrOutput, TriggeredCurrentLimit) \
    A(1250103, ViReal64, RW, Channel, IIviDCPwrOutput, TriggeredVoltageLevel) \
    A(1150003, ViInt32, RW, Channel, ITavrolenDCChannelMeasure, CurrentAverageCount) \
    A(1150005, ViInt32, RW, Channel, ITavrolenDCChannelMeasure, VoltageAverageCount) \
    A(1150006, ViInt32, RW, Channel, ITavrolenDCChannelSource, Power) \
    A(1150007, ViBoolean, RW, Channel, ITavrolenDCChannelOutput, IsolationRelayEnabled) \
    A(1150009, ViInt32, RW, Channel, ITavrolenDCChannelOutput, Polarity) \
    A(1150011, ViInt32, RW, Channel, ITavrolenDCChannelOutput, ProtectionFoldbackMode) \
    A(1150013, ViReal64, RW, Channel, ITavrolenDCChannelOutput, ProtectionTimeDelay) \
    A(1150015, ViBoolean, RW, Channel, ITavrolenDCChannelOutput, SenseEnabled) \
    A(1150017, ViBoolean, RW, Channel, ITavrolenDCChannelOutput, OutputEnabled) \
    A(1150019, ViString, R, Channel, ITavrolenDCChannelOutput, Tripped) \
    A(1150021, ViBoolean, R, Channel, ITavrolenDCChannelSource, Online) \
    A(1150023, ViBoolean, R, Channel, ITavrolenDCChannelSource, Timeout) \
    A(1150025, ViReal64, RW, Channel, ITavrolenDCChannelSourceCurrent, Amplitude) \
    A(1150027, ViReal64, RW, Channel, ITavrolenDCChannelSourceCurrent, TriggeredAmplitude) \
    A(1150029, ViReal64, RW, Channel, ITavrolenDCChannelSourceCurrent, Limit) \
    A(1150031, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, Amplitude) \
    A(1150033, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, TriggeredAmplitude) \
    A(1150035, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, Limit) \
    A(1150037, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, ProtectionLevel) \
    A(1150043, ViInt32, R, Channel, ITavrolenDCChannelStatus, ProtectionCondition) \
    A(1150045, ViInt32, R, Channel, ITavrolenDCChannelStatus, ProtectionEvent) \
    A(1150047, ViInt32, RW, Channel, ITavrolenDCChannelStatus, ProtectionEnable) \
    A(1150049, ViInt32, RW, Channel, ITavrolenDCChannelStatus, ProtectionSelect) \
    A(1150051, ViInt32, RW, Channel, ITavrolenDCChannelSystem, ServiceRequestEnableRegister) \
    A(1150053, ViInt32, RW, Channel, ITavrolenDCChannelSystem, StandardEventEnableRegister) \
    A(1150055, ViString, R, Channel, ITavrolenDCChannelSystem, DeviceIdentification) \
    A(1150057, ViInt32, R, Channel, ITavrolenDCChannelSystem, StandardEventRegister) \
    A(1150059, ViInt32, R, Channel, ITavrolenDCChannelSystem, StatusByte) \
    A(1150067, ViReal64, R, Channel, ITavrolenDCChannelCalibration, MaximumCurrent) \
    A(1150069, ViReal64, R, Channel, ITavrolenDCChannelCalibration, MaximumVoltage) \
    A(1150071, ViInt32, R, Channel, ITavrolenDCChannelCalibrationMeasureCurrent, ADC) \
    A(1150073, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationMeasureCurrent, Gain) \
    A(1150075, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationMeasureCurrent, Offset) \
    A(1150077, ViInt32, R, Channel, ITavrolenDCChannelCalibrationMeasureVoltage, ADC) \
    A(1150079, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationMeasureVoltage, Gain) \
    A(1150081, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationMeasureVoltage, Offset) \
    A(1150083, ViInt32, W, Channel, ITavrolenDCChannelCalibrationOutputCurrent, DAC) \
    A(1150085, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, Gain) \
    A(1150087, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, Offset) \
    A(1150089, ViInt32, W, Channel, ITavrolenDCChannelCalibrationOutputVoltage, DAC) \
    A(1150091, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, Gain) \
    A(1150093, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, Offset) \
    A(1150095, ViInt32, W, Channel, ITavrolenDCChannelCalibrationOutputVoltageProtection, DAC) \
    A(1150097, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltageProtection, Gain) \
    A(1150099, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltageProtection, Offset) \
    A(1150101, ViString, R, Driver, ITavrolenDCSystem, Version) \
    A(1150103, ViInt32, R, Driver, ITavrolenDCSystem, SerialPoll) \
    A(1150105, ViInt32, RW, Driver, ITavrolenDCSystem, SlaveBAUDRate) \
    A(1150107, ViInt32, RW, Driver, ITavrolenDCSystemNet, NetPort) \
    A(1150109, ViBoolean, RW, Driver, ITavrolenDCSystemNet, NetAutoIP) \
    A(1150111, ViString, RW, Driver, ITavrolenDCSystemNet, NetMask) \
    A(1150113, ViString, RW, Driver, ITavrolenDCSystemNet, NetIP) \
    A(1150115, ViString, RW, Driver, ITavrolenDCSystemNet, NetGate) \
    A(1150117, ViString, RW, Driver, ITavrolenDCSystemNet, NetDNS) \
    A(1150119, ViString, RW, Driver, ITavrolenDCSystemNet, NetHost) \
    A(1150121, ViString, RW, Driver, ITavrolenDCSystemNet, NetDescription) \
    A(1150123, ViBoolean, RW, Driver, ITavrolenDCSystemNet, NetDHCPMode) \
    A(1150125, ViString, R, Driver, ITavrolenDCSystemNet, NetMAC) \
    A(1150127, ViInt32, RW, Driver, ITavrolenDCSystemNet, NetTerminator) \
    A(1150500, ViBoolean, RW, Channel, ITavrolenDCChannelProgram, Arm) \
    A(1150501, ViString, R, Channel, ITavrolenDCChannelProgram, Catalog) \
    A(1150504, ViString, W, Channel, ITavrolenDCChannelProgram, State) \
    A(1150505, ViInt32, RW, Driver, ITavrolenDCSystem, Session) \
    A(1150506, ViInt32, RW, Driver, ITavrolenDCSystem, IOTimeout) \
    A(1150511, ViBoolean, RW, Channel, ITavrolenDCChannelOuputDelay, OutputState) \
    A(1150513, ViString, RW, Channel, ITavrolenDCChannelOutput, SenseEnable) \
    A(1150514, ViBoolean, RW, Channel, ITavrolenDCChannelOutput, RemoteInhibit) \
    A(1150521, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, Current) \
    A(1150522, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, CurrentLimit) \
    A(1150523, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, CurrentProgramFSC) \
    A(1150524, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, CurrentProgramFSCR) \
    A(1150525, ViString, RW, Channel, ITavrolenDCChannelCalibrationInitial, CurrentProgramMode) \
    A(1150526, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, OvervoltageProtection) \
    A(1150527, ViString, RW, Channel, ITavrolenDCChannelCalibrationInitial, ProgramSource) \
    A(1150528, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, CurrentMonitorFSC) \
    A(1150529, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, VoltageLimit) \
    A(1150531, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, VoltageMonitorFSC) \
    A(1150533, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, VoltageProgramFSC) \
    A(1150534, ViString, RW, Channel, ITavrolenDCChannelCalibrationInitial, VoltageProgramMode) \
    A(1150535, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, VoltageProgramFSCR) \
    A(1150536, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, Power) \
    A(1150537, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationInitial, PowerLimit) \
    A(1150538, ViInt32, RW, Channel, ITavrolenDCChannelCalibrationInitial, MeasureVoltageAverege) \
    A(1150539, ViInt32, RW, Channel, ITavrolenDCChannelCalibrationInitial, MeasureCurrentAverage) \
    A(1150540, ViInt32, RW, Channel, ITavrolenDCChannelCalibrationInitial, ProtectionFoldbackMode) \
    A(1150541, ViBoolean, RW, Channel, ITavrolenDCChannelCalibrationInitial, RemoteInhibit) \
    A(1150542, ViBoolean, W, Channel, ITavrolenDCChannelCalibrationModel, InitialOutputState) \
    A(1150544, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, EXTV_FSC) \
    A(1150545, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, EXTI_FSC) \
    A(1150546, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, EXTI_Offset) \
    A(1150547, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputCurrent, EXTV_Offset) \
    A(1150548, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, EXTI_FSC) \
    A(1150549, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, EXTI_Offset) \
    A(1150550, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, EXTV_FSC) \
    A(1150551, ViReal64, RW, Channel, ITavrolenDCChannelCalibrationOutputVoltage, EXTV_Offset) \
    A(1150552, ViString, RW, Channel, ITavrolenDCChannelSourceCurrent, ProgramMode) \
    A(1150553, ViReal64, RW, Channel, ITavrolenDCChannelSourceCurrent, ProgramFSC) \
    A(1150554, ViReal64, RW, Channel, ITavrolenDCChannelSourceCurrent, ProgramFSCR) \
    A(1150556, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, ProgramFSC) \
    A(1150557, ViReal64, RW, Channel, ITavrolenDCChannelSourceVoltage, ProgramFSCR) \
    A(1150558, ViInt32, RW, Channel, ITavrolenDCChannelSourceVoltage, ProgramVMON_FSC) \
    A(1150559, ViString, RW, Channel, ITavrolenDCChannelSourceVoltage, ProgramMode) \
    A(1150560, ViInt32, RW, Channel, ITavrolenDCChannelSource, PowerLimit) \
    A(1150561, ViInt32, R, Channel, ITavrolenDCChannelSource, PowerMAX) \
    A(1150562, ViString, R, Channel, ITavrolenDCChannelSourceCurrent, ConfigureRampQuery) \
    A(1150563, ViString, R, Channel, ITavrolenDCChannelSourceCurrent, ConfigureRampHTriggeredQuery) \
    A(1150564, ViString, R, Channel, ITavrolenDCChannelSourceCurrent, ConfigureRampTriggeredQuery) \
    A(1150565, ViString, R, Channel, ITavrolenDCChannelSourceVoltage, ConfigureRampQuery) \
    A(1150566, ViString, R, Channel, ITavrolenDCChannelSourceVoltage, ConfigureRampHTriggeredQuery) \
    A(1150567, ViString, R, Channel, ITavrolenDCChannelSourceVoltage, ConfigureRampTriggeredQuery) \
    A(1150568, ViString, RW, Channel, ITavrolenDCChannelSourceVoltage, ProgramSource) \
    A(1150569, ViString, RW, Channel, ITavrolenDCChannelSourceCurrent, ProgramSource) \
    A(1150573, ViString, R, Channel, ITavrolenDCChannelSourceVoltage, ProtectionTripped) \
    A(1150574, ViInt32, RW, Channel, ITavrolenDCChannelSourceCurrent, ProgramIMON_FSC) \
    A(1150575, ViString, R, Channel, ITavrolenDCChannelSystem, ChannelIdentification) \
    A(1150576, ViBoolean, RW, Channel, ITavrolenDCChannelSourceVoltage, ProtectionEnabled) \
    A(1150577, ViInt32, R, Channel, ITavrolenDCChannelProgram, Initializing)
// clang-format on
