/*
 * Indexes the supported instrument models twice, by model and by family, and answers lookups from
 * those maps. The table is built from the installed source on the first lookup that finds one and
 * then kept for the process, so the source must be installed before that.
 */
#include "dfw/core/dfwinstrmodel.h"

#include <atomic>

#include "platform/win32/debugassert.h"

CInstrModelTable::CInstrModelTable(std::span<const CInstrModelEntry> entries)
{
    for (const CInstrModelEntry& entry : entries) {
        // A model without a family is entered in the model map only, so LookupModel finds it and
        // returns an empty family.
        if (!entry.family.empty()) {
            auto family = m_families.try_emplace(std::string(entry.family)).first;
            family->second.insert_or_assign(std::string(entry.model), std::string(entry.family));
        }
        m_models.insert_or_assign(std::string(entry.model), std::string(entry.family));
    }
}

namespace {

std::atomic<SupportedModelSource> g_source{nullptr};

}  // namespace

void SetSupportedModelSource(SupportedModelSource source) { g_source.store(source); }

const CInstrModelTable& GetSupportedModelTable()
{
    const SupportedModelSource source = g_source.load();
    if (source == nullptr) {
        TDC_ASSERT_MSG(false, "No supported-model table was installed.");
        // This separate empty table leaves the real one unbuilt, so a source installed later still
        // takes effect.
        static const CInstrModelTable empty({});
        return empty;
    }
    static const CInstrModelTable table(source());
    return table;
}

const CInstrModelTable::FamilyMap& GetSupportedModelFamilies() { return GetSupportedModelTable().GetFamilyMap(); }

const CInstrModelTable::ModelMap& GetSupportedModels() { return GetSupportedModelTable().GetModelMap(); }

bool LookupModel(std::string_view model, std::string& family)
{
    const auto& models = GetSupportedModels();
    auto it = models.find(model);
    if (it == models.end()) return false;
    family = it->second;
    return true;
}

bool LookupModelFamily(std::string_view family, const CInstrModelTable::MemberMap*& members)
{
    const auto& families = GetSupportedModelFamilies();
    auto it = families.find(family);
    if (it == families.end()) return false;
    // The pointer refers into the static table, so the caller must not free it.
    members = &it->second;
    return true;
}

bool IsKnownModel(std::string_view model)
{
    std::string scratch;
    return LookupModel(model, scratch);
}
