/*
 * Holds the model table in one constant array and serves it in two forms: as rows and as a
 * comma-separated string. Both come from the same array, so a change to a row reaches both.
 * Loading the module runs the install function, which registers the row getter with the framework.
 */
#include "tavrolendcdriver/models/supportedmodels.h"

namespace {

// Each row is a model name and its family. Row order is visible to callers, because the joined
// string follows it.
constexpr CInstrModelEntry kModels[] = {
    {"PKR10-100", "PKR1"}, {"PKR8-125", "PKR1"},   {"PKR20-50", "PKR1"},    {"PKR33-33", "PKR1"},
    {"PKR40-25", "PKR1"},  {"PKR50-20", "PKR1"},   {"PKR60-18", "PKR1"},    {"PKR80-13", "PKR1"},
    {"PKR100-10", "PKR1"}, {"PKR150-7", "PKR1"},   {"PKR300-3.5", "PKR1"},  {"PKR600-1.7", "PKR1"},

    {"PKR8-140", "PKR2"},  {"PKR10-120", "PKR2"},  {"PKR20-60", "PKR2"},    {"PKR33-36", "PKR2"},
    {"PKR40-30", "PKR2"},  {"PKR50-24", "PKR2"},   {"PKR60-20", "PKR2"},    {"PKR80-15", "PKR2"},
    {"PKR100-12", "PKR2"}, {"PKR150-8", "PKR2"},   {"PKR300-4", "PKR2"},

    {"PKR8-350", "PKR3"},  {"PKR12-250", "PKR3"},  {"PKR20-150", "PKR3"},   {"PKR40-75", "PKR3"},
    {"PKR55-55", "PKR3"},  {"PKR60-50", "PKR3"},   {"PKR80-37", "PKR3"},    {"PKR150-20", "PKR3"},

    {"TVN5-75", "TVN1"},   {"TVN8-75", "TVN1"},    {"TVN10-60", "TVN1"},    {"TVN20-30", "TVN1"},
    {"TVN40-15", "TVN1"},  {"TVN60-10", "TVN1"},   {"TVN80-7.5", "TVN1"},   {"TVN150-4", "TVN1"},
    {"TVN300-2", "TVN1"},

    {"TVN5-350", "TVN2"},  {"TVN8-350", "TVN2"},   {"TVN16-185", "TVN2"},   {"TVN32-95", "TVN2"},
    {"TVN40-75", "TVN2"},  {"TVN60-50", "TVN2"},   {"TVN80-37", "TVN2"},    {"TVN150-20", "TVN2"},
    {"TVN300-10", "TVN2"}, {"TVN600-5", "TVN2"},

    {"RWP", "RW"},         {"RWQ", "RW"},          {"RWU", "RW"},           {"RWP100-150", "RW"},
    {"RWQ200X75C-3CAB", "RW"}, {"RWZ", "RW"},

    {"BKV", "BKV"},        {"BKF", "BKV"},         {"BKW", "BKV"},
};

// The module brings its table with it, as a resource would: installed when the library is loaded.
[[maybe_unused]] const bool g_installed = (InstallTavrolenDCModelTable(), true);

}  // namespace

// A view of static storage; nothing is copied and the caller owns nothing.
std::span<const CInstrModelEntry> GetTavrolenDCModelEntries() { return kModels; }

const std::string& GetTavrolenDCSupportedModelsString()
{
    // The lambda runs once, on the first call, and later calls return the same string.
    static const std::string text = [] {
        std::string joined;
        for (const CInstrModelEntry& entry : kModels) {
            // The comma goes before every name but the first, giving "PKR10-100,PKR8-125,..." with
            // none at the end.
            if (!joined.empty()) joined += ',';
            joined += entry.model;
        }
        return joined;
    }();
    return text;
}

void InstallTavrolenDCModelTable() { SetSupportedModelSource(&GetTavrolenDCModelEntries); }
