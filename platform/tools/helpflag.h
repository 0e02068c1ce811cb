#pragma once
// The words that ask a tool for its usage: "--help" and "-h" as on Linux, "/?" and "-?" as on Windows.
#include <string_view>

inline bool IsHelpFlag(std::string_view arg)
{
    return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}
