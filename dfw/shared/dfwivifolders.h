#pragma once
// The IVI folder tree: the IVI root folder from the registry, its "Components" folder and the
// driver's own folder there, which holds the trace stylesheet.
#include <string>

// The folder used under "Components" when none is named after the module's company.
inline constexpr const char* kFallbackComponentsFolder = "IviDriverComponents";

// HKLM "SOFTWARE\IVI" value "IviStandardRootDir", or empty.
std::string GetIviStandardRootDir();
// The driver's folder under the IVI components folder: named after the module's company name,
// or the fallback folder when that one does not exist.
std::string GetDriverComponentsFolder();
