#pragma once
// String entries of a module file's version block.
#include <string>

class CFileVersionInfo {
public:
    explicit CFileVersionInfo(const char* path) : m_strPath(path ? path : "") {}

    // The value of the named string entry of the first translation, or empty. The file is read
    // again on every call.
    std::string GetStringFileInfo(const char* name) const;
    std::string GetCompanyName() const { return GetStringFileInfo("CompanyName"); }

private:
    std::string m_strPath;
};

// The company name in the driver module's own version block, or empty.
std::string GetModuleCompanyName();
