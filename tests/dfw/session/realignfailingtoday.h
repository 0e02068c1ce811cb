#pragma once
// The rows of the realignment table that the stream-line realignment still fails, each for a
// fault the model shows, and the other checks of realignmodel_test.cpp it fails ("Drawn",
// "LongRun"). Rows run disabled (--gtest_also_run_disabled_tests runs them), the other checks
// skip; a row or check that passes leaves this list.
#include <set>
#include <string>

inline bool RealignFailingToday(const std::string& name)
{
    static const std::set<std::string> kFailing = {};
    return kFailing.count(name) > 0;
}
