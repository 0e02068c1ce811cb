/*
 * Turns enumeration values into words from fixed tables, with separate results for an unknown name
 * and an unknown value. The output is written only on success, so callers can check that a failure
 * left it alone.
 */
#pragma once
// An enumeration formatter with two small tables, recording every conversion asked of it.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dfw/dfwenumformatter.h"

class FakeEnumFormatter : public IEnumFormatter {
public:
    static constexpr HRESULT kUnknownName = H_(0x80040002);
    static constexpr HRESULT kUnknownValue = H_(0x80040017);
    std::vector<std::pair<std::string, LONG>> asked;

    HRESULT EnumToString(const char* name, LONG value, std::string* word) override
    {
        // Recorded before the lookup, so failed conversions are listed too and tests can check the
        // number and order of requests.
        asked.emplace_back(name, value);
        const auto table = m_tables.find(name);
        if (table == m_tables.end()) return kUnknownName;
        const auto entry = table->second.find(value);
        if (entry == table->second.end()) return kUnknownValue;
        *word = entry->second;
        return S_OK;
    }
    HRESULT EnumFromString(const char*, const char*, LONG*) override { return E_NOTIMPL; }
    LONG GetMaxCommandLength(const char*) override { return 0; }

private:
    std::map<std::string, std::map<LONG, std::string>> m_tables = {
        {"VARIANT_BOOL", {{-1, "ON"}, {0, "OFF"}}},
        {"TavrolenDCPolarityEnum", {{0, "NORM"}, {1, "INV"}}},
    };
};
