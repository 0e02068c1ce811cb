/*
 * Gathers ten calibration interface layers into a single base, so that the channel class needs one
 * base and one macro in its interface map. The base list and the macro name the same ten
 * interfaces and have to change together, since a layer missing from the macro has no entry in the
 * map. The unlock member finds the channel behind the base and hands it, with its number, to
 * WriteCalibrationUnlock.
 */
#pragma once
// The ten calibration interfaces of the output channel: their interface layers as one base of the
// channel class, their entries for its interface map, and the one hand-written member.
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationinitialrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurecurrentrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurevoltagerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmodelrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputcurrentrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputvoltageprotectionrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputvoltagerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationrows.h"

// A declaration is enough, as CNode is used only by reference here; the conversion from the
// channel is checked when the unlock member is instantiated.
class CNode;

// Writes CAL<channel>:UNL "<access code>"; nothing while simulating.
HRESULT WriteCalibrationUnlock(CNode& node, LONG channel);

// T is the class that derives from this template, and it is passed on to each layer. It must offer
// GetChannelNumber() and convert to CNode&, and it must not inherit this base virtually, or the
// static_cast below would not compile.
template <class T>
class CChannelCalibrationLayers : public __ITavrolenDCChannelCalibration<T>,
                                  public __ITavrolenDCChannelCalibrationMeasure<T>,
                                  public __ITavrolenDCChannelCalibrationMeasureCurrent<T>,
                                  public __ITavrolenDCChannelCalibrationOutput<T>,
                                  public __ITavrolenDCChannelCalibrationMeasureVoltage<T>,
                                  public __ITavrolenDCChannelCalibrationOutputCurrent<T>,
                                  public __ITavrolenDCChannelCalibrationOutputVoltage<T>,
                                  public __ITavrolenDCChannelCalibrationOutputVoltageProtection<T>,
                                  public __ITavrolenDCChannelCalibrationModel<T>,
                                  public __ITavrolenDCChannelCalibrationInitial<T> {
public:
    // The HRESULT of the write is returned unchanged.
    HRESULT ITavrolenDCChannelCalibration_CalibrateUnlock()
    {
        // Valid only because the object really is a T; instantiating the template with any class
        // other than the deriving one would make this cast undefined.
        T& channel = static_cast<T&>(*this);
        return WriteCalibrationUnlock(channel, channel.GetChannelNumber());
    }
};

// The calibration interfaces in the channel's interface map.
#define TAVROLENDC_CHANNEL_CALIBRATION_ENTRIES                             \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibration)                     \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationMeasure)              \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationMeasureCurrent)       \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationOutput)               \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationMeasureVoltage)       \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationOutputCurrent)        \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationOutputVoltage)        \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationOutputVoltageProtection) \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationModel)                \
    COM_INTERFACE_ENTRY(ITavrolenDCChannelCalibrationInitial)
