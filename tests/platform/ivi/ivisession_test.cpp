/*
 * Tests the session table that hands out ViSession handles, and the rule for copying text into a
 * caller's buffer. The session tests follow a handle from creation to disposal and check its data
 * pointer, its recursive per-thread lock and its error record; VI_NULL stands for the calling
 * thread's own error record. Reading an error empties the record, so the order of reads matters
 * throughout. The buffer tests then check the size convention directly: zero means success, a
 * positive result is the number of bytes needed including the terminator.
 */
#include "platform/ivi/ivisession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "platform/ivi/ivibufferrule.h"

namespace {

// Creates a session that the calling test must dispose of. It uses EXPECT and not ASSERT because
// the fatal macros only work in functions returning void.
ViSession NewSession()
{
    ViSession vi = VI_NULL;
    EXPECT_EQ(IviSession_New(&vi), VI_SUCCESS);
    EXPECT_NE(vi, static_cast<ViSession>(VI_NULL));
    return vi;
}

// Reads the error record and thereby clears it, so a second call for the same session yields ""
// and VI_SUCCESS. The buffer is prefilled so that an empty record can be told from a buffer nobody
// wrote to.
std::string ErrorText(ViSession vi, ViStatus* code = nullptr)
{
    char text[256] = "untouched";
    ViStatus local = 0;
    EXPECT_EQ(IviSession_GetError(vi, sizeof text, code ? code : &local, text), VI_SUCCESS);
    return text;
}

}  // namespace

TEST(IviSessionTable, HandlesAreNeverReusedAndAStaleOneIsRefusedEverywhere)
{
    ViSession first = NewSession();
    ASSERT_EQ(IviSession_Dispose(first), VI_SUCCESS);
    ViSession second = NewSession();
    // A reused value would let a stale handle reach somebody else's session, so the table must
    // hand out a new one even right after a disposal.
    EXPECT_NE(second, first);
    ViAddr data = nullptr;
    ViBoolean has = VI_FALSE;
    ViStatus code = 0;
    EXPECT_EQ(IviSession_GetDataPtr(first, &data), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_SetDataPtr(first, &data), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_Lock(first, &has), IVI_SESSION_ERROR_INVALID_SESSION);
    // A refused lock must not tell the caller that it now holds one.
    EXPECT_EQ(has, VI_FALSE);
    EXPECT_EQ(IviSession_Unlock(first, nullptr), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_SetError(first, 1, "x"), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_GetError(first, 0, &code, nullptr), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_ClearError(first), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_Dispose(first), IVI_SESSION_ERROR_INVALID_SESSION);
    // VI_NULL is accepted by the error functions only; data and lock calls need a real session.
    EXPECT_EQ(IviSession_GetDataPtr(VI_NULL, &data), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_Lock(VI_NULL, nullptr), IVI_SESSION_ERROR_INVALID_SESSION);
    EXPECT_EQ(IviSession_New(nullptr), IVI_SESSION_ERROR_NULL_POINTER);
    EXPECT_EQ(IviSession_GetDataPtr(second, nullptr), IVI_SESSION_ERROR_NULL_POINTER);

    // Just an address to compare: a new session's pointer starts out null, and the stored one must
    // come back unchanged.
    int value = 7;
    EXPECT_EQ(IviSession_GetDataPtr(second, &data), VI_SUCCESS);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(IviSession_SetDataPtr(second, &value), VI_SUCCESS);
    EXPECT_EQ(IviSession_GetDataPtr(second, &data), VI_SUCCESS);
    EXPECT_EQ(data, &value);
    EXPECT_EQ(IviSession_Dispose(second), VI_SUCCESS);
}

