#pragma once
// A hive's keys and values below one key as text, one line each, for golden comparisons:
//   SOFTWARE\Classes\Thing.1                    a key (path from the hive's root)
//     @ = s:Thing Class                         its default value
//     ThreadingModel = s:Both                   a named value: s text, d number, x hex bytes
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"

namespace testregistry {

inline std::string ValueText(const tdc::registry::RegValue& value)
{
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        std::u16string text;
        for (size_t i = 0; i + 1 < value.data.size(); i += 2)
            text.push_back(static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8));
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return (value.type == REG_SZ ? "s:" : "e:") + NarrowFromOle(text);
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD n = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<DWORD>(value.data[3]) << 24;
        return "d:" + std::to_string(n);
    }
    std::string out = "x" + std::to_string(value.type) + ":";
    for (BYTE b : value.data) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
    }
    return out;
}

inline void DumpNode(const tdc::registry::RegNode& node, const std::string& path, std::string& out)
{
    out += path + "\n";
    for (const auto& value : node.values)
        out += "  " + (value.name.empty() ? std::string("@") : NarrowFromOle(value.name)) + " = " + ValueText(value) + "\n";
    for (const auto& [name, child] : node.subkeys) DumpNode(*child, path + "\\" + NarrowFromOle(child->name), out);
}

// Everything at and below path (components separated by '\') in the hive; "" when the key is absent.
inline std::string Dump(const tdc::registry::HiveFile& hive, const std::string& path)
{
    auto root = hive.Read();
    tdc::registry::KeyPath parts;
    std::string shown;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(OleFromNarrow(path.substr(start, end - start)));
        start = end + 1;
    }
    const tdc::registry::RegNode* node = tdc::registry::FindKey(*root, parts);
    std::string out;
    if (node) DumpNode(*node, path, out);
    return out;
}

// Where each value of the hive is: "<key path>: <name>", sorted.
inline std::vector<std::string> ValuePlaces(const tdc::registry::HiveFile& hive)
{
    std::vector<std::string> places;
    auto root = hive.Read();
    std::vector<std::pair<const tdc::registry::RegNode*, std::string>> pending{{root.get(), ""}};
    while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        for (const auto& value : node->values) places.push_back(path + ": " + NarrowFromOle(value.name));
        for (const auto& [name, child] : node->subkeys)
            pending.emplace_back(child.get(), (path.empty() ? "" : path + "\\") + NarrowFromOle(child->name));
    }
    std::sort(places.begin(), places.end());
    return places;
}

}  // namespace testregistry
