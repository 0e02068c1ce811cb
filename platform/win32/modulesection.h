#pragma once
// Resources carried in a module file: the contents of one named ELF section, read from the file
// the way the Windows resource functions read a module's resources (the file need not be loaded).
#include <optional>
#include <string>
#include <string_view>

// The section's bytes, or nothing when the file is no ELF file of this machine's byte order, has
// no such section, or the section is larger than maxSize (resources are small; a huge one is not
// one of ours).
std::optional<std::string> ReadModuleSection(const char* path, std::string_view section, size_t maxSize = 64 * 1024);
