/*
 * Fills the name maps from the configuration store and answers lookups from them. Virtual names
 * are kept in two maps, one per direction, with lower-case keys and values in their stored case;
 * physical names are keyed exactly as stored. The lookups never fail: a name without an entry
 * comes back as given, so they also work before anything is loaded.
 */
#include "dfw/core/dfwconfignames.h"

#include <vector>

#include "dfw/core/dfwbstrout.h"
#include "platform/com/nothrow.h"
#include "dfw/core/dfwoptions.h"

namespace {

// Keys were lowered when loaded, so the name must be lowered here too; an unmatched name keeps its
// own case.
std::string Lookup(const std::unordered_map<std::string, std::string>& map, std::string_view name)
{
    auto it = map.find(ToLowerAscii(name));
    return it == map.end() ? std::string(name) : it->second;
}

}  // namespace

void CConfigNames::ClearVirtualNames()
{
    m_virtualToPhysical.clear();
    m_physicalToVirtual.clear();
}

HRESULT CConfigNames::LoadVirtualNames(IviDriverSession* session)
{
    return CallNoThrow([&] {
        // Clearing comes first, so a failed expansion leaves both maps empty, not holding the
        // previous session's names.
        ClearVirtualNames();
        std::vector<IviVirtualNameMapping> mappings;
        HRESULT hr = IviExpandVirtualNames(session, &mappings);
        if (FAILED(hr)) return hr;
        for (const IviVirtualNameMapping& m : mappings) {
            std::string virtualName = NarrowFromOle(m.virtualName);
            std::string physicalName = NarrowFromOle(m.physicalName);
            m_virtualToPhysical[ToLowerAscii(virtualName)] = physicalName;
            // When several virtual names share a physical name, the last one loaded wins in this
            // direction.
            m_physicalToVirtual[ToLowerAscii(physicalName)] = virtualName;
        }
        return S_OK;
    });
}

HRESULT CConfigNames::LoadPhysicalNames(IviSoftwareModule* module)
{
    if (!module) return E_POINTER;
    return CallNoThrow([&] {
        IviPhysicalNameCollection* names = nullptr;
        HRESULT hr = module->get_PhysicalNames(&names);
        if (FAILED(hr)) return hr;
        return IviForEach(names, [&](IviPhysicalName* entry) {
            CBstrOut name, rcName;
            HRESULT hr = entry->get_Name(&name.value);
            if (SUCCEEDED(hr)) hr = entry->get_RCName(&rcName.value);
            if (SUCCEEDED(hr)) m_physicalNames[name.Narrow()] = rcName.Narrow();
            return hr;
        });
    });
}

std::string CConfigNames::GetPhysicalName(std::string_view name) const
{
    std::string physical = Lookup(m_virtualToPhysical, name);
    // A mapped "Channel!!CH1" yields "CH1"; a name without "!!" is returned whole.
    if (size_t at = physical.find("!!"); at != std::string::npos) physical.erase(0, at + 2);
    return physical;
}

std::string CConfigNames::GetVirtualName(std::string_view name) const
{
    return Lookup(m_physicalToVirtual, name);
}

std::string CConfigNames::GetQualifiedName(std::string_view repCapName, std::string_view name) const
{
    std::string qualified = std::string(repCapName) + "!!" + std::string(name);
    // This match is case-sensitive, unlike the virtual-name lookups.
    return m_physicalNames.count(qualified) ? qualified : std::string(name);
}
