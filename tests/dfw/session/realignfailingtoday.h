#pragma once
// The rows of the realignment table that the stream-line realignment still fails, each for a
// fault the model shows. They run disabled (--gtest_also_run_disabled_tests runs them); a row that
// passes leaves this list.
// - Echo, direct queries of one-byte reads after a late reply: a direct read takes what comes, the
//   echo included, and leaves the reply behind it readable, as VISA has it; the next direct query
//   reads that, and direct queries alone never catch up (the driver's own next query does).
#include <set>
#include <string>

inline const std::set<std::string>& RealignRowsFailingToday()
{
    static const std::set<std::string> kRows = {
        "Echo_Socket_one_byte_direct_reads_after_late_reply",
        "Echo_Serial_one_byte_direct_reads_after_late_reply",
    };
    return kRows;
}
