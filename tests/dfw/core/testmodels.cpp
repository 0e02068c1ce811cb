// The model table of the framework's tests: a few families shaped as a driver's are, installed when
// the test program loads, the way a driver module installs its own before any lookup.
#include "dfw/core/dfwinstrmodel.h"

namespace {

constexpr CInstrModelEntry kModels[] = {
    {"TVN5-75", "TVN1"},  {"TVN40-15", "TVN1"}, {"TVN300-2", "TVN1"},
    {"TVN40-75", "TVN2"}, {"TVN600-5", "TVN2"},
    {"PKR8-140", "PKR2"}, {"PKR150-8", "PKR2"}, {"PKR300-4", "PKR2"},
    {"PKR8-350", "PKR3"},
    {"RWP", "RW"},        {"RWQ200X75C-3CAB", "RW"},
    // A family named after one of its models.
    {"BKV", "BKV"},       {"BKF", "BKV"},       {"BKW", "BKV"},
};

std::span<const CInstrModelEntry> TestModelEntries() { return kModels; }

[[maybe_unused]] const bool g_installed = (SetSupportedModelSource(&TestModelEntries), true);

}  // namespace
