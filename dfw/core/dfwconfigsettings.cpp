// The configurable initial settings of CDriverOptions: loaded from the configuration store's
// "Configurable Initial Settings" structure and read back converted.
#include "dfw/core/dfwbstrout.h"
#include "platform/com/nothrow.h"
#include "dfw/core/dfwoptions.h"
#include "platform/ivi/iviconfigstore.h"

namespace {

constexpr char16_t kSettingsComponent[] = u"Configurable Initial Settings";

// Asks the generic component for its typed interface and reads the value through it. If the
// component is not of that type, the query's error is returned and *value is not touched.
template <class Component, class Value>
HRESULT ReadValue(IviDataComponent* component, Value* value)
{
    Component* typed = nullptr;
    HRESULT hr = IviQuery(component, &typed);
    return SUCCEEDED(hr) ? typed->get_Value(value) : hr;
}

// The type tag is set only after the read succeeds, because the tag decides which union member is
// valid. Once tagged VT_BSTR, the variant owns the string. The other readers follow the same
// order.
HRESULT ReadString(IviDataComponent* component, VARIANT* out)
{
    HRESULT hr = ReadValue<IviString>(component, &out->bstrVal);
    if (SUCCEEDED(hr)) out->vt = VT_BSTR;
    return hr;
}
HRESULT ReadInteger(IviDataComponent* component, VARIANT* out)
{
    HRESULT hr = ReadValue<IviInteger>(component, &out->lVal);
    if (SUCCEEDED(hr)) out->vt = VT_I4;
    return hr;
}
HRESULT ReadReal(IviDataComponent* component, VARIANT* out)
{
    HRESULT hr = ReadValue<IviReal>(component, &out->dblVal);
    if (SUCCEEDED(hr)) out->vt = VT_R8;
    return hr;
}
// A boolean setting is kept as the 16-bit integer -1 or 0.
HRESULT ReadBoolean(IviDataComponent* component, VARIANT* out)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = ReadValue<IviBoolean>(component, &value);
    if (SUCCEEDED(hr)) {
        out->vt = VT_I2;
        // Stored as -1, a true setting converts to a true boolean, but reads as -1 through the
        // LONG overload and -1.0 through the double one.
        out->iVal = value ? -1 : 0;
    }
    return hr;
}

struct SettingType {
    const char* type;
    HRESULT (*read)(IviDataComponent*, VARIANT*);
};
// Maps the type name a component reports to its reader. A new setting type needs a reader and a
// row here.
constexpr SettingType kSettingTypes[] = {
    {"String", ReadString}, {"Integer", ReadInteger}, {"Real", ReadReal}, {"Boolean", ReadBoolean}};

}  // namespace

HRESULT CDriverOptions::LoadConfigurableInitialSettings(IviDriverSession* session)
{
    if (!session) return FailInvalidValue("LoadDriverConfiguration", "spDriverSession");
    return LoadSettingsComponent(session);
}

HRESULT CDriverOptions::LoadConfigurableInitialSettings(IviSoftwareModule* module)
{
    if (!module) return FailInvalidValue("LoadConfigurableInitialSettings", "spSoftwareModule");
    return LoadSettingsComponent(module);
}

// An owner without the settings structure simply has no settings.
HRESULT CDriverOptions::LoadSettingsComponent(IviConfigComponent* owner)
{
    IviDataComponentCollection* components = nullptr;
    IviDataComponent* component = nullptr;
    IviStructure* settings = nullptr;
    // The steps run left to right and stop at the first failure, so no later call uses a
    // collection or component that was not obtained.
    if (FAILED(owner->get_DataComponents(&components)) || !components ||
        FAILED(components->get_Item(kSettingsComponent, &component)) || FAILED(IviQuery(component, &settings)))
        return S_OK;
    return LoadConfigurableInitialSettings(settings);
}

