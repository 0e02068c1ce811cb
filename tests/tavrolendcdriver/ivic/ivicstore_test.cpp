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
#include "platform/win32/registry.h"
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

// The text a failed init leaves for the calling thread.
std::string InitError()
{
    ViStatus code = 0;
    std::string error(static_cast<size_t>(std::max(TavrolenDC_GetError(VI_NULL, &code, 0, nullptr), 1)), '\0');
    TavrolenDC_GetError(VI_NULL, &code, static_cast<ViInt32>(error.size()), error.data());
    error.resize(error.find('\0'));
    return error;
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
// there is no store that could not be used (the test below says what that adds).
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
        const std::string error = InitError();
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

// A name that the store does not resolve and that is no resource name either fails as a resource
// name, and the failure goes on to say which store was read and why the name did not resolve. A
// resource name that fails to open is no logical name gone wrong: nothing is said of the store.
TEST_F(IviCStore, ANameTheStoreDoesNotResolveIsExplainedWhenItIsNoResourceNameEither)
{
    const std::string path = (m_dir / "store.xml").string();
    const std::string root = (m_dir / "ivi").string();
    const std::string master = root + "/Data/IviConfigurationStore.xml";
    const std::string clean = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigStore>
  <SoftwareModules><IviSoftwareModule id="sm1"><Name>TavrolenDC</Name></IviSoftwareModule></SoftwareModules>
  <DriverSessions>
    <IviDriverSession id="ds1"><Name>PsuSession</Name><Simulate>true</Simulate>
      <SoftwareModule><IviSoftwareModule idref="sm1"/></SoftwareModule></IviDriverSession>
  </DriverSessions>
  <LogicalNames>
    <IviLogicalName id="ln1"><Name>BenchPsu</Name><Session><IviDriverSession idref="ds1"/></Session></IviLogicalName>
  </LogicalNames>
</IviConfigStore>
)";
    std::string unreadable = clean;
    unreadable.replace(unreadable.find("<Simulate>true</Simulate>"), 25, "<Simulate>yes</Simulate>");
    // Five sessions of other drivers left out, on lines 3 to 7: the first three are named.
    std::string others = "<?xml version=\"1.0\"?>\n<IviConfigStore>\n";
    for (int i = 1; i <= 5; ++i)
        others += "<DriverSessions><IviDriverSession><Name>S" + std::to_string(i) +
                  "</Name><Cache>maybe</Cache></IviDriverSession></DriverSessions>\n";
    others += "</IviConfigStore>\n";
    auto leftOut = [&](int line) {
        return " The configuration store '" + path + "', line " + std::to_string(line) +
               ": <Cache> holds 'maybe', not a boolean. The entry is skipped.";
    };
    const std::string lead = "The name is no logical name, so it was taken as a resource name. ";
    enum class Where { Environment, IviRoot, Nowhere };
    const struct {
        const char* label;
        Where where;        // what names the store
        std::string store;  // its text; empty: no file
        const char* name;
        std::string says;   // after the resource's failure; empty: nothing of the store
    } cases[] = {
        {"a name the store lacks", Where::Environment, clean, "OtherPsu",
         lead + "The configuration store '" + path + "' has no logical name or driver session 'OtherPsu'."},
        {"TAVROLENDC_IVI_STORE naming a missing file", Where::Environment, "", "BenchPsu",
         lead + "The configuration store '" + path + "' does not exist. TAVROLENDC_IVI_STORE names it."},
        {"the IVI root's store missing", Where::IviRoot, "", "BenchPsu",
         lead + "The configuration store '" + master + "' does not exist. It is the master store under the IVI "
                "root (registry value HKLM\\SOFTWARE\\IVI IviStandardRootDir)."},
        {"no IVI root value", Where::Nowhere, "", "BenchPsu",
         lead + "No configuration store was read: TAVROLENDC_IVI_STORE is not set, and the registry has no IVI "
                "root (value IviStandardRootDir of HKLM\\SOFTWARE\\IVI, in the registry that "
                "TAVROLENDC_REGISTRY_DIR names)."},
        {"a session entry that cannot be read", Where::Environment, unreadable, "BenchPsu",
         lead + "The configuration store '" + path + "' has the logical name 'BenchPsu', but it does not refer to a "
                "driver session. The store left out 1 entry it could not read: The configuration store '" + path +
                "', line 5: <Simulate> holds 'yes', not a boolean. The entry is skipped."},
        {"many entries left out", Where::Environment, others, "BenchPsu",
         lead + "The configuration store '" + path + "' has no logical name or driver session 'BenchPsu'. The store "
                "left out 5 entries it could not read:" + leftOut(3) + leftOut(4) + leftOut(5) + " And 2 more."},
        {"a resource name with no store", Where::Nowhere, "", "GPIB0::1::INSTR", ""},
        {"a resource name the store lacks", Where::Environment, clean, "USB0::0x1234::0x5678::SN1::INSTR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI");
        unsetenv(kIviProcessDefaultStoreVariable);
        if (c.where == Where::Environment) setenv(kIviProcessDefaultStoreVariable, path.c_str(), 1);
        if (c.where == Where::IviRoot) {
            ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", root), ERROR_SUCCESS);
        }
        if (!c.store.empty()) std::ofstream(c.where == Where::IviRoot ? master : path, std::ios::binary) << c.store;

        ViSession vi = 5;
        EXPECT_LT(TavrolenDC_init(const_cast<ViRsrc>(c.name), VI_FALSE, VI_FALSE, &vi), 0);
        EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
        const std::string error = InitError();
        EXPECT_NE(error.find("Failed to open VISA resource."), std::string::npos) << error;
        if (c.says.empty()) {
            EXPECT_EQ(error.find("configuration store"), std::string::npos) << error;
            EXPECT_EQ(error.find("logical name"), std::string::npos) << error;
        } else {
            EXPECT_NE(error.find("Invalid resource name '" + std::string(c.name) + "'"), std::string::npos) << error;
            const std::string line = "\r\n" + c.says;
            ASSERT_GT(error.size(), line.size()) << error;
            EXPECT_EQ(error.substr(error.size() - line.size()), line);
        }
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI");
}
