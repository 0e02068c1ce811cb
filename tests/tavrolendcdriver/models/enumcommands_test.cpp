/*
 * Checks the converters that turn enumeration values into the instrument's command words and turn
 * reply texts back into values. A getter per enumeration type picks a converter by method
 * identifier, and kTables holds what each is expected to do; the first tests walk that table in
 * both directions and check identity and case. The later tests cover identifiers no table lists,
 * types that have no words, and the lookup that starts from a type's name. An AssertRecorder
 * collects the assertions a lookup raises, so a test can tell a silent null from one that was
 * complained about.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavrolendcdriver/models/enumcommands.h"
#include "tests/dfw/core/assertrecorder.h"

namespace {

using Getter = const IEnumCommandConverter* (*)(std::optional<std::string_view>);

// One conversion from value to word. An empty word is a success and differs from nullopt, which
// expects GetCommand to return false.
struct Write {
    LONG value;
    std::optional<std::string> word;  // nullopt: the value has no word
};
// One conversion from reply text to value, kept apart from the writes because the two directions
// are not mirror images.
struct Read {
    std::string text;
    std::optional<LONG> value;  // nullopt: the text reads back as nothing
};
// Expectations shared by a group of methods of one enumeration type. The getter's address also
// serves as the table's identity: the fallback test uses it to recognise the boolean table.
struct ConverterTable {
    Getter getter;
    // Order matters for the first entry: it must be the method whose converter an empty identifier
    // picks.
    std::vector<std::string> methods;  // every method served by these rows
    std::vector<Write> writes;
    std::vector<Read> reads;
    // Length of the longest word, without a terminator: 4 for "NORM", 0 where the words are empty
    // or there are none.
    LONG maxLength;
};

// Both 1 and VARIANT_TRUE (-1) write "1", but "1" reads back as -1, so a 1 does not survive the
// round trip. Other non-zero values such as 2 are refused, not taken as true.
const std::vector<Write> kBoolWrites = {{1, "1"}, {-1, "1"}, {0, "0"}, {2, std::nullopt}, {-2, std::nullopt}};
// White space around the digit is ignored, so "\t0\v\f " gives 0, but blanks inside are not: "1 1"
// is refused. "01" is refused too, which shows that the text is matched as a word and not parsed
// as a number.
const std::vector<Read> kBoolReads = {
    {"1", -1},          {"0", 0},
    {"  1\r\n", -1},    {"\t0\v\f ", 0},
    {"true", std::nullopt}, {"ON", std::nullopt},
    {"01", std::nullopt},   {"2", std::nullopt},
    {"", std::nullopt},     {"1 1", std::nullopt},
};
// Unlike the boolean, -1 is out of range here and has no word.
const std::vector<Write> kFoldbackWrites = {{0, "0"}, {1, "1"}, {2, "2"}, {3, std::nullopt}, {-1, std::nullopt}};
const std::vector<Read> kFoldbackReads = {
    {"0", 0}, {"1", 1}, {"2", 2}, {"\r\n2\r\n", 2}, {"3", std::nullopt}, {"-1", std::nullopt},
};

// The trigger rows succeed with an empty word for 0 to 3 and fail for 4, and no text reads back,
// not even the empty one. The reference channel has a converter for its method, yet that converter
// refuses each value and text listed. Polarity words are matched with regard to case: "INV" gives
// 1, "inv" nothing.
const ConverterTable kTables[] = {
    {&GetEnumCommandConverter<VARIANT_BOOL>,
     {"ITavrolenDCChannelOutput.IsolationRelayEnabled", "ITavrolenDCChannelOutput.SenseEnabled",
      "ITavrolenDCChannelOutput.OutputEnabled", "ITavrolenDCChannelOutput.RemoteInhibit",
      "ITavrolenDCChannelSource.Online", "ITavrolenDCChannelSource.Timeout",
      "ITavrolenDCChannelSourceVoltage.ProtectionEnabled", "ITavrolenDCSystemNet.QueryNetLANLED",
      "ITavrolenDCSystemNet.NetAutoIP", "ITavrolenDCSystemNet.NetDHCPMode",
      "ITavrolenDCChannelCalibrationModel.InitialOutputState", "ITavrolenDCChannelProgram.Arm",
      "ITavrolenDCChannelOuputDelay.OutputState", "ITavrolenDCChannelCalibrationInitial.RemoteInhibit"},
     kBoolWrites,
     kBoolReads,
     1},
    {&GetEnumCommandConverter<TavrolenDCPolarityEnum>,
     {"ITavrolenDCChannelOutput.Polarity"},
     {{1, "INV"}, {2, "NORM"}, {0, std::nullopt}, {3, std::nullopt}},
     {{"INV", 1}, {"NORM", 2}, {" INV\n", 1}, {"inv", std::nullopt}, {"Norm", std::nullopt}, {"NOR", std::nullopt}},
     4},
    {&GetEnumCommandConverter<TavrolenDCFoldbackModeEnum>,
     {"ITavrolenDCChannelOutput.ProtectionFoldbackMode",
      "ITavrolenDCChannelCalibrationInitial.ProtectionFoldbackMode"},
     kFoldbackWrites,
     kFoldbackReads,
     1},
    {&GetEnumCommandConverter<TavrolenDCTriggerTypeEnum>,
     {"ITavrolenDCChannelTrigger.SendSoftwareTrigger", "ITavrolenDCTrigger.SendSoftwareTriggerAll"},
     {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, std::nullopt}},
     {{"", std::nullopt}, {"0", std::nullopt}, {"1", std::nullopt}},
     0},
    {&GetEnumCommandConverter<TavrolenDCReferenceChannelEnum>,
     {"ITavrolenDCChannelOuputDelay.ReferenceChannel"},
     {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}},
     {{"1", std::nullopt}, {"", std::nullopt}},
     0},
};

// Every command set serves every model: one in a family, one in none, one unknown, and none yet.
const char* const kModels[] = {"", "TVN40-15", "BKF", "RWP200-10", "tvn40-15"};

TEST(EnumCommandTables, EveryValueToItsWordAndBackForEveryModel)
{
    for (const ConverterTable& table : kTables) {
        for (const std::string& method : table.methods) {
            SCOPED_TRACE(method);
            const IEnumCommandConverter* converter = table.getter(method);
            ASSERT_NE(converter, nullptr);
            EXPECT_EQ(converter->GetMaxCommandLength(), table.maxLength);
            for (const char* model : kModels) {
                SCOPED_TRACE(model);
                for (const Write& write : table.writes) {
                    // A marker that no converter writes, so that a refused value is seen to leave
                    // the output as it was. For polarity 3, GetCommand must return false and the
                    // word must still be "untouched".
                    std::string word = "untouched";
                    EXPECT_EQ(converter->GetCommand(model, write.value, word), write.word.has_value()) << write.value;
                    EXPECT_EQ(word, write.word.value_or("untouched")) << write.value;
                }
                for (const Read& read : table.reads) {
                    // Same idea for reading: 12345 is no value in the tables, so finding it
                    // afterwards proves that a refused text wrote nothing.
                    LONG value = 12345;
                    EXPECT_EQ(converter->GetValue(model, read.text, value), read.value.has_value()) << read.text;
                    EXPECT_EQ(value, read.value.value_or(12345)) << read.text;
                }
            }
        }
    }
}

// Methods of one type share their words but not their converter object. Pointers are compared, so
// the converter for a method must also be the same object on a second request.
TEST(EnumCommandTables, EachMethodHasAConverterOfItsOwn)
{
    for (const ConverterTable& table : kTables) {
        std::vector<const IEnumCommandConverter*> seen;
        for (const std::string& method : table.methods) {
            const IEnumCommandConverter* converter = table.getter(method);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), converter), 0) << method;
            seen.push_back(converter);
            EXPECT_EQ(table.getter(method), converter) << "built once: " << method;
        }
    }
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The recorder spans all the lookups and must end up empty: neither a lower-case identifier nor an
// empty one counts as unexpected.
TEST(EnumCommandTables, MethodIdentityMatchesWithoutRegardToCaseAndEmptyPicksTheFirst)
{
    AssertRecorder asserts;
    for (const ConverterTable& table : kTables) {
        for (const std::string& method : table.methods)
            EXPECT_EQ(table.getter(Lower(method)), table.getter(method)) << method;
        EXPECT_EQ(table.getter(""), table.getter(table.methods.front()));
    }
    EXPECT_TRUE(asserts.Conditions().empty());
}

TEST(EnumCommandTables, OnlyTheBooleanFallsBackForAMethodItDoesNotList)
{
    const std::string kUnexpected = "Unexpected method identifier passed to GetEnumCommandConverter.";
    // The trailing blank in the second identifier shows that identifiers are not trimmed, unlike
    // reply texts. The last entry passes no identifier at all, which is a stranger, whereas an
    // empty one picks the first method.
    const std::optional<std::string_view> kStrangers[] = {"ITavrolenDCChannelOutput.Nonsense",
                                                          "ITavrolenDCChannelOutput.Polarity ", std::nullopt};
    for (const auto& stranger : kStrangers) {
        SCOPED_TRACE(stranger.value_or("(no method)"));
        for (const ConverterTable& table : kTables) {
            // The boolean getter answers strangers with a converter instead of null, so it is
            // checked on its own after this loop.
            if (table.getter == &GetEnumCommandConverter<VARIANT_BOOL>) continue;
            // A fresh recorder for each table, so that the comparison with a single entry covers
            // this one lookup.
            AssertRecorder asserts;
            EXPECT_EQ(table.getter(stranger), nullptr);
            EXPECT_EQ(asserts.Conditions(), std::vector<std::string>{kUnexpected});
        }

        AssertRecorder asserts;
        const IEnumCommandConverter* fallback = GetEnumCommandConverter<VARIANT_BOOL>(stranger);
        ASSERT_NE(fallback, nullptr);
        // Falling back is not silent: the same assertion is raised as for the types that return
        // null.
        EXPECT_EQ(asserts.Conditions(), std::vector<std::string>{kUnexpected});
        // The fallback is not the converter that an empty identifier would pick, although it
        // converts alike, as the loops below check.
        EXPECT_NE(fallback, GetEnumCommandConverter<VARIANT_BOOL>("ITavrolenDCChannelOutput.IsolationRelayEnabled"));
        EXPECT_EQ(fallback->GetMaxCommandLength(), 1);
        for (const Write& write : kBoolWrites) {
            std::string word;
            EXPECT_EQ(fallback->GetCommand("", write.value, word), write.word.has_value());
            // On a refusal only the return value is checked here; the word is compared only when
            // one is expected.
            if (write.word) {
                EXPECT_EQ(word, *write.word);
            }
        }
        for (const Read& read : kBoolReads) {
            LONG value = 12345;
            EXPECT_EQ(fallback->GetValue("", read.text, value), read.value.has_value()) << read.text;
            EXPECT_EQ(value, read.value.value_or(12345)) << read.text;
        }
    }
}

// With no methods to list, even the empty identifier, which picks the first converter elsewhere,
// finds nothing. Each of the three lookups per type must return null and raise exactly one
// assertion.
TEST(EnumCommandTables, TypesWithoutCommandWordsKnowNoMethod)
{
    const Getter kGetters[] = {
        &GetEnumCommandConverter<TavrolenDCProgramModeEnum>,   &GetEnumCommandConverter<IviDCPwrCurrentLimitBehaviorEnum>,
        &GetEnumCommandConverter<IviDCPwrMeasurementTypeEnum>, &GetEnumCommandConverter<IviDCPwrOutputStateEnum>,
        &GetEnumCommandConverter<IviDCPwrRangeTypeEnum>,       &GetEnumCommandConverter<IviDCPwrTriggerSourceEnum>,
    };
    for (Getter getter : kGetters) {
        for (std::optional<std::string_view> method :
             {std::optional<std::string_view>(""), std::optional<std::string_view>("ITavrolenDCChannelOutput.Polarity"),
              std::optional<std::string_view>()}) {
            AssertRecorder asserts;
            EXPECT_EQ(getter(method), nullptr);
            EXPECT_EQ(asserts.Conditions().size(), 1u);
        }
    }
}

// The placeholder's type name picks the enumeration: four names each, in any case; the boolean
// under its exact name only.
TEST(EnumTypeNames, EachTypeUnderItsFourNamesInAnyCase)
{
    // Has to come before the lookups by type name below; the getters themselves are called without
    // it in the tests above.
    InstallTavrolenDCEnumTypes();
    AssertRecorder complaints;  // of getters asked for methods they do not list
    struct Case {
        const char* typeName;
        const IEnumCommandConverter* expected;
    };
    const auto* polarity = GetEnumCommandConverter<TavrolenDCPolarityEnum>("ITavrolenDCChannelOutput.Polarity");
    const auto* foldback =
        GetEnumCommandConverter<TavrolenDCFoldbackModeEnum>("ITavrolenDCChannelOutput.ProtectionFoldbackMode");
    // Null has two causes here. "Polarity " and "PolarityEnums" are no type names, while
    // "FoldbackMode" is one, but its getter does not list the polarity method and complains.
    const Case byPolarity[] = {
        {"Polarity", polarity},       {"TavrolenDCPolarityEnum", polarity}, {"TavrolenDCPolarity", polarity},
        {"PolarityEnum", polarity},   {"polarity", polarity},               {"TAVROLENDCPOLARITY", polarity},
        {"Polarity ", nullptr},       {"PolarityEnums", nullptr},           {"FoldbackMode", nullptr},
        {"", nullptr},
    };
    for (const Case& c : byPolarity)
        EXPECT_EQ(GetEnumCommandConverterForType(c.typeName, "ITavrolenDCChannelOutput.Polarity"), c.expected)
            << c.typeName;

    const char* const kFoldbackNames[] = {"FoldbackMode", "TavrolenDCFoldbackModeEnum", "TavrolenDCFoldbackMode",
                                          "foldbackmodeenum"};
    for (const char* name : kFoldbackNames)
        EXPECT_EQ(GetEnumCommandConverterForType(name, "ITavrolenDCChannelOutput.ProtectionFoldbackMode"), foldback)
            << name;

    const std::string_view outputEnabled = "ITavrolenDCChannelOutput.OutputEnabled";
    EXPECT_EQ(GetEnumCommandConverterForType("VARIANT_BOOL", outputEnabled),
              GetEnumCommandConverter<VARIANT_BOOL>(outputEnabled));
    {
        // A recorder of its own, because the outer one may already hold the complaint that
        // "FoldbackMode" caused. The lower-case "variant_bool" is unknown, although the
        // enumeration names match in any case.
        AssertRecorder asserts;
        EXPECT_EQ(GetEnumCommandConverterForType("variant_bool", outputEnabled), nullptr);
        EXPECT_EQ(GetEnumCommandConverterForType("Bogus", outputEnabled), nullptr);
        EXPECT_TRUE(asserts.Conditions().empty()) << "an unknown name raises no assertion";
    }

    // Recognised names of types without command words, and a known type in a method it does not list.
    const char* const kWordless[] = {"ProgramMode",      "IviDCPwrCurrentLimitBehavior", "rangetype",
                                     "MeasurementTypeEnum", "IviDCPwrOutputStateEnum", "TriggerSource"};
    for (const char* name : kWordless) EXPECT_EQ(GetEnumCommandConverterForType(name, outputEnabled), nullptr) << name;
    EXPECT_EQ(GetEnumCommandConverterForType("TriggerType", outputEnabled), nullptr);
    EXPECT_EQ(GetEnumCommandConverterForType("ReferenceChannel", outputEnabled), nullptr);
    // The name that gave null two lines up finds its converter once the method is one its type
    // lists, so that null came from the method and not from the name.
    EXPECT_EQ(GetEnumCommandConverterForType("TriggerType", "ITavrolenDCTrigger.SendSoftwareTriggerAll"),
              GetEnumCommandConverter<TavrolenDCTriggerTypeEnum>("ITavrolenDCTrigger.SendSoftwareTriggerAll"));
}

}  // namespace
