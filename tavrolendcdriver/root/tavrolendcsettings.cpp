/*
 * Fills the caller's settings record in place with fixed literals, apart from the model list and
 * the setup checks, which two helper functions supply.
 */
#include "tavrolendcdriver/root/tavrolendcsettings.h"

#include "tavrolendcdriver/channel/calibrationaccesscode.h"
#include "tavrolendcdriver/models/supportedmodels.h"

void FillTavrolenDCSettings(CDriverSettings& settings)
{
    settings.softwareModuleName = "TavrolenDC";
    settings.identifier = "TavrolenDC";
    settings.vendor = "Tavrolen";
    settings.description = "Tavrolen DC IVI-COM Driver";
    settings.revision = "2.1.9.0";
    settings.groupCapabilities = "IviDCPwrBase,IviDCPwrTrigger,IviDCPwrSoftwareTrigger,IviDCPwrMeasurement";
    settings.supportedInstrumentModels = GetTavrolenDCSupportedModelsString();
    settings.defaultSimulationModel = "TVN40-15";
    // Read with the major number below: 2 and 0 together state specification version 2.0.
    settings.specificationMinorVersion = 0;
    settings.specificationMajorVersion = 2;
    settings.interchangeCheckSupported = false;
    settings.maxCoercionRecords = 1000;
    // Comes from a function, like the model list above, so a change to the checks is made there
    // and not here.
    settings.driverSetupChecks = GetTavrolenDCDriverSetupChecks();
}
