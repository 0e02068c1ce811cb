#pragma once
// A BSTR output parameter whose string is freed when the scope ends, on every path.
#include <string>

#include "platform/com/bstr.h"

struct CBstrOut {
    BSTR value = nullptr;
    CBstrOut() = default;
    CBstrOut(const CBstrOut&) = delete;
    CBstrOut& operator=(const CBstrOut&) = delete;
    ~CBstrOut() { SysFreeString(value); }
    std::string Narrow() const { return NarrowFromBstr(value); }
};
