// A client that links only the platform runtime loads the driver module with dlopen: the driver's
// error objects and class objects are the client's own, because both use the one runtime.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "tests/tavrolendcdriver/moduleboundary/moduleprobe.h"

namespace {

class ModuleBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = dlopen(TDC_DRIVER_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    // The module stays loaded: the process keeps loaded servers for its lifetime.

    // The description of the thread's error object, which reading removes.
    static std::string TakeErrorDescription()
    {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "<no error object>";
        BSTR text = nullptr;
        info->GetDescription(&text);
        info->Release();
        std::string narrow = NarrowFromBstr(text);
        SysFreeString(text);
        return narrow;
    }

    void* module_ = nullptr;
};

TEST_F(ModuleBoundary, ErrorObjectSetInsideTheModuleIsReadByTheClient)
{
    auto report = reinterpret_cast<ModuleProbeReportFunc>(dlsym(module_, kModuleProbeReportSymbol));
    ASSERT_NE(report, nullptr) << dlerror();
    SetErrorInfo(0, nullptr);

    EXPECT_TRUE(FAILED(report()));
    const std::string description = TakeErrorDescription();
    EXPECT_NE(description.find("connection to the instrument has not been established"), std::string::npos) << description;
    EXPECT_EQ(TakeErrorDescription(), "<no error object>") << "reading removes the one error object";
}

TEST_F(ModuleBoundary, ClassRegisteredInsideTheModuleIsCreatedByTheClient)
{
    IModuleProbe* probe = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleProbe, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IModuleProbe),
                               reinterpret_cast<void**>(&probe)),
              S_OK);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(FAILED(probe->FailNotInitialized()));
    EXPECT_NE(TakeErrorDescription().find("connection to the instrument has not been established"), std::string::npos);
    probe->Release();
}

}  // namespace