TEST(IviSessionTable, TheLockIsRecursiveAndHonoursCallerHasLock)
{
    ViSession vi = NewSession();
    ViBoolean has = VI_FALSE;
    EXPECT_EQ(IviSession_Lock(vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    EXPECT_EQ(IviSession_Lock(vi, &has), VI_SUCCESS);  // already held by the caller: no second level
    // Without the flag the call always adds a level, so the count is now 2: one from the first
    // call, none from the second, one from this.
    EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
    // Releases the last level and resets the flag, which makes the next call with the same flag a
    // no-op.
    EXPECT_EQ(IviSession_Unlock(vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_FALSE);
    EXPECT_EQ(IviSession_Unlock(vi, &has), VI_SUCCESS);  // the caller holds none: nothing happens
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED);

    // Another thread may take the lock now that every level is released.
    std::thread other([vi] {
        // Only a second thread can show that the lock is free, because the recursive lock would
        // let its owner in again anyway.
        EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
        EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
    });
    other.join();
    EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
}

TEST(IviSessionTable, AWaiterBlocksWhileTheLockIsHeldAndWakesInvalidWhenTheSessionEnds)
{
    ViSession vi = NewSession();
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    // Two levels, so that releasing one below still leaves the lock held.
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    std::atomic<bool> returned{false};
    // Atomic because the waiter writes while this thread reads. The status is stored before the
    // flag, so a set flag implies that the status is there.
    std::atomic<ViStatus> waited{VI_SUCCESS};
    std::thread waiter([&] {
        waited = IviSession_Lock(vi, nullptr);
        returned = true;
    });
    // The other thread cannot enter; a non-owner cannot release the lock either.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause gives the waiter time to reach the lock; it has no chance of returning as long as
    // this thread holds a level.
    EXPECT_FALSE(returned);
    std::thread stranger([vi] { EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED); });
    stranger.join();
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);  // one of two levels
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    // The session ends with one level still held, which must wake the waiter. Should the waiter
    // reach its call only after this, it finds a stale handle and gets the same status, so the
    // result does not depend on timing.
    ASSERT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited, IVI_SESSION_ERROR_INVALID_SESSION);
    // The remaining level went with the session: the former owner gets the invalid-session status,
    // not a successful release.
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_INVALID_SESSION);
}

TEST(IviSessionTable, ErrorRecordsPerSessionAndPerThreadForNoSession)
{
    ViSession a = NewSession();
    ViSession b = NewSession();
    // Starts as 1, a value no record holds here, so VI_SUCCESS below must have been written by the
    // call.
    ViStatus code = 1;
    EXPECT_EQ(ErrorText(a, &code), "");
    EXPECT_EQ(code, VI_SUCCESS);
    EXPECT_EQ(IviSession_SetError(a, -5, "first"), VI_SUCCESS);
    EXPECT_EQ(IviSession_SetError(VI_NULL, -6, "of this thread"), VI_SUCCESS);
    // An error set on one session must not show up on another.
    EXPECT_EQ(ErrorText(b, &code), "");
    std::thread other([] {
        ViStatus theirs = 1;
        // The record for VI_NULL belongs to the thread, so this one sees an empty record and its
        // read does not consume the one set by the main thread.
        EXPECT_EQ(ErrorText(VI_NULL, &theirs), "");
        EXPECT_EQ(theirs, VI_SUCCESS);
    });
    other.join();
    EXPECT_EQ(ErrorText(a, &code), "first");
    EXPECT_EQ(code, -5);
    EXPECT_EQ(ErrorText(VI_NULL, &code), "of this thread");
    EXPECT_EQ(code, -6);
    // A null text is stored as an empty one, and the code is kept all the same.
    EXPECT_EQ(IviSession_SetError(a, 3, nullptr), VI_SUCCESS);
    EXPECT_EQ(ErrorText(a, &code), "");
    EXPECT_EQ(code, 3);
    // Fills both records again, since the reads above emptied them and the clear calls would
    // otherwise have nothing to remove.
    EXPECT_EQ(IviSession_SetError(a, 4, "x"), VI_SUCCESS);
    EXPECT_EQ(IviSession_SetError(VI_NULL, 4, "y"), VI_SUCCESS);
    EXPECT_EQ(IviSession_ClearError(a), VI_SUCCESS);
    EXPECT_EQ(IviSession_ClearError(VI_NULL), VI_SUCCESS);
    EXPECT_EQ(ErrorText(a, &code), "");
    EXPECT_EQ(code, VI_SUCCESS);
    EXPECT_EQ(ErrorText(VI_NULL, &code), "");
    EXPECT_EQ(IviSession_Dispose(a), VI_SUCCESS);
    EXPECT_EQ(IviSession_Dispose(b), VI_SUCCESS);
}

