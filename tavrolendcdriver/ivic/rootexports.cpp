// The instrument-specific functions of the root object: clear, triggers, system, network settings
// and direct I/O.
#include "TavrolenDC.h"
#include "tavrolendc/itavrolendc.h"
#include "tavrolendc/itavrolendctrigger.h"
#include "tavrolendc/itavrolendcsystem.h"
#include "tavrolendc/itavrolendcsystemnet.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

// clang-format off
extern "C" {

// Binds exported C names to member functions of the root, trigger, system and network interfaces,
// one table row per function. A row gives the C name, the member that does the work, the C
// parameter list and the argument list passed on. Both lists stand in their own parentheses so
// that their commas do not split the macro's arguments. They must agree in order: the four
// register pointers of QueryFault share one type, so the compiler cannot notice a swap. Raw
// reading goes through IDirectByteRead with a 32-bit count, raw writing through ITavrolenDCSystem
// with a 64-bit one.
TDC_IVIC_ROOT(TavrolenDC_Clear2, &ITavrolenDC::Clear, (), ())
TDC_IVIC_ROOT(TavrolenDC_TriggerAbortAll, &ITavrolenDCTrigger::AbortAll, (), ())
TDC_IVIC_ROOT(TavrolenDC_SendSoftwareTriggerAll, &ITavrolenDCTrigger::SendSoftwareTriggerAll, (ViInt32 TriggerType), (TriggerType))
TDC_IVIC_ROOT(TavrolenDC_QueryFault, &ITavrolenDCSystem::QueryFault, (ViUInt8* Register1, ViUInt8* Register2, ViUInt8* Register3, ViUInt8* Register4), (Register1, Register2, Register3, Register4))
TDC_IVIC_ROOT(TavrolenDC_SlaveUpgrade, &ITavrolenDCSystem::SlaveUpgrade, (), ())
TDC_IVIC_ROOT(TavrolenDC_SystemClearAll, &ITavrolenDCSystem::ClearAll, (), ())
TDC_IVIC_ROOT(TavrolenDC_QueryNetIP, &ITavrolenDCSystemNet::QueryNetIP, (ViInt32 SetpointIPAddressBufferSize, ViChar SetpointIPAddress[], ViInt32 ActualIPAddressBufferSize, ViChar ActualIPAddress[]), (SetpointIPAddressBufferSize, SetpointIPAddress, ActualIPAddressBufferSize, ActualIPAddress))
TDC_IVIC_ROOT(TavrolenDC_QueryNetMask, &ITavrolenDCSystemNet::QueryNetMask, (ViInt32 SetpointMaskAddressBufferSize, ViChar SetpointMaskAddress[], ViInt32 ActualMaskAddressBufferSize, ViChar ActualMaskAddress[]), (SetpointMaskAddressBufferSize, SetpointMaskAddress, ActualMaskAddressBufferSize, ActualMaskAddress))
TDC_IVIC_ROOT(TavrolenDC_QueryNetGate, &ITavrolenDCSystemNet::QueryNetGate, (ViInt32 BufferSize, ViChar ActualGateAddress[]), (BufferSize, ActualGateAddress))
TDC_IVIC_ROOT(TavrolenDC_QueryNetDNS, &ITavrolenDCSystemNet::QueryNetDNS, (ViInt32 BufferSize, ViChar ActualDNSAddress[]), (BufferSize, ActualDNSAddress))
TDC_IVIC_ROOT(TavrolenDC_ConfigureNetDNS, &ITavrolenDCSystemNet::ConfigureNetDNS, (ViConstString ConfigDNSAddress), (ConfigDNSAddress))
TDC_IVIC_ROOT(TavrolenDC_ConfigureNetGate, &ITavrolenDCSystemNet::ConfigureNetGate, (ViConstString ConfigGateAddress), (ConfigGateAddress))
TDC_IVIC_ROOT(TavrolenDC_ConfigureNetIP, &ITavrolenDCSystemNet::ConfigureNetIP, (ViConstString ConfigIPAddress), (ConfigIPAddress))
TDC_IVIC_ROOT(TavrolenDC_ConfigureNetMask, &ITavrolenDCSystemNet::ConfigureNetMask, (ViConstString ConfigMaskAddress), (ConfigMaskAddress))
TDC_IVIC_ROOT(TavrolenDC_ConfigureNetLANLED, &ITavrolenDCSystemNet::ConfigureNetLANLED, (ViConstString Blink), (Blink))
TDC_IVIC_ROOT(TavrolenDC_QueryNetLANLED, &ITavrolenDCSystemNet::QueryNetLANLED, (ViBoolean* RetVal), (RetVal))
TDC_IVIC_ROOT(TavrolenDC_viRead, &IDirectByteRead::ReadBytesInto, (ViInt32 BufferSize, ViByte Buffer[], ViInt32* ReturnCount), (BufferSize, Buffer, ReturnCount))
TDC_IVIC_ROOT(TavrolenDC_viWrite, &ITavrolenDCSystem::WriteBytes, (const ViByte Buffer[], ViInt32 Count, ViInt64* ReturnCount), (Buffer, Count, ReturnCount))

}  // extern "C"
// clang-format on
