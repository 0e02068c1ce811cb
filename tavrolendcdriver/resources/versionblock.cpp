// The driver module's version block. It travels in its own section of the module file, where
// the platform's version functions read it back (the company name names the driver's folder in
// the IVI tree; installation puts trace.xslt there).
#include "platform/win32/version.h"

extern "C" __attribute__((used, section(TDC_VERSION_SECTION))) const char tdc_version_block[] = R"(TDCVERSIONINFO 1
# One translation: US English, Unicode code page.
BLOCK 040904B0
Comments = Tavrolen DC IVI-COM Driver
CompanyName = Tavrolen
FileDescription = TavrolenDC Module
FileVersion = 2.1.9.0
InternalName = TavrolenDC
LegalCopyright = Copyright (C) Tavrolen
OriginalFilename = libtavrolendc.so
ProductName = TavrolenDC Module
ProductVersion = 2.1.9.0
# The module registers itself (its DllRegisterServer).
OLESelfRegister =
)";
