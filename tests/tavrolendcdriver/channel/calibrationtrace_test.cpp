// The calibration members in the method trace: the constants of Configure by their names in
// declaration order, a getter's output as "val", and an input that the command does not carry.
#include <string>

#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/channel/calibrationtesting.h"

namespace {

using namespace calibrationtesting;

class CalibrationTrace : public tracetesting::TraceTest {};

// Each name after the one before it in the text.
void ExpectInOrder(const std::string& text, std::initializer_list<const char*> names)
{
    size_t at = 0;
    for (const char* name : names) {
        size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found + 1;
    }
}

TEST_F(CalibrationTrace, RecordsTheParametersByTheirNames)
{
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Trace=true"), S_OK);
    Calibration c = CalibrationOf(Channel(root, 2));
    ASSERT_EQ(c.root->Configure(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), S_OK);
    double voltage = 1;
    ASSERT_EQ(c.root->get_MaximumVoltage(&voltage), S_OK);
    EXPECT_EQ(c.outputVoltage->VMON_FSC(2.5), MessageResult(12));
    const std::string path = static_cast<TavrolenDC*>(root.p)->GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);

    const std::string text = tracetesting::ReadFile(path);
    ExpectInOrder(text, {"Configure", "OutputVoltageDACGain", "OutputVoltageDACOffset", "OutputCurrentDACGain",
                         "OutputCurrentDACOffset", "OutputVoltageProtectionDACGain", "OutputVoltageProtectionDACOffset",
                         "VoltageMeasADCGain", "VoltageMeasADCOffset", "CurrentMeasADCGain", "CurrentMeasADCOffset",
                         "get_MaximumVoltage", "val", "VMON_FSC", "Value", "2.5"});
    tracetesting::ExpectValidTrace(path);
}

}  // namespace
