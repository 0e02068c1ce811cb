// The class-compliant output as the method trace and the call-context stack see it: each inner
// call a traced call of its own, nested in the outer one; and the class trigger held off by a
// channel on another trigger source.
#include <cstdio>
#include <string>

#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/channel/classoutputtesting.h"

namespace {

using namespace classoutputtesting;

class ClassOutputTrace : public tracetesting::TraceTest {};

// What an XPath expression over the file evaluates to, as xmllint prints it.
std::string XPath(const std::string& path, const std::string& expression)
{
    const std::string command = "xmllint --xpath \"" + expression + "\" '" + path + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(ClassOutputTrace, ConfigureOVPNestsItsFourInnerCalls)
{
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Trace=true"), S_OK);
    ASSERT_EQ(Channel<IIviDCPwrOutput>(root, 2)->ConfigureOVP(VARIANT_TRUE, 33.0), S_OK);
    const std::string path = static_cast<TavrolenDC*>(root.p)->GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);

    tracetesting::ExpectValidTrace(path);
    const std::string outer = "/TraceRecords/Method[@Name='ConfigureOVP' and @Interface='IIviDCPwrOutput']";
    EXPECT_EQ(XPath(path, "count(" + outer + ")"), "1");
    EXPECT_EQ(XPath(path, "count(" + outer + "/Method)"), "4");
    const char* const inner[] = {"put_ProtectionLevel", "get_Amplitude", "put_Amplitude", "put_ProtectionEnabled"};
    for (int i = 0; i < 4; ++i) {
        const std::string step = outer + "/Method[" + std::to_string(i + 1) + "]";
        EXPECT_EQ(XPath(path, "string(" + step + "/@Name)"), inner[i]);
        EXPECT_EQ(XPath(path, "string(" + step + "/@Interface)"), "ITavrolenDCChannelSourceVoltage");
        // Each inner call has no call of its own inside.
        EXPECT_EQ(XPath(path, "count(" + step + "/Method)"), "0");
    }
    // The outer call's inputs by their names.
    EXPECT_EQ(XPath(path, "count(" + outer + "/Parameter[@Name='Enabled'])"), "1");
    EXPECT_EQ(XPath(path, "count(" + outer + "/Parameter[@Name='Limit'])"), "1");
}

// The class maximums run as the calibration getters: in the trace, nested in the class member.
TEST_F(ClassOutputTrace, TheMaximumsNestTheCalibrationGetters)
{
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Trace=true"), S_OK);
    double value = 1;
    ASSERT_EQ(Channel<IIviDCPwrOutput>(root, 4)->QueryCurrentLimitMax(2.0, &value), S_OK);
    ASSERT_EQ(Channel<IIviDCPwrOutput>(root, 4)->QueryVoltageLevelMax(2.0, &value), S_OK);
    const std::string path = static_cast<TavrolenDC*>(root.p)->GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);

    tracetesting::ExpectValidTrace(path);
    for (auto [outer, inner] : {std::pair{"QueryCurrentLimitMax", "get_MaximumCurrent"},
                                std::pair{"QueryVoltageLevelMax", "get_MaximumVoltage"}}) {
        const std::string step = std::string("/TraceRecords/Method[@Name='") + outer + "']/Method";
        EXPECT_EQ(XPath(path, "count(" + step + ")"), "1") << outer;
        EXPECT_EQ(XPath(path, "string(" + step + "/@Name)"), inner);
        EXPECT_EQ(XPath(path, "string(" + step + "/@Interface)"), "ITavrolenDCChannelCalibration");
    }
}

}  // namespace
