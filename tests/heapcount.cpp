// The heap counter of tests/heapcount.h: this program's operator new and delete.
#include "tests/heapcount.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Blocks allocated by the measured thread carry a mark; their bytes count while they live.
struct alignas(16) BlockHeader {
    // The size asked for, without the header. It is kept because most forms of delete below are
    // not told it or ignore it.
    size_t size;
    // Decided once, at allocation. A counted block is taken off the total whichever thread frees
    // it, and an uncounted one lowers nothing when freed during a measurement.
    bool counted;
};
// The default id belongs to no running thread, so nothing is counted outside Measure.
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
        // A failed exchange reloads peak, so the loop ends once this value is stored or a higher
        // one is found.
        while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    // The header's size is a multiple of 16, so the caller's pointer keeps the 16-byte alignment
    // of the block.
    return header + 1;
}

void Release(void* p) noexcept
{
    if (p == nullptr) return;
    auto* header = static_cast<BlockHeader*>(p) - 1;
    if (header->counted) g_liveBytes -= static_cast<long long>(header->size);
    std::free(header);
}

}  // namespace

namespace {

// Counts the blocks the calling thread allocates while `call` runs.
void Measure(const std::function<void()>& call)
{
    // Both counters are cleared before the thread is named, as counting starts with that
    // assignment.
    g_liveBytes = 0;
    g_peakBytes = 0;
    g_measuredThread = std::this_thread::get_id();
    call();
    g_measuredThread = std::thread::id{};
}

}  // namespace

long long PeakHeapDuring(const std::function<void()>& call)
{
    Measure(call);
    return g_peakBytes.load();
}

long long HeapHeldAfter(const std::function<void()>& call)
{
    Measure(call);
    return g_liveBytes.load();
}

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