// Retrieving the record clears it, a cut copy and a whole copy alike; a size query (size 0, or no
// buffer) leaves it for the read that follows. Per session and for the thread's record alike.
TEST(IviSessionTable, GetErrorRetrievesAndClearsExceptASizeQuery)
{
    // One GetError call and its expected outcome. The steps run in order on the same record, so
    // each depends on what the earlier ones left.
    struct Step {
        ViInt32 size;
        bool buffer;
        ViStatus result;
        ViStatus code;
        const char* text;  // what the buffer holds afterwards
    };
    // "first" needs 6 bytes with its terminator. The three queries return 6 and leave the record
    // alone, even the one giving size 8 without a buffer. Size 3 copies "fi", still returns 6 and
    // clears the record, so the next query needs just 1 byte for the empty text and reports code
    // 0.
    const Step steps[] = {
        {0, true, 6, -5, "untouched"},
        {0, false, 6, -5, "untouched"},
        {8, false, 6, -5, "untouched"},
        {3, true, 6, -5, "fi"},
        {0, true, 1, 0, "untouched"},
        {64, true, VI_SUCCESS, 0, ""},
    };
    ViSession a = NewSession();
    for (ViSession vi : {a, static_cast<ViSession>(VI_NULL)}) {
        SCOPED_TRACE(vi);
        ASSERT_EQ(IviSession_SetError(vi, -5, "first"), VI_SUCCESS);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.size);
            char text[64] = "untouched";
            ViStatus code = 1;
            EXPECT_EQ(IviSession_GetError(vi, step.size, &code, step.buffer ? text : nullptr), step.result);
            EXPECT_EQ(code, step.code);
            EXPECT_STREQ(text, step.text);
        }
    }
    EXPECT_EQ(IviSession_Dispose(a), VI_SUCCESS);
}

// One copy and its expected outcome, where the result is 0 when the whole text fits and the bytes
// needed otherwise.
struct BufferCase {
    const char* text;
    ViInt32 size;
    bool nullBuffer;
    ViStatus result;
    const char* written;  // null: the buffer is untouched
};

TEST(IviBufferRule, SizesAndBuffers)
{
    // "abc" needs 4 bytes. Size 3 leaves room for "ab" and the terminator and returns 4; size 1
    // writes only the terminator. A negative size lifts the limit and copies everything, and size
    // 0 or a null buffer merely asks for the length.
    const BufferCase cases[] = {
        {"abc", 0, false, 4, nullptr},
        {"abc", 0, true, 4, nullptr},
        {"abc", 10, true, 4, nullptr},
        {"abc", 1, false, 4, ""},
        {"abc", 3, false, 4, "ab"},
        {"abc", 4, false, 0, "abc"},
        {"abc", 100, false, 0, "abc"},
        {"abc", -1, false, 0, "abc"},
        {"abc", INT32_MIN, false, 0, "abc"},
        {"", 0, false, 1, nullptr},
        {"", 1, false, 0, ""},
        {"", -1, false, 0, ""},
        {"", 0, true, 1, nullptr},
        {"123456", 4, false, 7, "123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
        char buffer[16];
        // The filler makes both an untouched buffer and a write past the terminator visible.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(IviCopyTextToBuffer(c.text, c.size, c.nullBuffer ? nullptr : buffer), c.result);
        if (c.written == nullptr) {
            EXPECT_EQ(buffer[0], '#');
        } else {
            EXPECT_STREQ(buffer, c.written);
            EXPECT_EQ(buffer[std::strlen(c.written) + 1], '#');  // nothing beyond the terminator
        }
    }
    // The text ends at its first NUL, as a C caller reads it.
    char buffer[8];
    // The length is given explicitly because a string_view made from the bare literal would
    // already stop at the NUL. Only "ab" counts, so the size query below returns 3.
    EXPECT_EQ(IviCopyTextToBuffer(std::string_view("ab\0cd", 5), 8, buffer), VI_SUCCESS);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(IviCopyTextToBuffer(std::string_view("ab\0cd", 5), 0, nullptr), 3);
}
