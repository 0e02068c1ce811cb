// Every text that the IVI-C attributes and functions read, from an instrument that ends its lines
// with LF and from one that ends them with CR LF: the same texts, none with the CR.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TavrolenDC.h"
#include "platform/win32/clocktesting.h"
#include "tavrolendcdriver/ivic/attributetable.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace {

// A model with more than one output, so that the members its model gate keeps from others run.
constexpr const char* kIdentity = "Tavrolen Instruments,BKF,SN000003,1.00";
constexpr const char* kChannel = "Channel1";

// What the instrument answers, by the query the driver sends. Words where the driver reads a word,
// texts with blanks where it reads the whole reply.
const std::pair<const char*, const char*> kReplies[] = {
    {"SYST:ERR?", "-222,\"Data out of range\""},
    {"*IDN1?", "Tavrolen Instruments,Output 1 of 3, rev B"},
    {"OUTP1:TRIP?", "OV"},
    {"OUTP1:SENS?", "REM"},
    {"SYST:VER?", "1999.0"},
    {"SYST:NET:IP?", "10.0.0.1 10.0.0.7"},
    {"SYST:NET:MASK?", "255.255.255.0 255.255.0.0"},
    {"SYST:NET:GATE?", "10.0.0.254"},
    {"SYST:NET:DNS?", "10.0.0.53"},
    {"SYST:NET:HOST?", "psu-3"},
    {"SYST:NET:DESC?", "Bench supply 3"},
    {"SYST:NET:MAC?", "00:11:22:33:44:55"},
    {"SYST:PROGDELAY:DELAY?", "0.25"},
    {"SYST:PROGDELAY:ENAB?", "1,3"},
    {"PROG1:CAT?", "SOAK, RAMP UP"},
    {"PROG1:DEF?", "2,VIMODE,5,1,6,10"},
    {"PROG1:STATE?", "RUN"},
    {"PROG:NAME?", "Soak test"},
    {"CAL1:INIT:CURR:PROG?", "EXTV"},
    {"CAL1:INIT:VOLT:PROG?", "EXTI"},
    {"CAL1:INIT:VOLT:PROG:SOUR?", "ANALOG"},
    {"CAL1:OUTP:CURR:FIVEPOINT?", "0.5,1,1.5,2,2.5"},
    {"CAL1:OUTP:VOLT:FIVEPOINT?", "1,2,3,4,5"},
    {"CAL1:MODEL:NEXTCALDATE?", "15 Dec 2027"},
    {"CAL1:MODEL:LASTCALDATE?", "15 Dec 2026"},
    {"CAL1:MOD:POWERON?", "OFF"},
    {"SOUR1:CURR:PROG?", "EXTV"},
    {"SOUR1:VOLT:PROG?", "EXTI"},
    {"SOUR1:CURR:RAMP?", "1,0.5,2"},
    {"SOUR1:CURR:RAMP:HTRIG?", "2,0.5,2"},
    {"SOUR1:CURR:RAMP:TRIG?", "3,0.5,2"},
    {"SOUR1:VOLT:RAMP?", "4,1,5"},
    {"SOUR1:VOLT:RAMP:HTRIG?", "5,1,5"},
    {"SOUR1:VOLT:RAMP:TRIG?", "6,1,5"},
    {"SOUR1:ANALOG:PROG:SOUR?", "EXT"},
    {"SOUR1:VOLT:PROT:TRIP?", "YES"},
};

