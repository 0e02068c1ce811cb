#pragma once
// An IVI-C session on a simulating driver, in a private registry and with a fake clock, and the
// session's root object for looking behind the C functions.
#include <gtest/gtest.h>

#include <string>

#include "TavrolenDC.h"
#include "platform/win32/clocktesting.h"
#include "tavrolendcdriver/ivic/channelresolvers.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace ivictesting {

inline ViStatus OpenSession(const char* resource, const char* options, ViSession* vi)
{
    RegisterRootClass();
    return TavrolenDC_InitWithOptions(const_cast<ViRsrc>(resource), VI_FALSE, VI_FALSE, options, vi);
}

// A test on one simulating session.
class SimulatingSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenSession("x", "Simulate=1", &vi), VI_SUCCESS); }
    void TearDown() override { TavrolenDC_close(vi); }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    ViSession vi = VI_NULL;
};

// The root object behind a session.
inline TavrolenDC* RootOf(ViSession vi)
{
    CComPtr<ITavrolenDC> root;
    EXPECT_EQ(GetDriverInterface(vi, &root), VI_SUCCESS);
    return static_cast<TavrolenDC*>(root.p);
}

// The session's last error as "0xBFFA0058 Parameter X is VI_NULL.".
inline std::string LastError(ViSession vi)
{
    ViStatus code = 0;
    char text[512] = "";
    TavrolenDC_GetError(vi, &code, sizeof text, text);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string(hex) + " " + text;
}

}  // namespace ivictesting
