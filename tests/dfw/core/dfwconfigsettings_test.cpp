/*
 * Tests how driver options read the Configurable Initial Settings structure of a session, a
 * software module or a caller's own VARIANT. Each test writes the settings as XML, loads them into
 * a store and passes an owner object to the options. The results are then read back by name in
 * several types, and the Model setting is also seen to reach the setup target. Replacement, reset,
 * null owners and ownership of strings are covered as well.
 */
#include "dfw/core/dfwoptions.h"
#include "tests/platform/ivi/storefiles.h"

namespace {

// Records the model only; the other setters are empty because the interface demands them.
struct ModelTarget : IDriverSetupTarget {
    // A marker that shows whether SetInstrumentModel was called at all.
    std::string model = "unset";
    void SetInstrumentModel(const std::string& v) override { model = v; }
    void SetTracing(bool) override {}
    void SetTraceName(const std::string&) override {}
    void SetTraceSizeMax(LONG) override {}
    void SetTraceArray(bool) override {}
    void SetTraceArraySizeMax(LONG) override {}
    void SetTraceSaveInterval(LONG) override {}
    void SetTraceTransform(const std::string&) override {}
};

// The element name is a parameter, so the container can be something other than a structure.
std::string Settings(const std::string& components, const char* element = "IviStructure")
{
    return std::string("<DataComponents><") + element + "><Name>Configurable Initial Settings</Name>"
           "<DataComponents>" + components + "</DataComponents></" + element + "></DataComponents>";
}

// One setting of each kind. The blanks around Model and around 42 are deliberate: names are
// matched without them, while string values keep them.
const char kEveryType[] = R"(
    <IviString><Name> Model </Name><Value>BKW30-2</Value></IviString>
    <IviString><Name>Digits</Name><Value> 42 </Value></IviString>
    <IviInteger><Name>Count</Name><Value>-3</Value></IviInteger>
    <IviReal><Name>Level</Name><Value>2.5</Value></IviReal>
    <IviReal><Name>Huge</Name><Value>1e300</Value></IviReal>
    <IviBoolean><Name>On</Name><Value>true</Value></IviBoolean>
    <IviBoolean><Name>Off</Name><Value>0</Value></IviBoolean>
    <IviAPIReference><Name>Api</Name></IviAPIReference>
    <IviStructure><Name>Nested</Name></IviStructure>)";

struct ConfigSettings : StoreFiles {
    ModelTarget target;
    // Declared after target, whose address it takes, so target is built first and destroyed last.
    CDriverOptions options{&target};
    void Load(const std::string& sessionInner, const std::string& moduleInner = "")
    {
        // A failed ASSERT in this helper leaves only the helper, and the test body goes on.
        ASSERT_EQ(LoadStore("<SoftwareModules><IviSoftwareModule><Name>TavrolenDC</Name>" + moduleInner +
                            "</IviSoftwareModule></SoftwareModules><DriverSessions><IviDriverSession><Name>S</Name>" +
                            sessionInner + "</IviDriverSession></DriverSessions>"),
                  S_OK)
            << m_store->LastErrorDescription();
    }
    IviSoftwareModule* Module()
    {
        IviSoftwareModuleCollection* modules = nullptr;
        EXPECT_EQ(m_store->get_SoftwareModules(&modules), S_OK);
        return At(modules, 1);
    }
};

TEST_F(ConfigSettings, EveryTypeReadInEveryForm)
{
    Load(Settings(kEveryType));
    ASSERT_EQ(options.LoadConfigurableInitialSettings(Session("S")), S_OK);
    EXPECT_EQ(target.model, "BKW30-2");

    // What each form reads for a name; "-": the form answers false and leaves its output alone.
    struct Row {
        const char* name;
        const char* asBool;
        const char* asDouble;
        const char* asLong;
        const char* asString;
    };
    // Names match in any case. The text " 42 " still parses as a number, while strings are read
    // only from string settings. True reads as -1 in the numeric forms, 2.5 as the LONG 2, and
    // 1e300 does not fit a LONG, so that form fails. API references and structures have no value
    // in any form.
    const Row rows[] = {
        {"MODEL", "-", "-", "-", "BKW30-2"},
        {"digits", "true", "42", "42", " 42 "},
        {"Count", "true", "-3", "-3", "-"},
        {"level", "true", "2.5", "2", "-"},
        {"HUGE", "true", "1e+300", "-", "-"},
        {"On", "true", "-1", "-1", "-"},
        {"off", "false", "0", "0", "-"},
        {"Api", "-", "-", "-", "-"},
        {"Nested", "-", "-", "-", "-"},
        {"absent", "-", "-", "-", "-"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bool b = false;
        // No setting holds 7 or the text below, so a failed lookup that wrote to its output shows
        // up.
        double d = 7.0;
        LONG l = 7;
        std::string s = "untouched";
        auto shown = [](bool found, const std::string& value, bool untouched) {
            EXPECT_TRUE(found || untouched) << "a failed lookup changed its output";
            return found ? value : std::string("-");
        };
        char real[32] = "";
        // The lookup is its own statement, so the output is final before the next line reads it.
        bool found = options.GetConfigurableInitialSetting(r.name, &b);
        EXPECT_EQ(shown(found, b ? "true" : "false", !b), r.asBool);
        found = options.GetConfigurableInitialSetting(r.name, &d);
        // The %g format turns 1e300 into 1e+300, the text the table expects.
        snprintf(real, sizeof real, "%g", d);
        EXPECT_EQ(shown(found, real, d == 7.0), r.asDouble);
        found = options.GetConfigurableInitialSetting(r.name, &l);
        EXPECT_EQ(shown(found, std::to_string(l), l == 7), r.asLong);
        found = options.GetConfigurableInitialSetting(r.name, &s);
        EXPECT_EQ(shown(found, s, s == "untouched"), r.asString);
    }

    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(options.GetConfigurableInitialSetting("on", &v));
    // Through a VARIANT a Boolean comes back as the 16-bit integer -1, not as VT_BOOL.
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, -1);
    ASSERT_TRUE(options.GetConfigurableInitialSetting("level", &v));
    EXPECT_EQ(v.vt, VT_R8);
    ASSERT_TRUE(options.GetConfigurableInitialSetting("model", &v));
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(NarrowFromBstr(v.bstrVal), "BKW30-2");
    // A failed lookup leaves the VARIANT with the model string from before, which VariantClear
    // below then frees.
    EXPECT_FALSE(options.GetConfigurableInitialSetting("absent", &v));
    EXPECT_EQ(v.vt, VT_BSTR);
    VariantClear(&v);

    options.ResetForInitialize();
    // The reset has dropped the loaded settings, so a name that was found before is now absent.
    EXPECT_FALSE(options.GetConfigurableInitialSetting("count", &v));
}

