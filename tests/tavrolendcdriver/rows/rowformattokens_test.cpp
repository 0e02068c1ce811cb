// The driver's own command and response formats cut into the same tokens whatever the thread
// tokenized before: one thread's matcher state and token cache serve both directions' parsers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dfw/core/dfwinterfacelayer.h"
#include "dfw/format/dfwformattoken.h"
#include "tavrolendcdriver/rows/rowdump.h"

namespace {

using Tokenizer = HRESULT (*)(const char*, CFormatTokenArray&);

struct RowFormat {
    Tokenizer tokenize;
    std::string format;
};

// What a tokenization gave, with positions relative to the format so results compare across calls.
struct Tokens {
    HRESULT hr = S_OK;
    std::vector<std::tuple<LONG, ptrdiff_t, LONG>> tokens;
    bool operator==(const Tokens&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tokens& t)
{
    out << "hr 0x" << std::hex << static_cast<uint32_t>(t.hr) << std::dec;
    for (const auto& [kind, offset, length] : t.tokens) out << " (" << kind << ' ' << offset << ' ' << length << ')';
    return out;
}

Tokens Tokenize(const RowFormat& row)
{
    CFormatTokenArray array;
    Tokens result;
    result.hr = row.tokenize(row.format.c_str(), array);
    for (const CFormatToken& t : array) result.tokens.emplace_back(t.kind, t.start - row.format.c_str(), t.length);
    return result;
}

// Every distinct command template (output direction) and response format (input direction).
std::vector<RowFormat> DriverRowFormats()
{
    std::set<std::pair<Tokenizer, std::string>> seen;
    std::vector<RowFormat> formats;
    auto add = [&](Tokenizer tokenize, const char* format) {
        if (format != nullptr && seen.emplace(tokenize, format).second) formats.push_back({tokenize, format});
    };
    ForEachTavrolenDCMemberRow([&](const char*, const MemberRowEntry& entry) {
        add(&CFormattedIo::TokenizePrintfFormat, entry.row->command);
        add(&CFormattedIo::TokenizeScanfFormat, entry.row->response);
    });
    return formats;
}

TEST(RowFormatTokens, AreTheSameInAnyOrderOnOneThreadAsOnAFreshThread)
{
    const std::vector<RowFormat> formats = DriverRowFormats();
    ASSERT_GT(formats.size(), 200u);

    std::vector<Tokens> fresh(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) std::thread([&] { fresh[i] = Tokenize(formats[i]); }).join();
    for (size_t i = 0; i < formats.size(); ++i) EXPECT_EQ(fresh[i].hr, S_OK) << formats[i].format;

    // Many rounds, each in its own order, on one new thread: far more formats than the token cache
    // holds, so most tokenizations match again after other formats of either direction.
    constexpr int kRounds = 12;
    std::vector<std::pair<size_t, Tokens>> differing;
    std::thread([&] {
        std::mt19937 random(20240611);
        std::vector<size_t> order(formats.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (int round = 0; round < kRounds; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order)
                if (Tokens got = Tokenize(formats[i]); got != fresh[i]) differing.emplace_back(i, std::move(got));
        }
    }).join();

    for (size_t k = 0; k < std::min<size_t>(differing.size(), 10); ++k) {
        const auto& [i, got] = differing[k];
        ADD_FAILURE() << formats[i].format << ": " << got << ", fresh: " << fresh[i];
    }
    EXPECT_EQ(differing.size(), 0u) << "of " << kRounds * formats.size();
}

}  // namespace
