// Hives kept parsed between reads: a change made behind the process's back is always seen, however
// the file was replaced. Batches: each hive changed is written once, the batch's thread reads its
// own changes, a failed change leaves nothing behind, and a writer never waits out of lock order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/clocktesting.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/registrytestdir.h"

namespace {

using tdc::registry::HiveReadCount;
using tdc::registry::HiveWriteCount;

const std::string kHeader = "TavrolenDC registry hive 1\n";

// A hive whose one value "SOFTWARE\IVI" "Root" is one letter, so that every version of it has
// the same size.
std::string HiveWithRoot(char letter) { return kHeader + "[SOFTWARE\\IVI]\nRoot=1:s:" + letter + "%00\n"; }

void SetTimes(const std::string& path, const timespec& mtime)
{
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st;
}

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }
constexpr int64_t kOneSecond = 1'000'000'000;
constexpr int64_t kOneHour = 3600 * kOneSecond;

std::optional<std::string> Root() { return RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Root"); }

TEST(RegistryCache, AChangeBehindTheProcessIsSeenHoweverTheFileWasReplaced)
{
    enum class Way { RenamedOver, RewrittenInPlace, Removed };
    const struct {
        const char* label;
        Way way;
        bool settled;  // the hive was last written long ago
    } cases[] = {
        {"renamed over, same size and times, fresh", Way::RenamedOver, false},
        {"renamed over, same size and times, settled", Way::RenamedOver, true},
        {"rewritten in place, same size and times, fresh", Way::RewrittenInPlace, false},
        {"rewritten in place, same size and times, settled", Way::RewrittenInPlace, true},
        {"removed", Way::Removed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempRegistryDir dir;
        const std::string hive = dir.path() + "/machine.hive";
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << HiveWithRoot('a');
        const timespec written = StatOf(hive).st_mtim;
        // Settled: the hive's clock an hour after the file was written, so that its identity is trusted.
        std::optional<ScopedFakeClock> later;
        if (c.settled) later.emplace().clock().SetWallNanoseconds(Nanoseconds(StatOf(hive).st_ctim) + kOneHour);
        ASSERT_EQ(Root(), "a");
        ASSERT_EQ(Root(), "a") << "read again from what was kept";

        if (c.way == Way::RenamedOver) {
            const std::string other = dir.path() + "/other";
            std::ofstream(other, std::ios::binary | std::ios::trunc) << HiveWithRoot('b');
            SetTimes(other, written);
            ASSERT_EQ(std::rename(other.c_str(), hive.c_str()), 0);
        } else if (c.way == Way::RewrittenInPlace) {
            std::ofstream(hive, std::ios::binary | std::ios::in | std::ios::out) << HiveWithRoot('b');
            SetTimes(hive, written);
        } else {
            ASSERT_EQ(std::remove(hive.c_str()), 0);
        }
        EXPECT_EQ(Root(), c.way == Way::Removed ? std::nullopt : std::optional<std::string>("b"));
    }
}

TEST(RegistryCache, AFileWithItsModificationTimePutBackIsComparedByItsTextUntilItsChangeSettles)
{
    // As cp -p, rsync -t and tar leave a file: its modification time old, its change time now. A
    // second such rewrite within one tick of the change time would show in nothing but the text.
    TempRegistryDir dir;
    const std::string hive = dir.path() + "/machine.hive";
    const timespec old{std::time(nullptr) - 3600, 0};
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << HiveWithRoot('a');
    SetTimes(hive, old);
    ScopedFakeClock now;
    now.clock().SetWallNanoseconds(Nanoseconds(StatOf(hive).st_ctim) + kOneSecond);
    ASSERT_EQ(Root(), "a");
    unsigned long long reads = HiveReadCount();
    EXPECT_EQ(Root(), "a");
    EXPECT_GT(HiveReadCount(), reads) << "the text is read again while the change time is fresh";

    std::ofstream(hive, std::ios::binary | std::ios::in | std::ios::out) << HiveWithRoot('b');
    SetTimes(hive, old);
    now.clock().SetWallNanoseconds(Nanoseconds(StatOf(hive).st_ctim) + kOneSecond);
    EXPECT_EQ(Root(), "b");

    // Once both times have settled the file's identity is trusted: a stat, no read.
    now.clock().Advance(kOneHour);
    ASSERT_EQ(Root(), "b");
    reads = HiveReadCount();
    EXPECT_EQ(Root(), "b");
    EXPECT_EQ(HiveReadCount(), reads);
}

TEST(RegistryCache, AReadScopeLooksOnceYetSeesItsThreadsWrites)
{
    TempRegistryDir dir;
    const std::string hive = dir.path() + "/machine.hive";
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << HiveWithRoot('a');
    tdc::registry::HiveReadScope scope;
    ASSERT_EQ(Root(), "a");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Root", "c"), ERROR_SUCCESS);
    EXPECT_EQ(Root(), "c");
}

class HiveBatchTest : public ::testing::Test {
protected:
    static std::optional<std::string> ReadElsewhere(HKEY root, const char* name)
    {
        std::optional<std::string> seen;
        std::thread([&] { seen = RegReadString(root, "SOFTWARE\\Batch", name); }).join();
        return seen;
    }
    TempRegistryDir dir_;
};

TEST_F(HiveBatchTest, EachHiveChangedIsWrittenOnceAtCommit)
{
    const unsigned long long before = HiveWriteCount();
    {
        tdc::registry::HiveBatch batch;
        for (const char* name : {"One", "Two", "Three"}) {
            ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", name, name), ERROR_SUCCESS);
            ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Batch", name, name), ERROR_SUCCESS);
        }
        ASSERT_EQ(RegDeleteValueA(HKEY_CLASSES_ROOT, "NoSuchValue"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "Two"), "Two") << "the thread sees its changes";
        EXPECT_EQ(ReadElsewhere(HKEY_LOCAL_MACHINE, "Two"), std::nullopt) << "others see them once written";
        EXPECT_EQ(HiveWriteCount(), before);
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(HiveWriteCount(), before + 2);
    EXPECT_EQ(ReadElsewhere(HKEY_CURRENT_USER, "Three"), "Three");
    HKEY classes = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", 0, KEY_READ, &classes), ERROR_FILE_NOT_FOUND)
        << "a failed change leaves no key behind";
}

TEST_F(HiveBatchTest, ABatchEndingUncommittedWritesNothing)
{
    const unsigned long long before = HiveWriteCount();
    {
        tdc::registry::HiveBatch batch;
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "One", "1"), ERROR_SUCCESS);
        {
            tdc::registry::HiveBatch inner;
            ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "Two", "2"), ERROR_SUCCESS);
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS) << "the outer batch writes";
        }
        EXPECT_EQ(HiveWriteCount(), before);
    }
    EXPECT_EQ(HiveWriteCount(), before);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "One"), std::nullopt);
    EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "One", "1"), ERROR_SUCCESS) << "the lock is free";
}

TEST_F(HiveBatchTest, AWriterHoldingALaterHiveDoesNotWaitForAnEarlierOne)
{
    // machine.hive comes before user.hive: a batch holding the user hive may not wait for the
    // machine hive, or two such batches could wait for each other for ever.
    const int held = open((dir_.path() + "/machine.hive.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    {
        tdc::registry::HiveBatch batch;
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Batch", "One", "1"), ERROR_SUCCESS);
        EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "One", "1"), ERROR_CANTWRITE);
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    close(held);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\Batch", "One"), "1");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", "One"), std::nullopt);
}

}  // namespace
