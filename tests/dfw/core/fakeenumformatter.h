/*
 * Converts enumeration values to words and back by looking up the enumeration name and then the
 * value or word in fixed tables held in memory. Both conversions log their input before the
 * lookup, so a test can also see the requests that failed.
 */
#pragma once
// An enumeration formatter with two small tables, recording every conversion asked of it.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dfw/shared/dfwenumformatter.h"

class FakeEnumFormatter : public IEnumFormatter {
public:
    static constexpr HRESULT kUnknownName = H_(0x80040002);
    static constexpr HRESULT kUnknownValue = H_(0x80040017);
    std::vector<std::pair<std::string, LONG>> asked;
    std::vector<std::string> read;  // words handed to EnumFromString

    HRESULT EnumToString(const char* name, LONG value, std::string* word) override
    {
        asked.emplace_back(name, value);
        const auto table = m_tables.find(name);
        // On either failure the caller's word is left unchanged; an unknown enumeration and an
        // unknown value give different codes.
        if (table == m_tables.end()) return kUnknownName;
        const auto entry = table->second.find(value);
        if (entry == table->second.end()) return kUnknownValue;
        *word = entry->second;
        return S_OK;
    }
    HRESULT EnumFromString(const char* name, const char* text, LONG* pValue) override
    {
        read.emplace_back(text);
        const auto table = m_tables.find(name);
        if (table == m_tables.end()) return kUnknownName;
        // A value is found by scanning for its word, which must match exactly: "ON" gives -1,
        // while "on" or " ON" gives kUnknownValue and leaves *pValue alone.
        for (const auto& [value, word] : table->second) {
            if (word == text) {
                *pValue = value;
                return S_OK;
            }
        }
        return kUnknownValue;
    }
    LONG GetMaxCommandLength(const char* name) override
    {
        // An unknown name gives 0 instead of an error code, and the request is not recorded.
        // VARIANT_BOOL gives 3, from "OFF".
        const auto table = m_tables.find(name);
        if (table == m_tables.end()) return 0;
        LONG longest = 0;
        for (const auto& entry : table->second) longest = std::max(longest, static_cast<LONG>(entry.second.size()));
        return longest;
    }

private:
    std::map<std::string, std::map<LONG, std::string>> m_tables = {
        {"VARIANT_BOOL", {{-1, "ON"}, {0, "OFF"}}},
        {"TavrolenDCPolarityEnum", {{0, "NORM"}, {1, "INV"}}},
    };
};
