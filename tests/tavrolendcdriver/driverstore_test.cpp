// Initialize with the IVI configuration store: logical names, session settings, virtual names,
// configurable initial settings and the driver's software module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/com/bstr.h"
#include "platform/ivi/iviconfigstore.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// Wraps finished setting elements in the structure the settings are looked up in. The caller
// chooses the owner: the text goes into StoreParts::sessionInner for a session or into moduleInner
// for the software module.
std::string Settings(const std::string& components)
{
    return "<DataComponents><IviStructure><Name>Configurable Initial Settings</Name><DataComponents>" + components +
           "</DataComponents></IviStructure></DataComponents>";
}
// The type is the tail of the element name: Setting("Integer", "Count", "-3") gives
// <IviInteger><Name>Count</Name><Value>-3</Value></IviInteger>. Nothing is escaped, so the
// arguments must be free of XML markup characters.
std::string Setting(const char* type, const char* name, const char* value)
{
    return std::string("<Ivi") + type + "><Name>" + name + "</Name><Value>" + value + "</Value></Ivi" + type + ">";
}
// Maps the virtual indexes min to max onto consecutive physical ones from start on: Range(1, 3, 5)
// pairs 1 with 5, 2 with 6 and 3 with 7.
std::string Range(LONG min, LONG max, LONG start)
{
    return "<IviVirtualRange><Name>r</Name><Min>" + std::to_string(min) + "</Min><Max>" + std::to_string(max) +
           "</Max><StartingPhysicalIndex>" + std::to_string(start) + "</StartingPhysicalIndex></IviVirtualRange>";
}
// Without ranges the name maps one to one. With a range both names take an index as suffix, so
// "OUT" mapped to "Channel" by Range(1, 3, 5) turns OUT2 into Channel6.
std::string VirtualName(const char* name, const char* mapTo, const std::string& ranges = "")
{
    return std::string("<IviVirtualName><Name>") + name + "</Name><MapTo>" + mapTo + "</MapTo><VirtualRanges>" +
           ranges + "</VirtualRanges></IviVirtualName>";
}

// What varies between the stores. The defaults give a complete store with a bare session; tests
// set only what they need by designated initializers, which must follow the order of declaration
// here.
struct StoreParts {
    std::string moduleInner{};   // inside the software module "TavrolenDC"
    std::string sessionInner{};  // inside the driver session "PsuSession" (logical name "MyPsu")
    bool withSession = true;
    // Name of the document element. The driver takes two spellings, both tried by
    // LogicalNameWithAHardwareAsset.
    const char* root = "IviConfigStore";
};

// The elements refer to each other by id: the logical name to ds1, the session to sm1 and, if
// kAsset is in sessionInner, to ha1. The asset itself is written in any case, but a session
// without kAsset does not point to it.
std::string StoreText(const StoreParts& p)
{
    std::string body = "<SoftwareModules><IviSoftwareModule id=\"sm1\"><Name>TavrolenDC</Name>" + p.moduleInner +
                       "</IviSoftwareModule></SoftwareModules>"
                       "<HardwareAssets><IviHardwareAsset id=\"ha1\"><Name>BenchPsu</Name>"
                       "<IOResourceDescriptor>TCPIP0::192.168.1.20::inst0::INSTR</IOResourceDescriptor>"
                       "</IviHardwareAsset></HardwareAssets>";
    // Session and logical name are left out together, since a logical name alone would refer to an
    // id that is not in the document.
    if (p.withSession)
        body += "<DriverSessions><IviDriverSession id=\"ds1\"><Name>PsuSession</Name>"
                "<SoftwareModule><IviSoftwareModule idref=\"sm1\"/></SoftwareModule>" +
                p.sessionInner +
                "</IviDriverSession></DriverSessions>"
                "<LogicalNames><IviLogicalName><Name>MyPsu</Name><Session><IviDriverSession idref=\"ds1\"/></Session>"
                "</IviLogicalName></LogicalNames>";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + p.root + ">" + body + "</" + p.root + ">\n";
}

// Goes into sessionInner where a test checks the resource descriptor; the other sessions simulate
// and need no asset.
const char kAsset[] = "<HardwareAsset><IviHardwareAsset idref=\"ha1\"/></HardwareAsset>";