// Every text attribute, by its value; null for a text of the driver's own, which no instrument
// reply makes.
const std::map<ViAttr, const char*> kAttributeTexts = {
    {TAVROLENDC_ATTR_DRIVER_SETUP, nullptr},
    {TAVROLENDC_ATTR_SPECIFIC_DRIVER_PREFIX, nullptr},
    {TAVROLENDC_ATTR_IO_RESOURCE_DESCRIPTOR, nullptr},
    {TAVROLENDC_ATTR_LOGICAL_NAME, nullptr},
    {TAVROLENDC_ATTR_SUPPORTED_INSTRUMENT_MODELS, nullptr},
    {TAVROLENDC_ATTR_GROUP_CAPABILITIES, nullptr},
    {TAVROLENDC_ATTR_SPECIFIC_DRIVER_VENDOR, nullptr},
    {TAVROLENDC_ATTR_SPECIFIC_DRIVER_DESCRIPTION, nullptr},
    {TAVROLENDC_ATTR_SPECIFIC_DRIVER_REVISION, nullptr},
    {TAVROLENDC_ATTR_INSTRUMENT_FIRMWARE_REVISION, "1.00"},
    {TAVROLENDC_ATTR_INSTRUMENT_MANUFACTURER, "Tavrolen Instruments"},
    {TAVROLENDC_ATTR_INSTRUMENT_MODEL, "BKF"},
    {TAVROLENDC_ATTR_OUTPUT_TRIPPED, "OV"},
    {TAVROLENDC_ATTR_CHANNEL_SYSTEM_DEVICE_IDENTIFICATION, kIdentity},
    {TAVROLENDC_ATTR_SYSTEM_VERSION, "1999.0"},
    {TAVROLENDC_ATTR_SYSTEM_NET_MASK, "255.255.255.0 255.255.0.0"},
    {TAVROLENDC_ATTR_SYSTEM_NET_IP, "10.0.0.1 10.0.0.7"},
    {TAVROLENDC_ATTR_SYSTEM_NET_GATE, "10.0.0.254"},
    {TAVROLENDC_ATTR_SYSTEM_NET_DNS, "10.0.0.53"},
    {TAVROLENDC_ATTR_SYSTEM_NET_HOST, "psu-3"},
    {TAVROLENDC_ATTR_SYSTEM_NET_DESCRIPTION, "Bench supply 3"},
    {TAVROLENDC_ATTR_SYSTEM_NET_MAC, "00:11:22:33:44:55"},
    {TAVROLENDC_ATTR_PROGRAM_CATALOG, "SOAK, RAMP UP"},
    {TAVROLENDC_ATTR_OUTPUT_SENSE_ENABLE, "REM"},
    {TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_PROGRAM_MODE, "EXTV"},
    {TAVROLENDC_ATTR_CAL_INITIAL_PROGRAM_SOURCE, "ANALOG"},
    {TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_PROGRAM_MODE, "EXTI"},
    {TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_MODE, "EXTV"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_MODE, "EXTI"},
    {TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_QUERY, "1,0.5,2"},
    {TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_H_TRIGGERED_QUERY, "2,0.5,2"},
    {TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_TRIGGERED_QUERY, "3,0.5,2"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_QUERY, "4,1,5"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_H_TRIGGERED_QUERY, "5,1,5"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_TRIGGERED_QUERY, "6,1,5"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_SOURCE, "EXT"},
    {TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_SOURCE, "EXT"},
    {TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROTECTION_TRIPPED, "YES"},
    {TAVROLENDC_ATTR_CHANNEL_SYSTEM_CHANNEL_IDENTIFICATION, "Tavrolen Instruments,Output 1 of 3, rev B"},
};