HRESULT CDriverOptions::LoadConfigurableInitialSettings(IviStructure* settings)
{
    if (!settings) return FailInvalidValue("LoadConfigurableInitialSettings", "spConfigSettings");
    // Loading merges into the map and does not clear it: a name already present gets the new
    // value, and others stay. Settings read before a failure also remain.
    return CallNoThrow([&] {
        IviDataComponentCollection* components = nullptr;
        HRESULT hr = settings->get_DataComponents(&components);
        if (SUCCEEDED(hr)) hr = IviForEach(components, [&](IviDataComponent* component) {
            CBstrOut name, type;
            HRESULT hr = component->get_Name(&name.value);
            if (SUCCEEDED(hr)) hr = component->get_Type(&type.value);
            // If reading the name or type failed, every row is skipped and that error is returned.
            // A type that matches no row leaves hr successful, so the component is passed over
            // without an error.
            for (const SettingType& row : kSettingTypes) {
                if (FAILED(hr) || !EqualsNoCase(type.Narrow(), row.type)) continue;
                CSetting value;
                hr = row.read(component, &value.value);
                // The swap hands the new variant to the map without copying it and leaves the
                // replaced one in the local. The key is trimmed and lowered, so " Model " is
                // stored as "model".
                if (SUCCEEDED(hr)) std::swap(m_configurableSettings[ToLowerAscii(TrimWhiteSpace(name.Narrow()))].value,
                                             value.value);
                break;
            }
            return hr;
        });
        // Runs only after the whole structure was read, so a failed load does not change the
        // target's model.
        if (SUCCEEDED(hr)) ApplyModelSetting();
        return hr;
    });
}

// Uses the string overload, so a model stored as anything but a string is not passed on. Without a
// target the setting is just kept.
void CDriverOptions::ApplyModelSetting()
{
    std::string model;
    if (GetConfigurableInitialSetting("model", &model) && m_target) m_target->SetInstrumentModel(model);
}

// The value is copied before the map is touched, so a failed copy leaves the old setting in place.
// Unlike a load, setting "model" here does not pass it to the target.
HRESULT CDriverOptions::SetConfigurableInitialSetting(std::string_view name, const VARIANT& value)
{
    return CallNoThrow([&] {
        CSetting copy;
        HRESULT hr = VariantCopy(&copy.value, &value);
        if (SUCCEEDED(hr)) std::swap(m_configurableSettings[ToLowerAscii(TrimWhiteSpace(name))].value, copy.value);
        return hr;
    });
}

// Lowers the name but does not trim it, so callers must pass it without surrounding spaces. The
// pointer refers to the stored variant itself, and a later set of the same name changes what it
// shows.
const VARIANT* CDriverOptions::FindSetting(std::string_view name) const
{
    auto it = m_configurableSettings.find(ToLowerAscii(name));
    return it == m_configurableSettings.end() ? nullptr : &it->second.value;
}

// Converts into a separate variant, so the stored setting keeps its type. A stored string "12"
// read as VT_I4 gives 12, while "abc" gives false. Exceptions, such as running out of memory while
// lowering the name, also become false.
bool CDriverOptions::ConvertSetting(std::string_view name, VARTYPE vt, VARIANT* converted) const
{
    try {
        const VARIANT* stored = FindSetting(name);
        return stored && SUCCEEDED(VariantChangeType(converted, stored, 0, vt));
    } catch (...) {
        return false;
    }
}

bool CDriverOptions::GetConfigurableInitialSetting(std::string_view name, bool* value) const
{
    CSetting converted;
    // On a missing or unconvertible setting *value is left alone, so a caller can preset its
    // default. The double and LONG overloads do the same.
    if (!value || !ConvertSetting(name, VT_BOOL, &converted.value)) return false;
    *value = converted.value.boolVal != VARIANT_FALSE;
    return true;
}

bool CDriverOptions::GetConfigurableInitialSetting(std::string_view name, double* value) const
{
    CSetting converted;
    if (!value || !ConvertSetting(name, VT_R8, &converted.value)) return false;
    *value = converted.value.dblVal;
    return true;
}

bool CDriverOptions::GetConfigurableInitialSetting(std::string_view name, LONG* value) const
{
    CSetting converted;
    if (!value || !ConvertSetting(name, VT_I4, &converted.value)) return false;
    *value = converted.value.lVal;
    return true;
}

// Unlike the numeric overloads this one does not convert: an integer setting of 5 returns false
// here, though the LONG overload returns 5.
bool CDriverOptions::GetConfigurableInitialSetting(std::string_view name, std::string* value) const
{
    try {
        const VARIANT* stored = FindSetting(name);
        if (!value || !stored || stored->vt != VT_BSTR) return false;
        *value = NarrowFromBstr(stored->bstrVal);
        return true;
    } catch (...) {
        return false;
    }
}

// Returns a copy in the stored type, which the caller must clear. VariantCopy first clears its
// destination, so *value must be an initialized variant on entry.
bool CDriverOptions::GetConfigurableInitialSetting(std::string_view name, VARIANT* value) const
{
    try {
        const VARIANT* stored = FindSetting(name);
        return value && stored && SUCCEEDED(VariantCopy(value, stored));
    } catch (...) {
        return false;
    }
}