// Gives each test its own directory with one store file and points the process to it by an
// environment variable. Init reads the store anew at each call, so UseStore has to come before
// Init, and a later UseStore takes effect on the next Init even of the same driver. The variable
// belongs to the whole process, so these tests must not run side by side in threads.
class DriverStore : public DriverTest {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in them;
        // afterwards pattern holds the real directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "driverstore-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Otherwise later tests in this process would still be pointed at a store in the removed
        // directory.
        unsetenv(kIviProcessDefaultStoreVariable);
        // With an error code the removal reports failure without throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    void UseStore(const std::string& text)
    {
        const std::string path = (m_dir / "store.xml").string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the variable names the file. Truncation lets a test replace its store.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        setenv(kIviProcessDefaultStoreVariable, path.c_str(), 1);
    }
    // Calls one of the driver's string properties through a member pointer. The getter hands over
    // ownership of the string, so it is freed here once it is copied.
    static std::string Text(HRESULT (CDriver::*get)(BSTR*), CDriver* driver)
    {
        BSTR value = nullptr;
        EXPECT_EQ((driver->*get)(&value), S_OK);
        std::string text = NarrowFromBstr(value);
        SysFreeString(value);
        return text;
    }
    std::filesystem::path m_dir;
};

// Init by logical name follows the links to the session and its asset. The flags are written as
// "1", "false" and "true" to cover the number and the word forms.
TEST_F(DriverStore, LogicalNameWithAHardwareAsset)
{
    for (const char* rootElement : {"IviConfigStore", "IviConfigurationStore"}) {
        SCOPED_TRACE(rootElement);
        UseStore(StoreText({.sessionInner = std::string(kAsset) + "<Simulate>1</Simulate><Cache>false</Cache>"
                                                                  "<RangeCheck>true</RangeCheck>",
                            .root = rootElement}));
        // A new driver for each spelling, so that the second pass cannot succeed on what the first
        // one left behind.
        TestRootHolder holder;
        CTestRoot& r = *holder.get();
        ASSERT_EQ(r.Init(u"MyPsu", u""), S_OK) << TakeErrorDescription();
        EXPECT_EQ(Text(&CDriver::get_LogicalName, &r), "MyPsu");
        EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor, &r), "TCPIP0::192.168.1.20::inst0::INSTR");
        // Flags not named here keep the defaults of CInherentFlags, so the comparison also catches
        // a flag that changed without being in the session.
        const CInherentFlags expected{.Cache = false, .RangeCheck = true, .Simulate = true};
        EXPECT_EQ(r.GetInitialFlags(), expected);
        EXPECT_EQ(r.GetInstrumentModel(), "TVN40-15");
        // Simulate comes from the store alone here, and that is enough to keep the real session
        // from being used.
        EXPECT_TRUE(r.session.log.empty());
        EXPECT_EQ(TakeErrorDescription(), "") << "a lookup miss must not leave an error object";
    }
}

// The option string wins flag by flag: Simulate and Cache are turned off, while QueryInstrStatus,
// which it does not name, keeps the session's true.
TEST_F(DriverStore, TheOptionStringOverridesTheSessionFlags)
{
    UseStore(StoreText({.sessionInner = std::string(kAsset) + "<Simulate>true</Simulate><Cache>true</Cache>"
                                                              "<QueryInstrStatus>true</QueryInstrStatus>"}));
    // A driver session can be named directly, without a logical name. "Cache=0" shows that the
    // option string takes a number for a flag too.
    ASSERT_EQ(root->Init(u"PsuSession", u"Simulate=false, Cache=0"), S_OK) << TakeErrorDescription();
    // The session has no RangeCheck element, and the flag is expected off.
    const CInherentFlags expected{.Cache = false, .QueryInstrumentStatus = true, .RangeCheck = false};
    EXPECT_EQ(root->GetInitialFlags(), expected);
    // The real session opens on the asset's descriptor.
    EXPECT_EQ(root->session.log,
              (std::vector<std::string>{"Initialize TCPIP0::192.168.1.20::inst0::INSTR", "Write *CLS", "Query *IDN?"}));
}

