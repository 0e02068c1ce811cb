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
#include "platform/win32/clock.h"

namespace {

constexpr ViStatus kInvalidSession = static_cast<ViStatus>(0xBFFA1190);

class IviCSession : public ::testing::Test {
protected:
    void SetUp() override { ivictesting::RegisterRootClass(); }
    void TearDown() override
    {
        if (vi != VI_NULL) TavrolenDC_close(vi);
    }
    ViStatus Open(const char* options = "Simulate=1")
    {
        return TavrolenDC_InitWithOptions(const_cast<ViRsrc>("TCPIP0::192.0.2.1::INSTR"), VI_FALSE, VI_FALSE, options,
                                          &vi);
    }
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

    const ViSession closed = vi;
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    EXPECT_EQ(TavrolenDC_close(vi), kInvalidSession);
    EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), kInvalidSession);
    ViBoolean has = VI_FALSE;
    EXPECT_EQ(TavrolenDC_LockSession(vi, &has), kInvalidSession);
    vi = VI_NULL;

    // Each session gets a handle never used before; init itself uses no options, so an unknown
    // resource fails there and leaves no session.
    ViSession first = VI_NULL;
    ASSERT_EQ(TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_TRUE, VI_TRUE, "Simulate=true", &first),
              VI_SUCCESS);
    EXPECT_NE(first, closed);
    EXPECT_EQ(TavrolenDC_close(first), VI_SUCCESS);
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
    char message[256] = "untouched";
    EXPECT_EQ(TavrolenDC_error_query(vi, nullptr, message), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_STREQ(message, "untouched");
    ViStatus code = 0;
    EXPECT_EQ(LastError(vi, &code), "Parameter ErrorCode is VI_NULL.");
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(TavrolenDC_ClearError(vi), VI_SUCCESS);
    EXPECT_EQ(LastError(vi, &code), "");
    EXPECT_EQ(code, VI_SUCCESS);
}

TEST_F(IviCSession, AFailedInitializeLeavesNoSessionAndItsTextWithTheThread)
{
    TavrolenDC_ClearError(VI_NULL);
    vi = 77;
    EXPECT_EQ(Open("Simulate=maybe"), static_cast<ViStatus>(0xBFFA004C));
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    ViStatus code = 0;
    const std::string text = LastError(VI_NULL, &code);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA004C));
    EXPECT_EQ(text.rfind("TavrolenDC: The 'maybe' value in the option string is unknown.", 0), 0u) << text;
    // Only this thread sees it.
    std::thread other([] {
        ViStatus theirs = 1;
        char description[64] = "";
        EXPECT_EQ(TavrolenDC_GetError(VI_NULL, &theirs, sizeof description, description), VI_SUCCESS);
        EXPECT_EQ(theirs, VI_SUCCESS);
    });
    other.join();
    // The size rule of the description.
    EXPECT_EQ(TavrolenDC_GetError(VI_NULL, &code, 0, nullptr), static_cast<ViStatus>(text.size() + 1));
    char cut[11];
    EXPECT_EQ(TavrolenDC_GetError(VI_NULL, &code, sizeof cut, cut), static_cast<ViStatus>(text.size() + 1));
    EXPECT_STREQ(cut, "TavrolenDC");
}

TEST_F(IviCSession, ErrorMessagesFromTheLayersOwnTable)
{
    struct Case {
        ViStatus status;
        const char* text;
    };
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
        std::memset(message, '#', sizeof message);
        EXPECT_EQ(TavrolenDC_error_message(VI_NULL, c.status, message), VI_SUCCESS);
        EXPECT_STREQ(message, c.text);
        EXPECT_EQ(TavrolenDC_error_message(999999, c.status, message), VI_SUCCESS);  // the session is not read
    }
    EXPECT_EQ(TavrolenDC_error_message(VI_NULL, 0, nullptr), 9);
}

TEST_F(IviCSession, TheLockIsRecursiveAndAWaiterWakesInvalidWhenTheSessionCloses)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    ViBoolean has = VI_FALSE;
    ASSERT_EQ(TavrolenDC_LockSession(vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    ASSERT_EQ(TavrolenDC_LockSession(vi, nullptr), VI_SUCCESS);
    // The holder's own calls go on under its lock.
    ViInt32 code = -1;
    char message[256];
    EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);

    std::atomic<bool> returned{false};
    std::atomic<ViStatus> waited{VI_SUCCESS};
    std::atomic<ViStatus> queried{VI_SUCCESS};
    const ViSession session = vi;
    std::thread waiter([&] {
        ViBoolean theirs = VI_FALSE;
        waited = TavrolenDC_LockSession(session, &theirs);
        returned = true;
        ViInt32 c = 0;
        char m[256];
        queried = TavrolenDC_error_query(session, &c, m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_EQ(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);  // one level is still held
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited, kInvalidSession);
    EXPECT_EQ(queried, kInvalidSession);
    EXPECT_EQ(TavrolenDC_UnlockSession(vi, &has), kInvalidSession);
    vi = VI_NULL;
}

TEST_F(IviCSession, ACloseThatFailsStillEndsTheSession)
{
    ASSERT_EQ(Open(), VI_SUCCESS);
    {
        // The driver is closed behind the session's back, so the session's Close fails.
        CComPtr<IIviDriver> driver;
        ASSERT_EQ(GetDriverInterface(CLSID_TavrolenDC, vi, &driver), VI_SUCCESS);
        ASSERT_EQ(driver->Close(), S_OK);
    }
    const ViStatus status = TavrolenDC_close(vi);
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA001D));
    EXPECT_EQ(TavrolenDC_close(vi), kInvalidSession);
    vi = VI_NULL;
}
