/*
 * Keeps the driver's identifiers in one macro table and turns part of it into compile-time
 * constants. The table takes the name of another macro and applies it to every row, so each user
 * decides what a row becomes. Here class, type-library and application rows become GUID constants
 * and interface rows produce nothing; the interface header expands the same table again to declare
 * the interfaces. The helper macros are undefined afterwards, but the table stays defined for such
 * further use.
 */
#pragma once
// The driver's identifiers, fixed once: the IIDs of the 26 ITavrolenDC... interfaces, the CLSIDs of
// the two coclasses, the type library and the AppID. Each is named here once as text, so that the
// interface declarations, the registry scripts and code share the same value. The classes', the
// type library's and the application's identifiers are constants (CLSID_TavrolenDC, ...); the
// interfaces' are declared with the interfaces (IID_OF(ITavrolenDC)).
#include "platform/com/guid.h"

// Each row gives a kind, a name and the GUID as text. The kind selects a handler macro by its
// spelling, so a new kind needs a handler wherever the table is expanded, here and in the
// interface header. Changing a published GUID breaks clients that were built or registered with
// the old one.
#define TAVROLENDC_ID_TABLE(X)                                                                            \
    X(Interface, ITavrolenDC, "{4B74255F-2D8E-4517-A20A-891DBD555625}")                                   \
    X(Interface, ITavrolenDCChannel, "{4E462812-F3C0-4773-94B0-A19925FA77F0}")                            \
    X(Interface, ITavrolenDCChannelCalibration, "{A9C2B667-88F6-4C4E-AB47-296A951F8AD7}")                 \
    X(Interface, ITavrolenDCChannelCalibrationInitial, "{A8211E2F-11FC-4BCA-96FA-69B9307B57C8}")          \
    X(Interface, ITavrolenDCChannelCalibrationMeasure, "{3C3C5276-44BB-4811-8321-497F94101459}")          \
    X(Interface, ITavrolenDCChannelCalibrationMeasureCurrent, "{2A190E25-3CE2-44DD-AE21-F89B6E9BA7EA}")   \
    X(Interface, ITavrolenDCChannelCalibrationMeasureVoltage, "{4CDA51FD-D85E-4A32-AA70-E8C19BE3A715}")   \
    X(Interface, ITavrolenDCChannelCalibrationModel, "{895DA5D4-5D8D-478A-B4DE-9E0260BBD70A}")            \
    X(Interface, ITavrolenDCChannelCalibrationOutput, "{7178611F-1217-4FC6-8938-03E3D33ED893}")           \
    X(Interface, ITavrolenDCChannelCalibrationOutputCurrent, "{763F8151-B9A3-4DF1-A5F9-013FEC1C0EE4}")    \
    X(Interface, ITavrolenDCChannelCalibrationOutputVoltage, "{6EEF97C9-54F6-4341-8E9A-B7A7D70A48DD}")    \
    X(Interface, ITavrolenDCChannelCalibrationOutputVoltageProtection,                                    \
      "{B0FC7075-3662-4A62-B342-B7012C24A44E}")                                                           \
    X(Interface, ITavrolenDCChannelMeasure, "{7301EFAB-5346-41B1-8452-57E4613726E3}")                     \
    X(Interface, ITavrolenDCChannelOuputDelay, "{DFABAA92-2DB2-46C9-9079-718AE861CE8F}")                  \
    X(Interface, ITavrolenDCChannelOutput, "{EEA2B37C-3965-4A9F-BC3A-AD183BD9F182}")                      \
    X(Interface, ITavrolenDCChannelProgram, "{10696870-210B-4597-87E1-733630B46A4D}")                     \
    X(Interface, ITavrolenDCChannelSource, "{4B5E7FE2-073D-4A7C-813D-ED41B4FEA495}")                      \
    X(Interface, ITavrolenDCChannelSourceCurrent, "{2328E855-520F-419F-9217-FA73F50B1004}")               \
    X(Interface, ITavrolenDCChannelSourceVoltage, "{D07F8354-4BA7-4623-8FB5-920DEDBE9CF9}")               \
    X(Interface, ITavrolenDCChannelStatus, "{D627BC29-162F-4F2C-8085-369CC064C7C0}")                      \
    X(Interface, ITavrolenDCChannelSystem, "{6A76C8D0-4879-40F7-A88F-66B77EF13973}")                      \
    X(Interface, ITavrolenDCChannelTrigger, "{BE9A9B1F-0F1B-4159-A205-81349752C9A9}")                     \
    X(Interface, ITavrolenDCChannels, "{A44D7928-B2E8-411D-9686-BC2189C0D060}")                           \
    X(Interface, ITavrolenDCSystem, "{3762E6A6-4059-465B-A0CD-70A2A5D18C34}")                             \
    X(Interface, ITavrolenDCSystemNet, "{812C54F6-F58B-4E44-8028-E4E8ACEA1A85}")                          \
    X(Interface, ITavrolenDCTrigger, "{EDA28EF8-4221-4EAA-BD9B-CD4A03C2973C}")                            \
    X(Class, TavrolenDC, "{AEB0AA6D-833D-412E-89DD-6526C269DB12}")                                        \
    X(Class, TavrolenDCOutputChannel, "{ED79895E-752C-432B-8A66-36D58D23A411}")                           \
    X(TypeLibrary, TavrolenDCLib, "{0FA5F7B8-D90F-4A7F-BD61-7FC6A810030A}")                               \
    X(Application, TavrolenDCLibApp, "{D3C0A6F9-F2CC-4A54-A9C5-BC3C3ADDD523}")

// Left empty on purpose: the interface rows still call a handler, and without this one the
// expansion would not compile.
#define TAVROLENDC_ID_CONSTANT_Interface(name, text)
// Being inline, the constant may be defined in many translation units without a link error; being
// constexpr, it is built from the text at compile time.
#define TAVROLENDC_ID_CONSTANT_Class(name, text) inline constexpr CLSID CLSID_##name = GuidLiteral(text);
#define TAVROLENDC_ID_CONSTANT_TypeLibrary(name, text) inline constexpr GUID LIBID_##name = GuidLiteral(text);
#define TAVROLENDC_ID_CONSTANT_Application(name, text) inline constexpr GUID APPID_##name = GuidLiteral(text);
// Pastes the kind onto the handler's name. The row X(Class, TavrolenDC, text) thus calls
// TAVROLENDC_ID_CONSTANT_Class(TavrolenDC, text), which defines CLSID_TavrolenDC.
#define TAVROLENDC_ID_CONSTANT(kind, name, text) TAVROLENDC_ID_CONSTANT_##kind(name, text)
// The one expansion in this header: 30 rows yield two CLSIDs, one LIBID and one APPID. It must
// come before the #undef lines, since the handlers are looked up here.
TAVROLENDC_ID_TABLE(TAVROLENDC_ID_CONSTANT)
#undef TAVROLENDC_ID_CONSTANT
#undef TAVROLENDC_ID_CONSTANT_Interface
#undef TAVROLENDC_ID_CONSTANT_Class
#undef TAVROLENDC_ID_CONSTANT_TypeLibrary
#undef TAVROLENDC_ID_CONSTANT_Application