TEST_F(DriverStore, VirtualNamesAndQualifiedNames)
{
    // Three kinds of mapping: a plain name, a range that gives OUT1 to OUT3 for Channel5 to
    // Channel7, and a target with a qualifier, of which the part after "!!" becomes the physical
    // name.
    const std::string names = "<VirtualNames>" + VirtualName("Main", "Channel1") +
                              VirtualName("OUT", "Channel", Range(1, 3, 5)) +
                              VirtualName("Qual", "OutputChannel!!Channel2") + "</VirtualNames>";
    // The module qualifies Channel1 only, so the collection below names channel 1 with the
    // qualifier and channel 2 without it.
    const std::string physical = "<PhysicalNames><IviPhysicalName><Name>OutputChannel!!Channel1</Name>"
                                 "<RCName>OutputChannel</RCName></IviPhysicalName></PhysicalNames>";
    UseStore(StoreText({.moduleInner = physical, .sessionInner = "<Simulate>true</Simulate>" + names}));
    ASSERT_EQ(root->Init(u"MyPsu", u""), S_OK) << TakeErrorDescription();

    // Virtual names are matched without regard to case. OUT4 lies past the range 1 to 3 and comes
    // back unchanged, as does the unmapped Channel9. In "A!!Channel4" the qualifier is dropped
    // although the store does not declare it.
    const std::pair<const char*, const char*> physicalOf[] = {
        {"main", "Channel1"}, {"OUT1", "Channel5"}, {"out2", "Channel6"}, {"Out3", "Channel7"},
        {"OUT4", "OUT4"},     {"qual", "Channel2"}, {"A!!Channel4", "Channel4"}, {"Channel9", "Channel9"},
    };
    for (auto [name, expected] : physicalOf) EXPECT_EQ(root->GetPhysicalName(name), expected) << name;
    // The reverse way: physical index 6 is 6 - 5 + 1 = 2 in the range, hence OUT2, spelled with
    // the store's capitals.
    EXPECT_EQ(root->GetVirtualName("CHANNEL6"), "OUT2");

    // The collection finds channels by virtual name, and names them as the module qualifies them.
    ITestChannel* item = nullptr;
    // Blanks and small letters on purpose: the collection has to trim the name and ignore its case
    // to get from out2 to Channel6.
    BSTR out2 = SysAllocString(u" out2 ");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((root->GetRepCapCollectionItem<CTestChannel, ITestChannel>(out2, &item)), S_OK);
    EXPECT_EQ(item->Number(), 6);
    item->Release();
    SysFreeString(out2);
    // Channel() counts from zero, so Channel(5) is Channel6 and shows its virtual name OUT2;
    // Channel(8) is Channel9, has no virtual name and shows the physical one.
    EXPECT_EQ(root->Channel(5)->GetFullName(), "TavrolenDCOutputChannel[OUT2]");
    EXPECT_EQ(root->Channel(8)->GetFullName(), "TavrolenDCOutputChannel[Channel9]");
    // Unlike Channel(), the collection counts from one.
    for (auto [index, expected] : {std::pair{1, "OutputChannel!!Channel1"}, std::pair{2, "Channel2"}}) {
        BSTR name = nullptr;
        ASSERT_EQ(root->GetRepCapCollectionName<CTestChannel>(index, &name), S_OK);
        EXPECT_EQ(NarrowFromBstr(name), expected);
        SysFreeString(name);
    }
}

TEST_F(DriverStore, ConfigurableSettingsOfEveryType)
{
    // The blanks around "Model" must be trimmed for the name to be found, both by the driver's own
    // choice of model and by the lookups below.
    const std::string settings = Settings(Setting("String", " Model ", "BKW") + Setting("Integer", "Count", "-3") +
                                          Setting("Real", "Level", "2.5") + Setting("Boolean", "On", "true"));
    UseStore(StoreText({.sessionInner = "<Simulate>true</Simulate>" + settings}));
    ASSERT_EQ(root->Init(u"MyPsu", u""), S_OK) << TakeErrorDescription();
    EXPECT_EQ(root->GetInstrumentModel(), "BKW");

    // Through the driver and through a channel alike.
    for (CNode* node : {static_cast<CNode*>(root), static_cast<CNode*>(root->Channel(0))}) {
        std::string text;
        LONG number = 0;
        double real = 0;
        bool flag = false;
        EXPECT_TRUE(node->GetConfigurableInitialSetting("MODEL", &text));
        EXPECT_EQ(text, "BKW");
        EXPECT_TRUE(node->GetConfigurableInitialSetting("count", &number));
        EXPECT_EQ(number, -3);
        EXPECT_TRUE(node->GetConfigurableInitialSetting("Level", &real));
        EXPECT_EQ(real, 2.5);
        EXPECT_TRUE(node->GetConfigurableInitialSetting("on", &flag));
        EXPECT_TRUE(flag);
        // A boolean can also be read as a number and then gives VARIANT_TRUE, which is -1, not 1.
        EXPECT_TRUE(node->GetConfigurableInitialSetting("on", &number));
        EXPECT_EQ(number, -1);
        EXPECT_FALSE(node->GetConfigurableInitialSetting("count", &text));  // only strings read as text
        EXPECT_FALSE(node->GetConfigurableInitialSetting("absent", &number));
    }
}