TEST_F(ConfigSettings, ModuleSettingsAndMissingStructures)
{
    Load("", Settings("<IviString><Name>Model</Name><Value>PKR10-5</Value></IviString>"));
    // A session without the structure is no error: the call succeeds and the model stays unset.
    ASSERT_EQ(options.LoadConfigurableInitialSettings(Session("S")), S_OK);  // the session has none
    EXPECT_EQ(target.model, "unset");
    ASSERT_EQ(options.LoadConfigurableInitialSettings(Module()), S_OK);
    EXPECT_EQ(target.model, "PKR10-5");

    // A component of that name that is no structure holds no settings.
    options.ResetForInitialize();
    // The name matches but the component is a string, so loading succeeds and yields nothing.
    Load("<DataComponents><IviString><Name>Configurable Initial Settings</Name><Value>x</Value></IviString>"
         "</DataComponents>");
    ASSERT_EQ(options.LoadConfigurableInitialSettings(Session("S")), S_OK);
    std::string model;
    EXPECT_FALSE(options.GetConfigurableInitialSetting("model", &model));

    // A later value of the same name replaces the earlier one; a non-string model is no model.
    Load(Settings("<IviInteger><Name>x</Name><Value>1</Value></IviInteger>"
                  "<IviInteger><Name>X </Name><Value>2</Value></IviInteger>"
                  "<IviInteger><Name>Model</Name><Value>3</Value></IviInteger>"));
    // Set back by hand, as the module's model is still in the target from the steps above.
    target.model = "unset";
    ASSERT_EQ(options.LoadConfigurableInitialSettings(Session("S")), S_OK);
    LONG x = 0;
    EXPECT_TRUE(options.GetConfigurableInitialSetting("x", &x));
    // The names x and X with a trailing blank count as one, so the later 2 wins over 1.
    EXPECT_EQ(x, 2);
    EXPECT_EQ(target.model, "unset");
}

TEST_F(ConfigSettings, NullOwnersAreInvalidValues)
{
    // The casts choose the overload, since a bare nullptr would fit all three. The braces evaluate
    // the calls in order, which makes the structure's failure the last one.
    const std::tuple<HRESULT, const char*, const char*> cases[] = {
        {options.LoadConfigurableInitialSettings(static_cast<IviDriverSession*>(nullptr)), "LoadDriverConfiguration",
         "spDriverSession"},
        {options.LoadConfigurableInitialSettings(static_cast<IviSoftwareModule*>(nullptr)),
         "LoadConfigurableInitialSettings", "spSoftwareModule"},
        {options.LoadConfigurableInitialSettings(static_cast<IviStructure*>(nullptr)),
         "LoadConfigurableInitialSettings", "spConfigSettings"},
    };
    for (const auto& [hr, method, parameter] : cases) {
        SCOPED_TRACE(parameter);
        EXPECT_EQ(hr, H_(0x80047010));
    }
    // Each call left its own report; the last one is what LastFailure holds.
    EXPECT_EQ(options.LastFailure().message, 8);
    EXPECT_EQ(options.LastFailure().method, "LoadConfigurableInitialSettings");
    // The names of the third call, so each failure replaces the one before it.
    EXPECT_EQ(options.LastFailure().parameter, "spConfigSettings");
    EXPECT_EQ(options.LastFailure().value, "0");
}

TEST_F(ConfigSettings, SetSettingKeepsACopy)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"RWQ60-10");
    // The name has a leading blank and still counts as Model.
    ASSERT_EQ(options.SetConfigurableInitialSetting(" Model", v), S_OK);
    // Frees the caller's string before the setting is used; had only the pointer been kept, the
    // next step would read freed memory.
    VariantClear(&v);
    // Setting a value is followed by this explicit call, which passes the stored model to the
    // target.
    options.ApplyModelSetting();
    EXPECT_EQ(target.model, "RWQ60-10");
}

}  // namespace
