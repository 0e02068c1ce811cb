// What a long selector costs: the heap the parse holds at its peak stays below a small multiple of
// the selector's length, for selectors of many levels, long names and many ranges, at 64 KiB,
// 256 KiB and 1 MiB. Counted by the program's own heap counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "dfw/ivic/dfwrepcapselector.h"
#include "platform/ivi/ivisession.h"
#include "tests/heapcount.h"

namespace {

constexpr ViStatus kBad = static_cast<ViStatus>(0xBFFA0066);
// The parse keeps a copy of the text and, per level and per name written, a few words: about 15
// bytes per selector byte for a selector of one-letter levels, the densest kind.
constexpr long long kBytesPerSelectorByte = 24;
constexpr long long kSmallConstant = 256 * 1024;

struct Shape {
    const char* name;
    // The selector of about `bytes` bytes.
    std::function<std::string(size_t bytes)> make;
    ViStatus status;
    ViInt32 count;
    const char* lastFirstLevel;  // level 0 of the last identifier
};

// `unit` repeated until the text holds `bytes` bytes, then `tail`.
std::string Repeat(const std::string& head, const std::string& unit, size_t bytes, const std::string& tail = "")
{
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= bytes) text += unit;
    return text + tail;
}

const Shape kShapes[] = {
    {"LevelsThenARange", [](size_t bytes) { return Repeat("", "x:", bytes, "Channel1-Channel1000"); }, VI_SUCCESS,
     1000, "x"},
    {"ARangeThenLevels", [](size_t bytes) { return Repeat("Channel1-Channel1000", ":x", bytes); }, VI_SUCCESS, 1000,
     "Channel1000"},
    {"ARangeThenALongName", [](size_t bytes) { return Repeat("Channel1-Channel1000:", "y", bytes); }, VI_SUCCESS,
     1000, "Channel1000"},
    {"ALongPrefixRange",
     [](size_t bytes) {
         const std::string prefix(bytes / 2 - 8, 'p');
         return prefix + "1-" + prefix + "1000";
     },
     VI_SUCCESS, 1000, nullptr},
    // Paths with an empty level name nobody; the last path names "y".
    {"PathsOfNoIdentifier", [](size_t bytes) { return Repeat("y", ":[]:x1-x1000,y", bytes); }, VI_SUCCESS, 1, "y"},
    {"ManyPathsOfOneLevel", [](size_t bytes) { return Repeat("", "x1-x1000,", bytes); }, kBad, 0, nullptr},
    // Two paths of many levels; the second repeats the first path's first identifier.
    {"ADuplicateAtTheEnd",
     [](size_t bytes) {
         const std::string first = Repeat("a1-a500:", "x:", bytes / 2, "y");
         return first + ",a1" + first.substr(std::string("a1-a500").size());
     },
     kBad, 0, nullptr},
};

class SelectorMemory : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS); }
    void TearDown() override { IviSession_Dispose(vi); }
    ViSession vi = VI_NULL;
};

TEST_P(SelectorMemory, PeakHeapStaysBelowASmallMultipleOfTheLength)
{
    const size_t bytes = GetParam();
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::string selector = shape.make(bytes);
        ViStatus status = VI_SUCCESS;
        ViInt32 count = -1;
        std::string lastFirstLevel;
        const long long peak = PeakHeapDuring([&] {
            CRepCapSelector parsed(selector.c_str());
            status = parsed.GetIdentifierCount(vi, VI_TRUE, &count);
            if (status == VI_SUCCESS && count > 0)
                status = parsed.GetIdentifier(vi, VI_TRUE, count - 1, 0, &lastFirstLevel);
        });
        std::printf("%-20s %8zu bytes: status 0x%08X, %4d identifiers, peak heap %lld bytes (%.1f per byte)\n",
                    shape.name, selector.size(), static_cast<unsigned>(status), static_cast<int>(count), peak,
                    static_cast<double>(peak) / static_cast<double>(selector.size()));
        EXPECT_EQ(status, shape.status);
        if (shape.status == VI_SUCCESS) {
            EXPECT_EQ(count, shape.count);
        }
        if (shape.lastFirstLevel != nullptr) {
            EXPECT_EQ(lastFirstLevel, shape.lastFirstLevel);
        }
        EXPECT_LT(peak, kBytesPerSelectorByte * static_cast<long long>(selector.size()) + kSmallConstant);
    }
}

std::string SizeName(const ::testing::TestParamInfo<size_t>& info)
{
    return std::to_string(info.param / 1024) + "KiB";
}
INSTANTIATE_TEST_SUITE_P(, SelectorMemory, ::testing::Values(size_t{64} << 10, size_t{256} << 10, size_t{1} << 20),
                         SizeName);

}  // namespace