// One row for each step of the precedence that ModelChoice checks.
struct ModelCase {
    const char* what;
    const char* sessionSetup;     // the session's DriverSetup
    const char* sessionSetting;   // the session's "Model" setting, or null
    const char* options;
    const char* model;
};

// The order is: DriverSetup in the option string, DriverSetup in the session, the "Model" setting,
// then TVN40-15 when none of them names a model.
TEST_F(DriverStore, ModelChoice)
{
    const ModelCase cases[] = {
        {"nothing configured", "", nullptr, "", "TVN40-15"},
        {"the store's setting", "", "PKR10-5", "", "PKR10-5"},
        {"the session's DriverSetup before the setting", "Model=BKF", "PKR10-5", "", "BKF"},
        {"the option string's DriverSetup before all", "Model=BKF", "PKR10-5", "DriverSetup=Model=RWU", "RWU"},
        {"a new DriverSetup without a model keeps the session's", "Model=BKF", nullptr, "DriverSetup=Port=1", "BKF"},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The DriverSetup element is written even when it is empty, so the first two rows also
        // show that an empty one does not hide the setting or the default.
        std::string inner = std::string("<Simulate>true</Simulate><DriverSetup>") + c.sessionSetup + "</DriverSetup>";
        // A null leaves out the whole settings structure, not just the value.
        if (c.sessionSetting) inner += Settings(Setting("String", "Model", c.sessionSetting));
        UseStore(StoreText({.sessionInner = inner}));
        TestRootHolder holder;
        // In "DriverSetup=Model=RWU" the first '=' ends the option's name; the rest, "Model=RWU",
        // is a name and value of its own.
        ASSERT_EQ(holder.get()->Init(u"MyPsu", OleFromNarrow(c.options).c_str()), S_OK) << TakeErrorDescription();
        EXPECT_EQ(holder.get()->GetInstrumentModel(), c.model);
    }
}

// A resource name that matches no session still gets the settings and physical names of the
// driver's software module.
TEST_F(DriverStore, NoSessionButTheModule)
{
    const std::string physical = "<PhysicalNames><IviPhysicalName><Name>OutputChannel!!Channel3</Name>"
                                 "<RCName>OutputChannel</RCName></IviPhysicalName></PhysicalNames>";
    UseStore(StoreText({.moduleInner = Settings(Setting("String", "Model", "PKR10-5")) + physical,
                        .withSession = false}));
    // With no session found, the name itself becomes the descriptor and LogicalName stays empty.
    // Simulate has to come from the option string, as there is no session to supply it.
    ASSERT_EQ(root->Init(u"GPIB0::3::INSTR", u"Simulate=true"), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Text(&CDriver::get_LogicalName, root), "");
    EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor, root), "GPIB0::3::INSTR");
    EXPECT_EQ(root->GetInstrumentModel(), "PKR10-5");
    EXPECT_EQ(root->GetQualifiedName("OutputChannel", "Channel3"), "OutputChannel!!Channel3");
    // The same driver can be initialized again after closing; the store is unchanged, so the new
    // model can only come from the option string.
    root->CloseSession();
    ASSERT_EQ(root->Init(u"GPIB0::3::INSTR", u"Simulate=true, DriverSetup=Model=BKF"), S_OK);
    EXPECT_EQ(root->GetInstrumentModel(), "BKF");
}

