#pragma once
// The expansion of member lists into interface layers. A member list names an interface's members
// in type-library order, one line each:
//   #define ITavrolenDCChannelTrigger_MEMBERS(M)  (each line but the last ends in a backslash)
//       M(Abort, (), (), Write("TRIG%d:ABOR").Pause())
//       M(SendSoftwareTrigger, (TavrolenDCTriggerTypeEnum TriggerType), (TriggerType), HandWritten())
// and then expands it once, with the interface's name and its default command scope:
//   #define TDC_INTERFACE ITavrolenDCChannelTrigger
//   #define TDC_INTERFACE_SCOPE CommandScope::Channel
//   #include "dfw/core/dfwinterfacelayer.inc"
// which defines
//   - ITavrolenDCChannelTrigger_Rows: the rows (Rows::Abort), the identities (Rows::Abort_Identity())
//     and the list of all rows for the row dump;
//   - InterfaceLayerOf<ITavrolenDCChannelTrigger>: the interface's rows and its layer by the
//     interface's type, for the interface lists of the classes (dfwinterfacelist.h);
//   - __ITavrolenDCChannelTrigger<T, Base = ITavrolenDCChannelTrigger>: the COM entries of the
//     interface for the object class T, each forwarding to RunTracedCall. A hand-written member
//     calls T::ITavrolenDCChannelTrigger_SendSoftwareTrigger(args); a forwarder calls the driver
//     core's member of the same name (T::DriverCore).
// An interface whose members start with another's (ITavrolenDC after IIviDriver) defines
// TDC_INTERFACE_PARENT IIviDriver as well: its layer then derives from the parent's layer over
// itself, so the inherited members keep their own rows and identities.
#include <span>

#include "dfw/core/dfwmemberrow.h"
#include "dfw/core/dfwtracedbody.h"

#define TDC_CAT_(a, b) a##b
#define TDC_CAT(a, b) TDC_CAT_(a, b)
#define TDC_STR_(a) #a
#define TDC_STR(a) TDC_STR_(a)
// (LONG val) -> (CTracedObject& tracedObject, LONG val); () -> (CTracedObject& tracedObject)
#define TDC_PREPEND_TRACED_OBJECT(...) (CTracedObject & tracedObject __VA_OPT__(, ) __VA_ARGS__)
// (val) -> , val; () -> nothing
#define TDC_APPEND_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__

// One row of an interface's row list, for the dump.
struct MemberRowEntry {
    const char* member;
    const char* parameters;
    const MemberRow* row;
};

// What the expansion of an interface's member list defined, by the interface's type: Rows (its
// member rows) and For<T> (its layer on class T). Interfaces without a member list have neither.
template <class I>
struct InterfaceLayerOf {};
template <class I>
constexpr bool HasInterfaceLayer = requires { typename InterfaceLayerOf<I>::Rows; };

// The driver core behind the object class T, for the forwarders.
template <class T>
typename T::DriverCore& ForwardTarget(CTracedObject& object)
{
    return static_cast<typename T::DriverCore&>(static_cast<T&>(object));
}
