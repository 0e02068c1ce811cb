#pragma once
// The option string of Initialize and the DriverSetup text it carries: the six inherent flags,
// the DriverSetup items (model and tracing), and every name=value pair kept by lower-case name.
//
// The configurable initial settings that the configuration store supplies are kept here too, by
// lower-case name, and read back converted to the type the reader wants.
//
// The driver object embeds one CDriverOptions. Failures are not reported here: the failing call
// returns the HRESULT of its message and leaves the message number and inserts in LastFailure(),
// which the driver hands to its error reporter.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"

class IviConfigComponent;
class IviDriverSession;
class IviSoftwareModule;
class IviStructure;

// The six IVI inherent flags, in the driver's field order.
struct CInherentFlags {
    bool Cache = true;
    bool InterchangeCheck = false;
    bool QueryInstrumentStatus = false;
    bool RangeCheck = true;
    bool RecordCoercions = false;
    bool Simulate = false;

    // The values Initialize starts from before the store and the option string apply.
    void SetDefaults() { *this = CInherentFlags{}; }
    bool operator==(const CInherentFlags&) const = default;
};

// What DriverSetup items act on besides being kept by name: the driver's instrument model and
// its tracer. The tracer's operations cannot fail.
class IDriverSetupTarget {
public:
    virtual void SetInstrumentModel(const std::string& model) = 0;
    virtual void SetTracing(bool on) = 0;
    virtual void SetTraceName(const std::string& name) = 0;
    virtual void SetTraceSizeMax(LONG bytes) = 0;
    virtual void SetTraceArray(bool on) = 0;
    virtual void SetTraceArraySizeMax(LONG elements) = 0;
    virtual void SetTraceSaveInterval(LONG minutes) = 0;
    virtual void SetTraceTransform(const std::string& path) = 0;

protected:
    ~IDriverSetupTarget() = default;
};

// A DriverSetup item of the concrete driver whose value must have a form of its own; a value it
// refuses fails like an unknown flag value (message 19 with the value).
struct CDriverSetupCheck {
    const char* name;
    bool (*accepts)(std::string_view value);
};

// The report a failed option call asks the driver to make.
struct COptionFailure {
    HRESULT hr = S_OK;
    LONG message = 0;       // 19: a flag value outside the six spellings; 8: an empty name or value
    std::string value;      // %1 of either message
    std::string method;     // %2 of message 8
    std::string parameter;  // %3 of message 8
};

// name=value pairs in the order they first appear; a later pair whose name is spelled exactly
// the same replaces the earlier value in its place.
using COptionPairs = std::vector<std::pair<std::string, std::string>>;

// Adds every name=value pair of text to pairs: a run of characters that are neither ',' nor '=',
// '=', and again such a run; each side trimmed of white space. Text that forms no pair is skipped,
// except a name that keepsEmptyValue accepts written with nothing after its '=' (at the end, or
// before ',' or '='): that one is a pair with the empty value. The text ends at its first NUL, as
// the matcher sees it.
HRESULT ParseOptionGroups(std::string_view text, COptionPairs& pairs,
                          const std::function<bool(std::string_view name)>& keepsEmptyValue = {});

// C library character classes and case mapping in the C locale, as option names use them.
std::string TrimWhiteSpace(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// atol on a 32-bit long: leading white space and a sign, digits up to the first non-digit,
// 0 without digits, saturated at the LONG limits.
LONG AtoL(std::string_view text);

class CDriverOptions {
public:
    explicit CDriverOptions(IDriverSetupTarget* target = nullptr) : m_target(target) {}
    void SetTarget(IDriverSetupTarget* target) { m_target = target; }

    // Flags to their defaults and the three maps emptied; the DriverSetup text stays.
    void ResetForInitialize();

    HRESULT ProcessOptionString(std::string_view optionString);
    HRESULT ProcessDriverSetup(std::string_view driverSetup);
    HRESULT ProcessInitOption(std::string_view name, std::string_view value);
    HRESULT ProcessDriverSetupItem(std::string_view name, std::string_view value);
    // The concrete driver's checked items; the table outlives the options.
    void SetDriverSetupChecks(std::span<const CDriverSetupCheck> checks) { m_checks = checks; }

    // Lookups by name in any letter case; empty when absent.
    std::string GetInitOption(std::string_view name) const;
    std::string GetDriverSetupOption(std::string_view name) const;
    // The last DriverSetup text processed, exactly as given.
    const std::string& GetDriverSetup() const { return m_driverSetup; }

    // The components of a session's or a module's "Configurable Initial Settings" structure, each
    // under its trimmed lower-case name: String as VT_BSTR, Integer VT_I4, Real VT_R8, Boolean VT_I2
    // (-1 or 0); other types are passed over. A missing structure loads nothing; a failing store
    // member ends the load with its result. Then a "model" string becomes the instrument model.
    HRESULT LoadConfigurableInitialSettings(IviDriverSession* session);
    HRESULT LoadConfigurableInitialSettings(IviSoftwareModule* module);
    HRESULT LoadConfigurableInitialSettings(IviStructure* settings);
    void ApplyModelSetting();
    // Stores a copy of value under the lower-case name, replacing an earlier one.
    HRESULT SetConfigurableInitialSetting(std::string_view name, const VARIANT& value);
    // Each form answers false, leaving *value alone, when the name (any letter case) is absent or
    // its value does not convert; the string form takes only a VT_BSTR value.
    bool GetConfigurableInitialSetting(std::string_view name, bool* value) const;
    bool GetConfigurableInitialSetting(std::string_view name, double* value) const;
    bool GetConfigurableInitialSetting(std::string_view name, LONG* value) const;
    bool GetConfigurableInitialSetting(std::string_view name, std::string* value) const;
    bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) const;

    CInherentFlags& Flags() { return m_flags; }
    const CInherentFlags& Flags() const { return m_flags; }
    const COptionFailure& LastFailure() const { return m_failure; }

private:
    using PairAction = HRESULT (CDriverOptions::*)(std::string_view, std::string_view);
    HRESULT ApplyPairs(std::string_view text, PairAction apply,
                       const std::function<bool(std::string_view name)>& keepsEmptyValue = {});
    HRESULT FailBadOptionValue(std::string_view name, std::string_view value);
    HRESULT FailInvalidValue(const char* method, const char* parameter);
    HRESULT LoadSettingsComponent(IviConfigComponent* owner);
    const VARIANT* FindSetting(std::string_view name) const;
    bool ConvertSetting(std::string_view name, VARTYPE vt, VARIANT* converted) const;

    // An owned VARIANT, cleared when its map entry goes.
    struct CSetting {
        VARIANT value;
        CSetting() { VariantInit(&value); }
        ~CSetting() { VariantClear(&value); }
        CSetting(const CSetting&) = delete;
        CSetting& operator=(const CSetting&) = delete;
    };

    IDriverSetupTarget* m_target;
    std::span<const CDriverSetupCheck> m_checks;
    CInherentFlags m_flags;
    std::unordered_map<std::string, std::string> m_initOptions;
    std::unordered_map<std::string, std::string> m_driverSetupItems;
    std::unordered_map<std::string, CSetting> m_configurableSettings;
    std::string m_driverSetup;
    COptionFailure m_failure;
};