// A store that cannot be used counts as no store: Init goes on with the option string alone and
// leaves no error object behind.
TEST_F(DriverStore, NoStoreOrAnUnreadableOneIsNoError)
{
    // An empty text stands for no store at all. The last store is well-formed and does hold MyPsu,
    // but its range spans 4294967296 names, more than a LONG can count, so it is given up as a
    // whole.
    const std::pair<const char*, std::string> stores[] = {
        {"no store", ""},
        {"broken XML", "<IviConfigStore><DriverSessions>"},
        {"virtual names past a sane size",
         StoreText({.sessionInner = "<Simulate>true</Simulate><VirtualNames>" +
                                    VirtualName("v", "p", Range(INT32_MIN, INT32_MAX, 0)) + "</VirtualNames>"})},
    };
    for (const auto& [what, text] : stores) {
        SCOPED_TRACE(what);
        if (text.empty())
            unsetenv(kIviProcessDefaultStoreVariable);
        else
            UseStore(text);
        TestRootHolder holder;
        CTestRoot& r = *holder.get();
        // Simulate is repeated in the option string because the session's own flag is lost along
        // with the store.
        ASSERT_EQ(r.Init(u"MyPsu", u"Simulate=true, Cache=false"), S_OK) << TakeErrorDescription();
        EXPECT_EQ(TakeErrorDescription(), "");
        // Empty even for the store that contains MyPsu, which shows that none of its content was
        // used.
        EXPECT_EQ(Text(&CDriver::get_LogicalName, &r), "");
        EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor, &r), "MyPsu");
        EXPECT_FALSE(r.GetCache());
        EXPECT_EQ(r.GetRepCapCount<CTestChannel>(), 31);
    }
}

// A readable store with a wrong value in DriverSetup is an error, unlike an unreadable store:
// message 19 quotes the value and the driver stays closed.
TEST_F(DriverStore, ABadDriverSetupInTheSessionFailsInitialize)
{
    UseStore(StoreText({.sessionInner = "<Simulate>true</Simulate><DriverSetup>Trace=perhaps</DriverSetup>"}));
    EXPECT_EQ(root->Init(u"MyPsu", u""), MessageResult(19));
    EXPECT_NE(TakeErrorDescription().find("'perhaps'"), std::string::npos);
    EXPECT_FALSE(root->GetInitialized());
}

// The calibration access code of a session's DriverSetup is checked as the option string's is:
// written with no value, blank or with a second '=', it fails Initialize with message 19.
TEST_F(DriverStore, AnEmptyAccessCodeInTheSessionFailsInitialize)
{
    // The insert is the name as the user wrote it, with '=' and without what follows: "==1234"
    // shows just "CalibrationAccessCode=", and small letters stay small. "Port=" passes, so an
    // empty value is not refused for every name.
    const struct {
        const char* driverSetup;
        HRESULT result;
        const char* shown;  // message 19's insert
    } cases[] = {
        {"CalibrationAccessCode=", MessageResult(19), "CalibrationAccessCode="},
        {"Model=BKF, CalibrationAccessCode=", MessageResult(19), "CalibrationAccessCode="},
        {"calibrationaccesscode=,Model=BKF", MessageResult(19), "calibrationaccesscode="},
        {"CalibrationAccessCode= ", MessageResult(19), "CalibrationAccessCode="},
        {"CalibrationAccessCode==1234", MessageResult(19), "CalibrationAccessCode="},
        {"CalibrationAccessCode=1234", S_OK, nullptr},
        {"Port=", S_OK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driverSetup);
        UseStore(StoreText({.sessionInner = std::string("<Simulate>true</Simulate><DriverSetup>") + c.driverSetup +
                                            "</DriverSetup>"}));
        // One driver serves all rows, so this also shows that a failed Init leaves it fit for
        // another.
        EXPECT_EQ(root->Init(u"MyPsu", u""), c.result);
        if (c.shown != nullptr) {
            EXPECT_EQ(TakeErrorDescription(),
                      std::string("TavrolenDC: The '") + c.shown + "' value in the option string is unknown.");
            EXPECT_FALSE(root->GetInitialized());
        } else {
            EXPECT_TRUE(root->GetInitialized());
            // An initialized driver has to be closed before the next row can call Init.
            root->Close();
        }
    }
}

}  // namespace
