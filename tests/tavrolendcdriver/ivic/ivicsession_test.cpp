/*
 * Checks how a session of the C interface lives and dies on a simulating driver: opening, closing,
 * the error record and the lock. A test opens a session through the fixture, and TearDown closes
 * it unless the test has set vi back to VI_NULL. Errors are kept in two places: with the session,
 * or, when no session came into being, with the calling thread, where VI_NULL as the handle reads
 * them. Retrieving an error clears it, so the order of the reads matters throughout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "TavrolenDC.h"
#include "dfw/ivic/dfwivicdriverbase.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"
#include "platform/win32/clocktesting.h"

namespace {

// The value has its top bit set and does not fit a signed 32-bit literal, hence the cast; as a
// ViStatus it is negative, like the other errors here.
constexpr ViStatus kInvalidSession = static_cast<ViStatus>(0xBFFA1190);

// Registers the root class before each test, as the C functions create the driver through COM. No
// session is opened here, because some tests are about a failed or refused opening.
class IviCSession : public ::testing::Test {
protected:
    void SetUp() override { ivictesting::RegisterRootClass(); }
    void TearDown() override
    {
        if (vi != VI_NULL) TavrolenDC_close(vi);
    }
    // With the default options the driver simulates, so nothing has to answer at this resource. A
    // failed call sets vi to VI_NULL, and TearDown then has nothing to close.
    ViStatus Open(const char* options = "Simulate=1")
    {
        return TavrolenDC_InitWithOptions(const_cast<ViRsrc>("TCPIP0::192.0.2.1::INSTR"), VI_FALSE, VI_FALSE, options,
                                          &vi);
    }
    // The buffer must hold the whole text, or GetError returns the needed size and not VI_SUCCESS.
    // Reading also clears the record, so a second call gives the empty text.
    static std::string LastError(ViSession session, ViStatus* code)
    {
        char text[512] = "";
        EXPECT_EQ(TavrolenDC_GetError(session, code, sizeof text, text), VI_SUCCESS);
        return text;
    }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    ViSession vi = VI_NULL;
};

}  // namespace

TEST_F(IviCSession, OpenInSimulationUseItAndCloseTwice)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    ASSERT_NE(vi, static_cast<ViSession>(VI_NULL));
    ViInt32 code = -1;
    char message[256] = "";
    EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(message, "No error.");

    // Kept to compare with the next session's handle. vi holds the closed handle until the end of
    // this block, so the calls below use a handle that is no longer valid.
    const ViSession closed = vi;
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    EXPECT_EQ(TavrolenDC_close(vi), kInvalidSession);
    EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), kInvalidSession);
    ViBoolean has = VI_FALSE;
    EXPECT_EQ(TavrolenDC_LockSession(vi, &has), kInvalidSession);
    // Keeps TearDown from closing the old handle again.
    vi = VI_NULL;

    // Each session gets a handle never used before; init itself uses no options, so an unknown
    // resource fails there and leaves no session.
    ViSession first = VI_NULL;
    ASSERT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_TRUE, VI_TRUE, "Simulate=true", &first),
              VI_SUCCESS);
    EXPECT_NE(first, closed);
    EXPECT_EQ(TavrolenDC_close(first), VI_SUCCESS);
    // Neither VI_NULL nor a real handle, so the check below shows that a failed init overwrites
    // the output.
    ViSession none = 12345;
    EXPECT_LT(TavrolenDC_init(const_cast<ViRsrc>("NOSUCH99::INSTR"), VI_FALSE, VI_FALSE, &none), 0);
    EXPECT_EQ(none, static_cast<ViSession>(VI_NULL));
}

TEST_F(IviCSession, NullSessionPointersAreRefusedBeforeAnythingIsMade)
{
    EXPECT_EQ(TavrolenDC_init(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE, nullptr), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE, "Simulate=1", nullptr),
              static_cast<ViStatus>(0xBFFA0058));
    ASSERT_EQ(Open(), VI_SUCCESS);
    // The null check on ErrorCode comes before any output is written, so the message stays as it
    // is although its own pointer is valid.
    char message[256] = "untouched";
    EXPECT_EQ(TavrolenDC_error_query(vi, nullptr, message), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_STREQ(message, "untouched");
    ViStatus code = 0;
    // The text names the parameter that was null, and it is recorded with the session because one
    // exists here.
    EXPECT_EQ(LastError(vi, &code), "Parameter ErrorCode is VI_NULL.");
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(TavrolenDC_ClearError(vi), VI_SUCCESS);
    EXPECT_EQ(LastError(vi, &code), "");
    EXPECT_EQ(code, VI_SUCCESS);
}

TEST_F(IviCSession, AFailedInitializeLeavesNoSessionAndItsTextWithTheThread)
{
    // The error belongs to the thread and could be left from an earlier test, so it is cleared
    // first.
    TavrolenDC_ClearError(VI_NULL);
    // Stands for a stale handle; the failed open must replace it with VI_NULL.
    vi = 77;
    EXPECT_EQ(Open("Simulate=maybe"), static_cast<ViStatus>(0xBFFA004C));
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    // Only this thread sees it.
    std::thread other([] {
        ViStatus theirs = 1;
        char description[64] = "";
        EXPECT_EQ(TavrolenDC_GetError(VI_NULL, &theirs, sizeof description, description), VI_SUCCESS);
        EXPECT_EQ(theirs, VI_SUCCESS);
    });
    other.join();
    // The failing call ran on this thread, so VI_NULL finds its error here, although the other
    // thread has just read none.
    ViStatus code = 0;
    const std::string text = LastError(VI_NULL, &code);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA004C));
    EXPECT_EQ(text.rfind("TavrolenDC: The 'maybe' value in the option string is unknown.", 0), 0u) << text;
}

// GetError retrieves the error and then clears it, the thread's as a session's; a size query
// (BufferSize 0) clears nothing, so asking twice gives the same. ClearError clears without reading.
TEST_F(IviCSession, GetErrorRetrievesThenClearsExceptASizeQuery)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    const ViStatus invalidValue = static_cast<ViStatus>(0xBFFA0010);
    const ViStatus badOptionValue = static_cast<ViStatus>(0xBFFA004C);
    struct Read {
        const char* what;
        bool sizeQuery;  // BufferSize 0 and no buffer; otherwise a buffer large enough
        // Whether the failure is still recorded when this read starts; it decides the expected
        // code and text.
        bool failureLeft;
    };
    // The rows depend on their order: two size queries leave the failure in place, the retrieval
    // takes it, and the last two find nothing.
    const Read reads[] = {
        {"size query", true, true},
        {"size query again", true, true},
        {"retrieval", false, true},
        {"after retrieval", false, false},
        {"size query of nothing", true, false},
    };
    // Runs the same sequence on a session's record or, with VI_NULL, on the thread's. The failure
    // must have been recorded just before.
    auto runReads = [&](ViSession session, ViStatus status, const std::string& failure) {
        for (const Read& r : reads) {
            SCOPED_TRACE(r.what);
            char text[512] = "untouched";
            ViStatus code = 1;
            const std::string left = r.failureLeft ? failure : "";
            const ViStatus result = TavrolenDC_GetError(session, &code, r.sizeQuery ? 0 : ViInt32{sizeof text},
                                                        r.sizeQuery ? nullptr : text);
            // A size query returns the text's length and one byte for the terminating zero, so it
            // gives 1 when nothing is recorded.
            EXPECT_EQ(result, r.sizeQuery ? static_cast<ViStatus>(left.size() + 1) : VI_SUCCESS);
            EXPECT_EQ(code, r.failureLeft ? status : VI_SUCCESS);
            // A size query passes no buffer, so the local text keeps its first value.
            EXPECT_EQ(std::string(text), r.sizeQuery ? "untouched" : left);
        }
    };
    {
        SCOPED_TRACE("session");
        // 2 is not a valid range type, so the call fails and leaves a record with the session.
        EXPECT_EQ(TavrolenDC_ConfigureOutputRange(vi, "Channel1", 2, 1.0), invalidValue);
        // A later successful call leaves the record as it is.
        EXPECT_EQ(TavrolenDC_ConfigureOutputRange(vi, "Channel1", TAVROLENDC_VAL_RANGE_VOLTAGE, 1.0), VI_SUCCESS);
        runReads(vi, invalidValue, "TavrolenDC: Invalid value '2' for method 'ConfigureRange', parameter 'RangeType'.");
    }
    {
        SCOPED_TRACE("thread");
        ViSession none = VI_NULL;
        // The open fails, so there is no session to hold the error and the thread gets it.
        EXPECT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE, "Simulate=maybe", &none),
                  badOptionValue);
        runReads(VI_NULL, badOptionValue, "TavrolenDC: The 'maybe' value in the option string is unknown.");
    }
    const auto size = static_cast<ViStatus>(
        std::string("TavrolenDC: Invalid value '2' for method 'ConfigureRange', parameter 'RangeType'.").size() + 1);
    // A copy cut short is retrieved too: it clears.
    EXPECT_EQ(TavrolenDC_ConfigureOutputRange(vi, "Channel1", 2, 1.0), invalidValue);
    // Room for the 10 letters of "TavrolenDC" and the terminating zero; the colon and the rest are
    // cut off.
    char cut[11];
    ViStatus code = 0;
    // Returns the size of the full text although only part was copied, and the record is gone
    // afterwards, so the caller cannot ask again with a larger buffer.
    EXPECT_EQ(TavrolenDC_GetError(vi, &code, sizeof cut, cut), size);
    EXPECT_STREQ(cut, "TavrolenDC");
    EXPECT_EQ(LastError(vi, &code), "");
    EXPECT_EQ(code, VI_SUCCESS);
    // ClearError stays as it was.
    EXPECT_EQ(TavrolenDC_ConfigureOutputRange(vi, "Channel1", 2, 1.0), invalidValue);
    EXPECT_EQ(TavrolenDC_ClearError(vi), VI_SUCCESS);
    // 1 is the size of the empty text: ClearError removed the record without a read.
    EXPECT_EQ(TavrolenDC_GetError(vi, &code, 0, nullptr), 1);
    EXPECT_EQ(code, VI_SUCCESS);
}

TEST_F(IviCSession, ErrorMessagesFromTheLayersOwnTable)
{
    struct Case {
        ViStatus status;
        const char* text;
    };
    // The placeholders stay in the texts, since no call is there to fill them. The code 0x3FFA0065
    // is positive, a warning, and needs no cast. The last two have no text in the table and give
    // an empty message, still with VI_SUCCESS.
    const Case cases[] = {
        {static_cast<ViStatus>(0xBFFA0010), "Invalid value (%1) for method %2, parameter %3."},
        {static_cast<ViStatus>(0xBFFA1190), "Invalid session handle."},
        {static_cast<ViStatus>(0xBFFA0063), "The number of levels in the selector is not valid for the %1 repeated capability."},
        {0x3FFA0065, "ID Query is not supported by this instrument."},
        {0, "Success."},
        {static_cast<ViStatus>(0x80000000), ""},
        {static_cast<ViStatus>(0xBFFA0005), ""},
    };
    for (const auto& c : cases) {
        char message[256];
        // Leaves no zero in the buffer, so an empty result must come from a terminator that the
        // call wrote.
        std::memset(message, '#', sizeof message);
        EXPECT_EQ(TavrolenDC_error_message(VI_NULL, c.status, message), VI_SUCCESS);
        EXPECT_STREQ(message, c.text);
        EXPECT_EQ(TavrolenDC_error_message(999999, c.status, message), VI_SUCCESS);  // the session is not read
    }
    // Without a buffer the needed size comes back: 8 characters of "Success." and the terminating
    // zero.
    EXPECT_EQ(TavrolenDC_error_message(VI_NULL, 0, nullptr), 9);
}

TEST_F(IviCSession, TheLockIsRecursiveAndAWaiterWakesInvalidWhenTheSessionCloses)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    ViBoolean has = VI_FALSE;
    ASSERT_EQ(TavrolenDC_LockSession(vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    // The second level of the lock, taken by the same thread without blocking; the output pointer
    // may be null.
    ASSERT_EQ(TavrolenDC_LockSession(vi, nullptr), VI_SUCCESS);
    // The holder's own calls go on under its lock.
    ViInt32 code = -1;
    char message[256];
    EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);

    // Atomic because the waiter writes them while this thread may read them.
    std::atomic<bool> returned{false};
    std::atomic<ViStatus> waited{VI_SUCCESS};
    std::atomic<ViStatus> queried{VI_SUCCESS};
    const ViSession session = vi;
    std::thread waiter([&] {
        ViBoolean theirs = VI_FALSE;
        // Blocks while the main thread holds the lock, and comes back with an error when the
        // session closes.
        waited = TavrolenDC_LockSession(session, &theirs);
        returned = true;
        ViInt32 c = 0;
        char m[256];
        queried = TavrolenDC_error_query(session, &c, m);
    });
    // Gives the waiter time to reach the lock. A slow start cannot fail the check, since the flag
    // is still false then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Takes the lock from two levels to one, so the waiter must go on waiting.
    EXPECT_EQ(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);  // one level is still held
    // Closes with one level still held; this, not an unlock, is what wakes the waiter.
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    // The results are complete only after the join, and the thread uses locals of this test, so it
    // must end first.
    waiter.join();
    EXPECT_EQ(waited, kInvalidSession);
    EXPECT_EQ(queried, kInvalidSession);
    // The level that was left is gone with the session, so unlocking it is refused.
    EXPECT_EQ(TavrolenDC_UnlockSession(vi, &has), kInvalidSession);
    vi = VI_NULL;
}

TEST_F(IviCSession, ACloseThatFailsStillEndsTheSession)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    {
        // The driver is closed behind the session's back, so the session's Close fails.
        CComPtr<IIviDriver> driver;
        // The inner block releases this reference before the session is closed below.
        ASSERT_EQ(GetDriverInterface(CLSID_TavrolenDC, vi, &driver), VI_SUCCESS);
        ASSERT_EQ(driver->Close(), S_OK);
    }
    const ViStatus status = TavrolenDC_close(vi);
    // The driver's own failure is passed on, not the invalid-session status: the handle was still
    // valid when close was called.
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA001D));
    // The handle is invalid now, so a caller need not and cannot repeat a close that failed.
    EXPECT_EQ(TavrolenDC_close(vi), kInvalidSession);
    vi = VI_NULL;
}
