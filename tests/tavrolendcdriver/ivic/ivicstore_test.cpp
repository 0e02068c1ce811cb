// A logical name opens an IVI-C session through the configuration store, also when the store holds
// entries of other drivers that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TavrolenDC.h"
#include "platform/ivi/iviconfigstore.h"
#include "platform/win32/clocktesting.h"
#include "tavrolendcdriver/ivic/channelresolvers.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace {

const char kStore[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigStore>
  <SoftwareModules>
    <IviSoftwareModule id="sm1"><Name>TavrolenDC</Name></IviSoftwareModule>
    <IviSoftwareModule id="sm2"><Name>OtherDriver</Name><DataComponents><IviReal><Name>Gain</Name>
      <Value>1,5</Value></IviReal></DataComponents></IviSoftwareModule>
  </SoftwareModules>
  <HardwareAssets>
    <IviHardwareAsset id="ha1"><Name>Bench</Name><IOResourceDescriptor>TCPIP0::192.0.2.7::INSTR</IOResourceDescriptor>
    </IviHardwareAsset>
  </HardwareAssets>
  <DriverSessions>
    <IviDriverSession id="ds1"><Name>PsuSession</Name><Simulate>true</Simulate>
      <SoftwareModule><IviSoftwareModule idref="sm1"/></SoftwareModule>
      <HardwareAsset><IviHardwareAsset idref="ha1"/></HardwareAsset></IviDriverSession>
    <IviDriverSession id="ds2"><Name>OtherSession</Name><RangeCheck>sometimes</RangeCheck>
      <SoftwareModule><IviSoftwareModule idref="sm2"/></SoftwareModule></IviDriverSession>
  </DriverSessions>
  <LogicalNames>
    <IviLogicalName id="ln1"><Name>MyPsu</Name><Session><IviDriverSession idref="ds1"/></Session></IviLogicalName>
    <IviLogicalName id="ln2"><Name>OtherDevice</Name><Session><IviDriverSession idref="ds2"/></Session></IviLogicalName>
  </LogicalNames>
</IviConfigStore>
)";

class IviCStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ivictesting::RegisterRootClass();
        std::string pattern = (std::filesystem::temp_directory_path() / "ivicstore-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const std::string path = (m_dir / "store.xml").string();
        std::ofstream(path, std::ios::binary) << kStore;
        setenv(kIviProcessDefaultStoreVariable, path.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(kIviProcessDefaultStoreVariable);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempRegistryDir registry;
    ScopedFakeClock clock;
    std::filesystem::path m_dir;
};

std::string Text(IIviDriverOperation* operation, HRESULT (IIviDriverOperation::*get)(BSTR*))
{
    COutParam<BSTR> text;
    EXPECT_EQ((operation->*get)(&text), S_OK);
    return NarrowFromBstr(text.m_val);
}

}  // namespace

TEST_F(IviCStore, ThisDriversLogicalNameResolvesBesideAnotherDriversBrokenEntries)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(TavrolenDC_init(const_cast<ViRsrc>("MyPsu"), VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    CComPtr<IIviDriverOperation> operation;
    ASSERT_EQ(GetDriverInterface(vi, &operation), VI_SUCCESS);
    EXPECT_EQ(Text(operation, &IIviDriverOperation::get_LogicalName), "MyPsu");
    EXPECT_EQ(Text(operation, &IIviDriverOperation::get_IoResourceDescriptor), "TCPIP0::192.0.2.7::INSTR");
    VARIANT_BOOL simulate = VARIANT_FALSE;
    EXPECT_EQ(operation->get_Simulate(&simulate), S_OK);
    EXPECT_EQ(simulate, VARIANT_TRUE);
    operation.Release();
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);

    // The other driver's name leads to a session that was left out: it is no logical name here, so
    // it is taken as a resource, which the I/O library does not know.
    vi = 5;
    EXPECT_LT(TavrolenDC_init(const_cast<ViRsrc>("OtherDevice"), VI_FALSE, VI_FALSE, &vi), 0);
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
}

// A store that cannot be read: the logical name cannot be looked up, so it is taken as a resource,
// which fails; the failure then names the store and the parser's reason. A store that simply is not
// there adds nothing.
TEST_F(IviCStore, AStoreThatCannotBeParsedIsNamedWithTheParsersReasonInTheFailure)
{
    const std::string path = (m_dir / "store.xml").string();
    const std::string text(kStore);
    const std::string where = "The configuration store '" + path + "', line ";
    const struct {
        const char* label;
        std::string store;   // empty: no store file
        std::string reason;  // after where; empty: nothing about the store
    } cases[] = {
        {"cut short", text.substr(0, text.find("</DriverSessions>")), "not well-formed XML ("},
        {"a stray character", "<" + text.substr(text.find("<IviConfigStore>")), "1: not well-formed XML ("},
        {"another root element", "<Other/>", "1: the root element is <Other>, not <IviConfigStore> or "
                                             "<IviConfigurationStore>."},
        {"no store", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(path);
        if (!c.store.empty()) std::ofstream(path, std::ios::binary) << c.store;
        ViSession vi = 5;
        EXPECT_LT(TavrolenDC_init(const_cast<ViRsrc>("MyPsu"), VI_FALSE, VI_FALSE, &vi), 0);
        EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
        ViStatus code = 0;
        std::string error(static_cast<size_t>(std::max(TavrolenDC_GetError(VI_NULL, &code, 0, nullptr), 1)), '\0');
        TavrolenDC_GetError(VI_NULL, &code, static_cast<ViInt32>(error.size()), error.data());
        error.resize(error.find('\0'));
        EXPECT_NE(error.find("Failed to open VISA resource."), std::string::npos) << error;
        const size_t store = error.find("The configuration store could not be used");
        if (c.reason.empty()) {
            EXPECT_EQ(store, std::string::npos) << error;
        } else {
            const size_t at = error.find(where, store);
            ASSERT_NE(at, std::string::npos) << error;
            EXPECT_NE(error.find(c.reason, at), std::string::npos) << error;
        }
    }
}
