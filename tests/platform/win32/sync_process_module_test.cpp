/*
 * Checks the locks, process and thread ids and module paths of the platform layer against what the
 * system itself reports through getpid and /proc/self/exe. The lock tests probe from a short-lived
 * second thread, since the owning thread can always enter again. Each probe is joined before its
 * result is read, so the captured variable needs no lock of its own.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/sync.h"

namespace {

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    // Starts as TRUE so that only a refused try in the other thread can make the check below pass.
    // Two enters and one leave still leave one hold here.
    BOOL otherGotIt = TRUE;
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        // The thread that entered must be the one to leave, and before the section is deleted.
        if (otherGotIt) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&cs);
}

TEST(RecursiveLock, NestedGuardsOnOneThread)
{
    RecursiveLock lock;
    RecursiveLockGuard outer(lock);
    {
        RecursiveLockGuard inner(lock);
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = lock.try_lock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    // Only the inner guard has gone; outer still holds the lock, so this is again a nested take on
    // the same thread.
    std::unique_lock again(lock);
    EXPECT_TRUE(again.owns_lock());
}

TEST(Process, IdsOfThisProcessAndItsThreads)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetProcessId(GetCurrentProcess()), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetProcessId(nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD main = GetCurrentThreadId();
    EXPECT_EQ(main, static_cast<DWORD>(getpid()));  // the main thread's id is the process id
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, main);
    EXPECT_NE(other, 0u);
}

TEST(Module, ThisModuleIsTheTestExecutable)
{
    char exe[4096];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    EXPECT_EQ(ModulePath(ThisModule()), exe);
    EXPECT_EQ(ModulePath(nullptr), exe);
    std::string folder = ModuleFolder(ThisModule());
    EXPECT_EQ(folder + "/" + std::string(std::strrchr(exe, '/') + 1), exe);
    // The C library's code lives in a shared object of its own.
    HMODULE libc = ModuleFromAddress(reinterpret_cast<const void*>(&pthread_self));
    EXPECT_NE(libc, ThisModule());
    std::string libcPath = ModulePath(libc);
    EXPECT_EQ(libcPath.front(), '/');
    EXPECT_NE(libcPath.find(".so"), std::string::npos) << libcPath;
}

TEST(Module, GetModuleFileNameTruncatesAndTerminates)
{
    std::string full = ModulePath(nullptr);
    char buffer[4096];
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), full.size());
    EXPECT_EQ(std::string(buffer), full);
    char small[8];
    // Eight bytes hold seven characters and the terminator; a cut path returns the buffer's size,
    // 8, whereas a whole one returns its length without the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), full.substr(0, 7));
}

}  // namespace
