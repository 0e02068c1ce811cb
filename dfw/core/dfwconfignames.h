#pragma once
// The driver's name translations that the configuration store feeds: the virtual names of the
// session a logical name leads to, and the physical names of the driver's software module.
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/ivi/iviconfigstore.h"

class CConfigNames {
public:
    // Both virtual-name maps emptied; the physical names of the module stay and are added to.
    void ClearVirtualNames();
    // The session's virtual names, ranges expanded, replace both virtual-name maps.
    HRESULT LoadVirtualNames(IviDriverSession* session);
    // The module's physical names (name -> repeated-capability name) join the physical-name map.
    HRESULT LoadPhysicalNames(IviSoftwareModule* module);

    // The physical name a virtual name (any letter case) maps to, else the name itself; of a result
    // holding "!!", the text after the first "!!".
    std::string GetPhysicalName(std::string_view name) const;
    // The virtual name a physical name (any letter case) maps to, else the name itself.
    std::string GetVirtualName(std::string_view name) const;
    // "repCapName!!name" when the module lists that qualified name, else the name.
    std::string GetQualifiedName(std::string_view repCapName, std::string_view name) const;

private:
    std::unordered_map<std::string, std::string> m_virtualToPhysical;  // lower-case virtual name
    std::unordered_map<std::string, std::string> m_physicalToVirtual;  // lower-case physical name
    std::unordered_map<std::string, std::string> m_physicalNames;      // as stored
};
