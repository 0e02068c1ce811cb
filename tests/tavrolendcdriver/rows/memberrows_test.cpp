// Every member row as text against the golden file, so that a change to a row shows up as a
// reviewed change of that file. TDC_UPDATE_GOLDEN=1 writes the file instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tavrolendcdriver/rows/rowdump.h"

namespace {

const std::string kGolden = std::string(TDC_SOURCE_DIR) + "/tests/tavrolendcdriver/rows/memberrows.golden";

TEST(MemberRows, MatchTheGoldenFile)
{
    const std::string dump = DumpTavrolenDCMemberRows();
    if (std::getenv("TDC_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(kGolden, std::ios::binary | std::ios::trunc) << dump;
        GTEST_SKIP() << "wrote " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    ASSERT_TRUE(in) << kGolden;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(dump, golden.str());
}

}  // namespace
