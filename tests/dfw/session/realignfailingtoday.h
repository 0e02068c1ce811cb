#pragma once
// The rows of the realignment table that the stream-line realignment still fails, each for a
// fault the model shows. They run disabled (--gtest_also_run_disabled_tests runs them); a row that
// passes leaves this list.
// - Never, a reply 200 time-outs late: after the fall-back's wait the late reply is taken for a
//   later query's answer, and the queries stay one behind while the instrument answers each only
//   after the next has gone out (an instrument that never answers "*OPC?" leaves nothing to tell).
// - Echo, direct queries of one-byte reads after a late reply: a direct read takes what comes, the
//   echo included, and leaves the reply behind it readable, as VISA has it; the next direct query
//   reads that.
#include <set>
#include <string>

inline const std::set<std::string>& RealignRowsFailingToday()
{
    static const std::set<std::string> kRows = {
        "Never_Socket_late_200_timeouts",
        "Never_Serial_late_200_timeouts",
        "Echo_Socket_one_byte_direct_reads_after_late_reply",
        "Echo_Serial_one_byte_direct_reads_after_late_reply",
    };
    return kRows;
}
