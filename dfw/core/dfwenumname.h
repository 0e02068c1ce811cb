#pragma once
// Enumeration names: each value of an enumeration paired with its member name as the type library
// declares it ("TavrolenDCPolarityNormal"), and back. Names compare exactly: no trimming, letter
// case significant.
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/types.h"

class IEnumNameConverter {
public:
    // True with the member name when the value is a member; false leaves `name` alone.
    virtual bool GetName(LONG value, std::string& name) const = 0;
    // True with the value when the name is a member name; false leaves `value` alone.
    virtual bool GetValue(std::string_view name, LONG& value) const = 0;

protected:
    ~IEnumNameConverter() = default;
};

template <class E>
struct CEnumNamePair {
    E value;
    const char* name;
};

template <class E>
class CEnumNameConverter final : public IEnumNameConverter {
public:
    // Reads the pairs in order; a later pair replaces an earlier one on the same key.
    explicit CEnumNameConverter(std::span<const CEnumNamePair<E>> pairs)
    {
        for (const CEnumNamePair<E>& pair : pairs) {
            if (pair.name == nullptr) continue;
            m_names.insert_or_assign(static_cast<LONG>(pair.value), pair.name);
            m_values.insert_or_assign(pair.name, static_cast<LONG>(pair.value));
        }
    }

    bool GetName(LONG value, std::string& name) const override
    {
        auto it = m_names.find(value);
        if (it == m_names.end()) return false;
        name = it->second;
        return true;
    }
    bool GetValue(std::string_view name, LONG& value) const override
    {
        auto it = m_values.find(name);
        if (it == m_values.end()) return false;
        value = it->second;
        return true;
    }

private:
    std::map<LONG, std::string> m_names;
    std::map<std::string, LONG, std::less<>> m_values;
};
