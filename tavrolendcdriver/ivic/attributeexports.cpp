// The attribute functions, each handing its arguments to the engine's operation of its type and
// direction, and the class settings that are attribute writes.
#include "TavrolenDC.h"
#include "tavrolendcdriver/ivic/attributecallbacks.h"

// The number and session types read into a pointer and are written by value.
#define TDC_ATTRIBUTE_FUNCTIONS(T)                                                                          \
    ViStatus TavrolenDC_GetAttribute##T(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,   \
                                        T* AttributeValue)                                                  \
    {                                                                                                       \
        return IviCGetAttribute##T(Vi, RepCapIdentifier, AttributeID, AttributeValue);                      \
    }                                                                                                       \
    ViStatus TavrolenDC_SetAttribute##T(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,   \
                                        T AttributeValue)                                                   \
    {                                                                                                       \
        return IviCSetAttribute##T(Vi, RepCapIdentifier, AttributeID, AttributeValue);                      \
    }

extern "C" {

// Each use defines a getter and a setter, and T is also pasted into the engine names: ViBoolean
// gives TavrolenDC_GetAttributeViBoolean calling IviCGetAttributeViBoolean. A new type therefore
// needs engine operations with the same suffix. The uses stay inside extern "C" so that the
// exported names are not mangled.
TDC_ATTRIBUTE_FUNCTIONS(ViBoolean)
TDC_ATTRIBUTE_FUNCTIONS(ViInt32)
TDC_ATTRIBUTE_FUNCTIONS(ViReal64)
TDC_ATTRIBUTE_FUNCTIONS(ViSession)

ViStatus TavrolenDC_GetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                         ViInt32 BufferSize, ViChar AttributeValue[])
{
    // Strings are written out by hand because a read needs the caller's buffer size beside the
    // buffer, which the macro's pointer form cannot carry. The engine's status goes back
    // unchanged, since the buffer rule may report through it.
    return IviCGetAttributeViString(Vi, RepCapIdentifier, AttributeID, BufferSize, AttributeValue);
}

ViStatus TavrolenDC_SetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                         ViConstString AttributeValue)
{
    // A string is written through a const pointer with no size, unlike the read.
    return IviCSetAttributeViString(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

ViStatus TavrolenDC_ConfigureOutputEnabled(ViSession Vi, ViConstString ChannelName, ViBoolean Enabled)
{
    // This and the settings below go through the exported setter, so a class setting and a direct
    // attribute write take the same path and return the same status. The channel name serves as
    // the capability selector.
    return TavrolenDC_SetAttributeViBoolean(Vi, ChannelName, TAVROLENDC_ATTR_OUTPUT_ENABLED, Enabled);
}

ViStatus TavrolenDC_ConfigureTriggerSource(ViSession Vi, ViConstString ChannelName, ViInt32 TriggerSource)
{
    // The source travels as a plain ViInt32 and is not checked here.
    return TavrolenDC_SetAttributeViInt32(Vi, ChannelName, TAVROLENDC_ATTR_TRIGGER_SOURCE, TriggerSource);
}

ViStatus TavrolenDC_ConfigureTriggeredCurrentLimit(ViSession Vi, ViConstString ChannelName,
                                                   ViReal64 TriggeredCurrentLimit)
{
    // Writes the triggered limit under its own attribute ID, and sends no trigger itself.
    return TavrolenDC_SetAttributeViReal64(Vi, ChannelName, TAVROLENDC_ATTR_TRIGGERED_CURRENT_LIMIT,
                                           TriggeredCurrentLimit);
}

ViStatus TavrolenDC_ConfigureTriggeredVoltageLevel(ViSession Vi, ViConstString ChannelName,
                                                   ViReal64 TriggeredVoltageLevel)
{
    // A separate attribute from the voltage level set below, so calling one function does not
    // write the other's attribute.
    return TavrolenDC_SetAttributeViReal64(Vi, ChannelName, TAVROLENDC_ATTR_TRIGGERED_VOLTAGE_LEVEL,
                                           TriggeredVoltageLevel);
}

ViStatus TavrolenDC_ConfigureVoltageLevel(ViSession Vi, ViConstString ChannelName, ViReal64 VoltageLevel)
{
    // The setter must match the value's type: a ViReal64 goes to the ViReal64 entry, as for the
    // triggered values.
    return TavrolenDC_SetAttributeViReal64(Vi, ChannelName, TAVROLENDC_ATTR_VOLTAGE_LEVEL, VoltageLevel);
}

}  // extern "C"
