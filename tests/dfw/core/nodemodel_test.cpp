// A node's model predicates over the test program's model table (testmodels.cpp).
#include <gtest/gtest.h>

#include "tests/dfw/core/assertrecorder.h"
#include "tests/dfw/core/testnode.h"

namespace {

// One pairing of current model, asked model and asked family. The four flags are the answers
// expected while initialized; familyMember depends on the table alone and so holds in any state.
struct ModelCase {
    const char* current;  // the driver's instrument model
    const char* model;    // argument of IsModel / IsModelFamilyMember
    const char* family;   // argument of IsModelInFamily / IsModelFamilyMember
    bool supported;
    bool isModel;
    bool inFamily;
    bool familyMember;
};

// Names compare whole and by case. "tvn40-15" equals itself but is not in the table, so IsModel
// holds while the model is unsupported; "RWP200-10" merely begins with the listed "RWP" and gets
// no family from it.
const ModelCase kCases[] = {
    {"TVN40-15", "TVN40-15", "TVN1", true, true, true, true},
    {"TVN40-15", "tvn40-15", "TVN2", true, false, false, false},
    {"tvn40-15", "tvn40-15", "TVN1", false, true, false, false},
    {"BKF", "BKF", "BKV", true, true, true, true},
    {"BKF", "BKF", "BKF", true, true, false, false},  // "BKF" is no family
    {"BKV", "BKV", "BKV", true, true, true, true},
    {"RWP", "RWP", "RW", true, true, true, true},
    {"RWP200-10", "RWP200-10", "RW", false, true, false, false},
    {"PKR300-4", "PKR300-4", "PKR2", true, true, true, true},
    {"PKR300-4", "PKR300-4", "Nope", true, true, false, false},
};

TEST(NodeModelTests, AfterInitialization)
{
    for (const ModelCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.current << " / " << c.model << " / " << c.family);
        CTestDriverNode driver;
        driver.MarkInitialized(c.current);
        EXPECT_EQ(driver.IsModelSupported(), c.supported);
        EXPECT_EQ(driver.IsModel(c.model), c.isModel);
        EXPECT_EQ(driver.IsModelInFamily(c.family), c.inFamily);
        EXPECT_EQ(driver.IsModelFamilyMember(c.model, c.family), c.familyMember);
    }
}

TEST(NodeModelTests, BeforeInitializationAndAfterCloseOnlyTheTableAnswers)
{
    for (const ModelCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.current << " / " << c.model << " / " << c.family);
        for (bool closed : {false, true}) {
            // A new recorder and node for each pass, so the three conditions expected below come
            // from this pass only.
            AssertRecorder asserts;
            CTestDriverNode driver;
            if (closed) {
                driver.MarkInitialized(c.current);
                // Closing clears the flag but keeps the stored model, so the answers below must
                // come from the flag.
                driver.MarkClosed();
            }
            EXPECT_FALSE(driver.IsModelSupported());
            EXPECT_FALSE(driver.IsModel(c.model));
            EXPECT_FALSE(driver.IsModelInFamily(c.family));
            EXPECT_EQ(driver.IsModelFamilyMember(c.model, c.family), c.familyMember);
            // Three entries for four calls: IsModelFamilyMember needs no current model and raises
            // nothing.
            EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>(3, "GetInitialized()")));
        }
    }
}

// A concrete class that widens the supported test changes the public test built on it.
class CPatternDriverNode : public CTestDriverNode {
public:
    bool IsModelSupportedImpl() override
    {
        // The base test runs first, so table models stay supported; the prefix then adds names
        // such as "RWP200-10", which the table lacks.
        return CTestDriverNode::IsModelSupportedImpl() || GetInstrumentModel().starts_with("RWP");
    }
};

TEST(NodeModelTests, OverridesReachThePublicTests)
{
    CPatternDriverNode driver;
    driver.MarkInitialized("RWP200-10");
    EXPECT_TRUE(driver.IsModelSupported());
    // Only the supported test was widened; family lookup still goes by the table.
    EXPECT_FALSE(driver.IsModelInFamily("RW"));
}

}  // namespace
