#include "tavrolendcdriver/rows/rowdump.h"

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

template <class Rows>
void DumpRows(std::string& text)
{
    for (const MemberRowEntry& entry : Rows::All()) {
        text += DescribeMemberRow(Rows::kName, (std::string(entry.member) + entry.parameters).c_str(), *entry.row);
        text += '\n';
    }
}

}  // namespace

// A new interface adds its rows here, in its place in the interface maps.
std::string DumpTavrolenDCMemberRows()
{
    std::string text;
    DumpRows<IIviDriver_Rows>(text);
    DumpRows<IIviDriverOperation_Rows>(text);
    DumpRows<IIviComponentIdentity_Rows>(text);
    DumpRows<IIviDriverIdentity_Rows>(text);
    DumpRows<IIviDriverUtility_Rows>(text);
    DumpRows<ITavrolenDC_Rows>(text);
    DumpRows<ITavrolenDCChannels_Rows>(text);
    DumpRows<IIviDCPwrOutputs_Rows>(text);
    DumpRows<IIviDCPwrTrigger_Rows>(text);
    DumpRows<IIviDCPwr_Rows>(text);
    DumpRows<IIviClassWrapper_Rows>(text);
    DumpRows<ITavrolenDCTrigger_Rows>(text);
    DumpRows<ITavrolenDCSystem_Rows>(text);
    DumpRows<ITavrolenDCSystemNet_Rows>(text);
    DumpRows<ITavrolenDCChannel_Rows>(text);
    DumpRows<IIviDCPwrOutput_Rows>(text);
    DumpRows<ITavrolenDCChannelMeasure_Rows>(text);
    DumpRows<ITavrolenDCChannelOutput_Rows>(text);
    DumpRows<ITavrolenDCChannelSource_Rows>(text);
    DumpRows<ITavrolenDCChannelSourceCurrent_Rows>(text);
    DumpRows<ITavrolenDCChannelSourceVoltage_Rows>(text);
    DumpRows<ITavrolenDCChannelStatus_Rows>(text);
    DumpRows<ITavrolenDCChannelTrigger_Rows>(text);
    DumpRows<ITavrolenDCChannelSystem_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibration_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationMeasure_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationMeasureCurrent_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationOutput_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationMeasureVoltage_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationOutputCurrent_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationOutputVoltage_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationOutputVoltageProtection_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationModel_Rows>(text);
    DumpRows<ITavrolenDCChannelProgram_Rows>(text);
    DumpRows<ITavrolenDCChannelOuputDelay_Rows>(text);
    DumpRows<ITavrolenDCChannelCalibrationInitial_Rows>(text);
    return text;
}
