#pragma once
// The rows of the realignment table that the stream-line realignment still fails, each for a
// fault the model shows. They run disabled (--gtest_also_run_disabled_tests runs them); a row that
// passes leaves this list. None fails today.
#include <set>
#include <string>

inline const std::set<std::string>& RealignRowsFailingToday()
{
    static const std::set<std::string> kRows = {};
    return kRows;
}
