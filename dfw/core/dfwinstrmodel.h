#pragma once
// The supported-model table: which instrument models the driver knows and which named model family
// each belongs to. The framework holds the table and its lookups; the concrete driver supplies the
// rows (SetSupportedModelSource), once, before the first lookup. Every comparison is exact: letter
// case and blanks count.
#include <map>
#include <span>
#include <string>
#include <string_view>

// One (model, family) row; an empty family puts the model in no family.
struct CInstrModelEntry {
    std::string_view model;
    std::string_view family;
};

class CInstrModelTable {
public:
    // Member model name -> family name; used as the set of a family's members.
    using MemberMap = std::map<std::string, std::string, std::less<>>;
    using FamilyMap = std::map<std::string, MemberMap, std::less<>>;
    using ModelMap = std::map<std::string, std::string, std::less<>>;

    // Reads the rows in order; a repeated model takes the later row's family in the model map,
    // while the earlier family keeps it as a member.
    explicit CInstrModelTable(std::span<const CInstrModelEntry> entries);

    const FamilyMap& GetFamilyMap() const { return m_families; }
    const ModelMap& GetModelMap() const { return m_models; }

private:
    FamilyMap m_families;
    ModelMap m_models;
};

using SupportedModelSource = std::span<const CInstrModelEntry> (*)();

// Installs the driver's rows. The table is built from them on the first lookup and kept to process
// exit; a source installed after that is ignored.
void SetSupportedModelSource(SupportedModelSource source);

// The process's one table, built on first call (safe when two threads call first at once). Without
// an installed source it is an empty table and a debug assertion names the fault.
const CInstrModelTable& GetSupportedModelTable();
const CInstrModelTable::FamilyMap& GetSupportedModelFamilies();
const CInstrModelTable::ModelMap& GetSupportedModels();

// True when the model is in the table, with its family written to `family`; false leaves it alone.
bool LookupModel(std::string_view model, std::string& family);
// True when the name is a family, with its member map written to `members`; false leaves it alone.
bool LookupModelFamily(std::string_view family, const CInstrModelTable::MemberMap*& members);
bool IsKnownModel(std::string_view model);
