// The input engine gives one result for one reply, however the device cut the reply into
// transfers: every way of cutting each reply of the table is tried, and status, stored values and
// the unread rest must equal those of the reply read in one transfer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfw/format/dfwformattedinput.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// What one scan gives: its status, the values it stored (as text) and the rest of the reply.
using Scan = std::function<std::string(ScanRig&)>;

std::string Outcome(ScanRig& rig, HRESULT hr, const std::string& values)
{
    char status[16];
    std::snprintf(status, sizeof status, "%08X", static_cast<unsigned>(hr));
    return std::string(status) + " [" + values + "] rest \"" + rig.Rest() + "\"";
}

struct SplitCase {
    const char* format;
    std::string reply;  // without the terminator, which the device sends after it
    Scan scan;
    std::string whole;  // the outcome when the reply comes in one transfer
};

template <class T> std::string Text(T value) { return std::to_string(value); }

// Two numbers of type T.
template <class T> Scan Two(const char* format)
{
    return [format](ScanRig& rig) {
        T a = -7, b = -7;
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, format, &a, &b);
        return Outcome(rig, hr, Text(a) + "," + Text(b));
    };
}

Scan IntAndText(const char* format)
{
    return [format](ScanRig& rig) {
        LONG code = -7;
        std::string text = "old";
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, format, &code, &text);
        return Outcome(rig, hr, std::to_string(code) + ",'" + text + "'");
    };
}

Scan List3(const char* format)
{
    return [format](ScanRig& rig) {
        LONG v[3] = {-7, -7, -7};
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, format, v);
        return Outcome(rig, hr, std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]));
    };
}

Scan Words2(const char* format)
{
    return [format](ScanRig& rig) {
        char a[16] = "old", b[16] = "old";
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, format, a, b);
        return Outcome(rig, hr, std::string(a) + "," + b);
    };
}

Scan Block()
{
    return [](ScanRig& rig) {
        BYTE data[4] = {'-', '-', '-', '-'};
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, "%4b", data);
        return Outcome(rig, hr, std::string(reinterpret_cast<char*>(data), sizeof data));
    };
}

const std::vector<SplitCase>& Cases()
{
    static const std::vector<SplitCase> cases = {
        {"%d%*[,]%d", "1,,,2", Two<LONG>("%d%*[,]%d"), "00000000 [1,2] rest \"\""},
        {"%d,%$Ct", "0,", IntAndText("%d,%$Ct"), "00000000 [0,'old'] rest \"\""},
        {"%d,%$Ct", "-113,\"Undef\"", IntAndText("%d,%$Ct"), "00000000 [-113,'\"Undef\"'] rest \"\""},
        {"%d,%d", "12,", Two<LONG>("%d,%d"), "00000000 [12,-7] rest \"\""},
        {"%d %d", "4  5", Two<LONG>("%d %d"), "00000000 [4,5] rest \"\""},
        {"%d;%d", "4;", Two<LONG>("%d;%d"), "00000000 [4,-7] rest \"\""},
        {"%lf,%lf", "1.5,-2e-3", Two<double>("%lf,%lf"), "00000000 [1.500000,-0.002000] rest \"\""},
        {"%lf%lf", "7.25e", Two<double>("%lf%lf"), "00000000 [7.250000,-7.000000] rest \"\""},
        {"%,3d", "10,20,30", List3("%,3d"), "00000000 [10,20,30] rest \"\""},
        {"%,3d", "10,20", List3("%,3d"), "00000000 [10,20,-7] rest \"\""},
        {"%s%s", "ab cd", Words2("%15s%15s"), "00000000 [ab,cd] rest \"\""},
        {"%[^,],%s", "ab,", Words2("%15[^,],%15s"), "00000000 [ab,old] rest \"\""},
        {"%4b", "#13a\nc", Block(), "00000000 [a\nc-] rest \"\""},
    };
    return cases;
}

// Cuts the text at the positions whose bits are set in `mask`: the sizes of the transfers.
std::vector<size_t> Pieces(size_t length, unsigned mask)
{
    std::vector<size_t> pieces;
    size_t last = 0;
    for (size_t cut = 1; cut < length; ++cut) {
        if (mask & (1u << (cut - 1))) {
            pieces.push_back(cut - last);
            last = cut;
        }
    }
    pieces.push_back(length - last);
    return pieces;
}

TEST(FormattedInputSplit, EveryCutOfAReplyGivesTheSameResult)
{
    for (const SplitCase& c : Cases()) {
        const std::string sent = c.reply + "\n";
        {
            ScanRig rig(sent);
            EXPECT_EQ(c.scan(rig), c.whole) << c.format << " on \"" << c.reply << "\" in one transfer";
        }
        const unsigned cuts = 1u << (sent.size() - 1);
        for (unsigned mask = 1; mask < cuts; ++mask) {
            const std::vector<size_t> pieces = Pieces(sent.size(), mask);
            ScanRig rig(sent, pieces);
            std::string shape;
            for (size_t n : pieces) shape += std::to_string(n) + " ";
            ASSERT_EQ(c.scan(rig), c.whole) << c.format << " on \"" << c.reply << "\" cut as " << shape;
        }
    }
}

}  // namespace