// The attribute table's readable text attributes, each with whether a channel answers it.
std::map<ViAttr, bool> ReadableTextAttributes()
{
    std::map<ViAttr, bool> attributes;
#define TDC_TEXT(id, T, Access, Scope, I, P) \
    if (std::is_same_v<T, ViString> && std::string_view(#Access) != "W") attributes[id] = std::string_view(#Scope) == "Channel";
#define TDC_CONSTANT_TEXT(id, text) attributes[id] = false;
    TDC_IVIC_ATTRIBUTES(TDC_TEXT, TDC_CONSTANT_TEXT)
#undef TDC_TEXT
#undef TDC_CONSTANT_TEXT
    return attributes;
}

// One text read: its status, and the text (the texts of several outputs joined by " | ").
using TextRead = std::function<ViStatus(ViSession, std::string*)>;

struct TextRow {
    std::string name;
    TextRead read;
    const char* text;  // null: the driver's own text, only the same over both line ends
};

constexpr ViInt32 kSize = 1024;

// A function whose one text output comes after a channel name and a buffer size.
TextRead ChannelText(ViStatus (*function)(ViSession, ViConstString, ViInt32, ViChar[]))
{
    return [=](ViSession vi, std::string* text) {
        char buffer[kSize] = "";
        const ViStatus status = function(vi, kChannel, kSize, buffer);
        *text = buffer;
        return status;
    };
}

// A root function whose one text output comes after its buffer size.
TextRead RootText(ViStatus (*function)(ViSession, ViInt32, ViChar[]))
{
    return [=](ViSession vi, std::string* text) {
        char buffer[kSize] = "";
        const ViStatus status = function(vi, kSize, buffer);
        *text = buffer;
        return status;
    };
}

// A root function with a number and a text.
template <class Code>
TextRead CodeAndText(ViStatus (*function)(ViSession, Code*, ViChar[]))
{
    return [=](ViSession vi, std::string* text) {
        Code code = -1;
        char message[kSize] = "";
        const ViStatus status = function(vi, &code, message);
        *text = std::to_string(code) + " | " + message;
        return status;
    };
}

// A root function with a setpoint and an actual text.
TextRead SetpointAndActual(ViStatus (*function)(ViSession, ViInt32, ViChar[], ViInt32, ViChar[]))
{
    return [=](ViSession vi, std::string* text) {
        char setpoint[kSize] = "", actual[kSize] = "";
        const ViStatus status = function(vi, kSize, setpoint, kSize, actual);
        *text = std::string(setpoint) + " | " + actual;
        return status;
    };
}

std::vector<TextRow> TextRows()
{
    std::vector<TextRow> rows;
    for (const auto& [id, channel] : ReadableTextAttributes()) {
        const auto text = kAttributeTexts.find(id);
        rows.push_back({"attribute " + std::to_string(id),
                        [id = id, channel = channel](ViSession vi, std::string* value) {
                            char buffer[kSize] = "";
                            const ViStatus status =
                                TavrolenDC_GetAttributeViString(vi, channel ? kChannel : "", id, kSize, buffer);
                            *value = buffer;
                            return status;
                        },
                        text != kAttributeTexts.end() ? text->second : "(no row)"});
    }
    const TextRow functions[] = {
        {"error_query", CodeAndText(TavrolenDC_error_query), "-222 | Data out of range"},
        {"self_test", CodeAndText(TavrolenDC_self_test), "0 | Selftest passed"},
        {"revision_query",
         [](ViSession vi, std::string* text) {
             char driver[kSize] = "", instrument[kSize] = "";
             const ViStatus status = TavrolenDC_revision_query(vi, driver, instrument);
             *text = instrument;
             return status;
         },
         "1.00"},
        {"ErrorQuery", ChannelText(TavrolenDC_ErrorQuery), "-222,\"Data out of range\""},
        {"DelayQuery", ChannelText(TavrolenDC_DelayQuery), "0.25"},
        {"EnableChannelQuery", ChannelText(TavrolenDC_EnableChannelQuery), "1,3"},
        {"ProgramQueryDefine",
         [](ViSession vi, std::string* text) {
             char buffer[kSize] = "";
             const ViStatus status = TavrolenDC_ProgramQueryDefine(vi, kChannel, 2, kSize, buffer);
             *text = buffer;
             return status;
         },
         "2,VIMODE,5,1,6,10"},
        {"StateOuery", ChannelText(TavrolenDC_StateOuery), "RUN"},
        {"GetProgramName", ChannelText(TavrolenDC_GetProgramName), "Soak test"},
        {"SetPointQuery2", ChannelText(TavrolenDC_SetPointQuery2), "0.5,1,1.5,2,2.5"},
        {"SetPointQuery", ChannelText(TavrolenDC_SetPointQuery), "1,2,3,4,5"},
        {"QueryNextCalDate", ChannelText(TavrolenDC_QueryNextCalDate), "15 Dec 2027"},
        {"QueryLastCalDate", ChannelText(TavrolenDC_QueryLastCalDate), "15 Dec 2026"},
        {"InitialOutputStateQuery", ChannelText(TavrolenDC_InitialOutputStateQuery), "OFF"},
        {"QueryNetIP", SetpointAndActual(TavrolenDC_QueryNetIP), "10.0.0.1 | 10.0.0.7"},
        {"QueryNetMask", SetpointAndActual(TavrolenDC_QueryNetMask), "255.255.255.0 | 255.255.0.0"},
        {"QueryNetGate", RootText(TavrolenDC_QueryNetGate), "10.0.0.254"},
        {"QueryNetDNS", RootText(TavrolenDC_QueryNetDNS), "10.0.0.53"},
    };
    rows.insert(rows.end(), std::begin(functions), std::end(functions));
    return rows;
}

struct Reading {
    ViStatus status;
    std::string text;
};

class IviCTextReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ivictesting::RegisterRootClass();
        for (const auto& [query, reply] : kReplies) instrument.Logic().ScriptReply(query, reply);
    }

    // Every row read in one session with an instrument that ends its lines as asked.
    std::map<std::string, Reading> ReadAll(const std::vector<TextRow>& rows, bool carriageReturn)
    {
        instrument.Logic().EndRepliesWithCarriageReturn(carriageReturn);
        std::map<std::string, Reading> readings;
        ViSession vi = VI_NULL;
        std::string resource = instrument.ResourceName();
        EXPECT_EQ(TavrolenDC_init(resource.data(), VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
        for (const TextRow& row : rows) {
            Reading reading{};
            reading.status = row.read(vi, &reading.text);
            readings[row.name] = reading;
        }
        EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
        return readings;
    }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument{kIdentity};
};

}  // namespace

TEST_F(IviCTextReplies, EveryTextIsTheSameFromACrLfInstrumentAsFromAnLfOne)
{
    const std::vector<TextRow> rows = TextRows();
    const std::map<std::string, Reading> overLf = ReadAll(rows, false);
    const std::map<std::string, Reading> overCrLf = ReadAll(rows, true);
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Reading& lf = overLf.at(row.name);
        const Reading& crLf = overCrLf.at(row.name);
        EXPECT_EQ(lf.status, VI_SUCCESS);
        if (row.text != nullptr) {
            EXPECT_EQ(lf.text, row.text);
        }
        EXPECT_EQ(crLf.status, lf.status);
        EXPECT_EQ(crLf.text, lf.text);
    }
    // A text attribute without its value above expects "(no row)"; a value above for an attribute
    // that the table lacks shows here.
    EXPECT_EQ(kAttributeTexts.size(), ReadableTextAttributes().size());
}
