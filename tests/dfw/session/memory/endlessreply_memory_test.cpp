// The memory an endless reply can cost: the heap this thread holds during a read of a reply that
// never ends stays below the session's maximum response size plus a small constant. This program
// counts the heap itself (its own operator new and delete), so it is a test program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

// Blocks allocated by the measured thread carry a mark; their bytes count while they live.
struct alignas(16) BlockHeader {
    size_t size;
    bool counted;
};
std::atomic<std::thread::id> g_measuredThread{};
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

void* Allocate(size_t size, bool mayThrow)
{
    void* raw = std::malloc(sizeof(BlockHeader) + size);
    if (raw == nullptr) {
        if (mayThrow) throw std::bad_alloc();
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->counted = g_measuredThread.load() == std::this_thread::get_id();
    if (header->counted) {
        const long long live = g_liveBytes += static_cast<long long>(size);
        long long peak = g_peakBytes.load();
        while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return header + 1;
}

void Release(void* p) noexcept
{
    if (p == nullptr) return;
    auto* header = static_cast<BlockHeader*>(p) - 1;
    if (header->counted) g_liveBytes -= static_cast<long long>(header->size);
    std::free(header);
}

// Heap bytes the calling thread holds at the most while `call` runs, above what it held before.
template <class Call> long long PeakDuring(Call call)
{
    g_liveBytes = 0;
    g_peakBytes = 0;
    g_measuredThread = std::this_thread::get_id();
    call();
    g_measuredThread = std::thread::id{};
    return g_peakBytes.load();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size, true); }
void* operator new[](size_t size) { return Allocate(size, true); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, false); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, false); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

constexpr LONGLONG kMaxResponse = LONGLONG{1} << 20;
// Room beside the response for the session's read block and the piece in hand, and for the
// receive buffer a transport grows once to its working size (256 KiB for VXI-11 records).
constexpr long long kSmallConstant = 512 * 1024;

class NoPoll : public IInstrErrorPoller {
public:
    HRESULT PollInstrErrors() override { return S_OK; }
};

class EndlessReplyMemory : public ::testing::TestWithParam<bool> {};

TEST_P(EndlessReplyMemory, StaysBelowTheMaximumResponseSizePlusASmallConstant)
{
    const bool vxi11 = GetParam();
    TaggedInstrument instrument(vxi11);
    const std::string resource = instrument.ResourceName();
    tdcsim::ReplyFaults* faults = &instrument.Replies();
    FakeReporter reporter;
    FakeEnumFormatter enums;
    NoPoll poller;
    CVisaComSession session;
    ASSERT_EQ(session.Initialize(resource, &poller, &reporter, &enums), S_OK);
    ASSERT_EQ(session.SetTimeout(2000), S_OK);
    ASSERT_EQ(session.SetMaxResponseSize(kMaxResponse), S_OK);
    // The transport's first exchange sets up what it keeps for the session's life.
    std::string first;
    ASSERT_EQ(session.QueryString("TAG? 0", first, -2), S_OK);

    for (bool query : {true, false}) {
        SCOPED_TRACE(query ? "QueryString" : "ReadString");
        faults->Queue(tdcsim::ReplyFault::Endless);
        HRESULT hr = S_OK;
        const long long peak = PeakDuring([&] {
            std::string reply;
            if (query) {
                hr = session.QueryString("TAG? 1", reply, -2);
            } else {
                hr = session.WriteString(std::string("TAG? 1"), true, -2);
                if (SUCCEEDED(hr)) hr = session.CIoSession::ReadString(reply, -2);
            }
        });
        EXPECT_TRUE(FAILED(hr));
        RecordProperty(query ? "PeakBytesQueryString" : "PeakBytesReadString", std::to_string(peak));
        std::printf("peak heap during an endless %s: %lld bytes (maximum response size %lld)\n",
                    query ? "QueryString" : "ReadString", peak, static_cast<long long>(kMaxResponse));
        EXPECT_GT(peak, kMaxResponse / 2);  // the response was read, up to the maximum
        EXPECT_LT(peak, kMaxResponse + kSmallConstant);
    }
    session.Close();
}

std::string TransportName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vxi11" : "RawSocket"; }
INSTANTIATE_TEST_SUITE_P(, EndlessReplyMemory, ::testing::Values(true, false), TransportName);

}  // namespace
