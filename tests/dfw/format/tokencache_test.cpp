// How much a thread's token cache holds, and how it fares when a thread goes round more formats
// than that: what it finds falls with the share of them it holds, not all at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwformattoken.h"

namespace {

// Command templates of the usual shapes, each behind a prefix of its own.
const char* const kShapes[] = {
    "SOUR%d:VOLT %.15lg",
    "SOUR%d:CURR:PROT:STAT %d",
    "OUTP%d:STAT?",
    "SOUR%d:LIST:VOLT %.15lg,%.15lg,%.15lg,%.15lg",
    "SOUR%d:VOLT:PROT:LEV %.15lg;:SOUR%d:VOLT:PROT:DEL %.15lg",
    "SYST:COMM:LAN:HOST %$BQs",
};

std::vector<std::string> Templates(size_t count)
{
    std::vector<std::string> templates;
    for (size_t i = 0; i < count; ++i)
        templates.push_back("T" + std::to_string(count) + "." + std::to_string(i) + " " + kShapes[i % std::size(kShapes)]);
    return templates;
}

// Tokenizes each template once; the found share of those lookups.
double GoRound(const std::vector<std::string>& templates)
{
    const CFormattedIo::TokenCacheCounts before = CFormattedIo::ThisThreadsTokenCache();
    CFormatTokenArray tokens;
    for (const std::string& t : templates) {
        tokens.clear();
        EXPECT_EQ(CFormattedIo::TokenizePrintfFormat(t.c_str(), tokens), S_OK) << t;
    }
    const CFormattedIo::TokenCacheCounts after = CFormattedIo::ThisThreadsTokenCache();
    EXPECT_EQ(after.found + after.tokenized - before.found - before.tokenized, templates.size());
    return static_cast<double>(after.found - before.found) / static_cast<double>(templates.size());
}

TEST(TokenCache, HoldsItsCountOfUsualTemplatesWithinItsBytes)
{
    std::thread([] {
        const auto templates = Templates(CFormattedIo::kKeptFormatsPerThread);
        EXPECT_EQ(GoRound(templates), 0.0);
        EXPECT_EQ(GoRound(templates), 1.0);
        const CFormattedIo::TokenCacheCounts counts = CFormattedIo::ThisThreadsTokenCache();
        EXPECT_EQ(counts.kept, CFormattedIo::kKeptFormatsPerThread);
        EXPECT_LE(counts.bytes, CFormattedIo::kKeptBytesPerThread);
    }).join();
}

TEST(TokenCache, PastItsSizeFindsNearlyTheShareItHolds)
{
    // Going round more templates than it holds, a thread finds about the share of them the cache
    // holds once it has settled; never more formats or bytes than its bounds.
    struct Case {
        size_t count;
        double leastOfShare;  // what it finds, as a part of the share it holds
    };
    const size_t kept = CFormattedIo::kKeptFormatsPerThread;
    const Case cases[] = {{kept + kept / 8, 0.8}, {kept * 2, 0.7}, {kept * 3, 0.6}};
    for (const Case& c : cases) {
        std::thread([&c, kept] {
            const auto templates = Templates(c.count);
            for (int round = 0; round < 20; ++round) GoRound(templates);
            double found = 0;
            for (int round = 0; round < 5; ++round) found += GoRound(templates) / 5;
            const double share = static_cast<double>(kept) / static_cast<double>(c.count);
            EXPECT_GE(found, c.leastOfShare * share) << c.count << " templates";
            const CFormattedIo::TokenCacheCounts counts = CFormattedIo::ThisThreadsTokenCache();
            EXPECT_LE(counts.kept, kept);
            EXPECT_LE(counts.bytes, CFormattedIo::kKeptBytesPerThread);
        }).join();
    }
}

TEST(TokenCache, AFormatWhoseFiguresDoNotFitIsTokenizedEachTimeAndFormatsTheSame)
{
    std::thread([] {
        for (int round = 0; round < 2; ++round) {
            const CFormattedIo::TokenCacheCounts before = CFormattedIo::ThisThreadsTokenCache();
            std::string out;
            EXPECT_EQ(FormatCommand(out, nullptr, "%65535d|", 5), S_OK);
            EXPECT_EQ(out, std::string(65534, ' ') + "5|");
            EXPECT_EQ(CFormattedIo::ThisThreadsTokenCache().found, before.found) << "round " << round;
        }
    }).join();
}

}  // namespace
