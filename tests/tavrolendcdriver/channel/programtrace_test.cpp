// The program, output-delay and source members in the method trace: each parameter under the
// name its member declares (the step number of DefineReturn is "String"), the trace well-formed.
#include <string>

#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

// Makes calls through the program, output-delay and source-voltage interfaces of one simulated
// channel with tracing on, closes the driver, then reads the trace file back as text. The calls
// must return S_OK first, so a refused call stops the test before any name is looked for.
class ProgramTrace : public tracetesting::TraceTest {};

TEST_F(ProgramTrace, RecordsTheParametersByTheirDeclaredNames)
{
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
    // The model matters: BKF accepts the output-delay calls below, while a model such as BKV
    // refuses them.
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Model=BKF, Trace=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    CComPtr<ITavrolenDCChannelProgram> program = QueryAs<ITavrolenDCChannelProgram>(channel);
    CComPtr<ITavrolenDCChannelOuputDelay> delay = QueryAs<ITavrolenDCChannelOuputDelay>(channel);
    ASSERT_EQ(program->DefineRampCurrent(3, 5.0, 0.5, 2.5, 6.0, 10.0), S_OK);
    // The angle brackets and the ampersand give the check for a valid trace some text that markup
    // cannot hold unescaped.
    ASSERT_EQ(program->DefineSubCall(4, CComBSTR("SEQ<A>&B")), S_OK);
    ASSERT_EQ(program->DefineReturn(5), S_OK);
    ASSERT_EQ(program->NameChannel(CComBSTR("SEQA"), 2), S_OK);
    ASSERT_EQ(delay->Delay(10, 20, 30), S_OK);
    ASSERT_EQ(delay->EnableChannels(1, 1, 0), S_OK);
    ASSERT_EQ(delay->ReferenceChannel(TavrolenDCReferenceChannel3), S_OK);
    ASSERT_EQ(QueryAs<ITavrolenDCChannelSourceVoltage>(channel)->ConfigureRamp(10, 2), S_OK);
    // The path is fetched while the driver is still open; the file is read only after Close has
    // succeeded.
    const std::string path = static_cast<TavrolenDC*>(root.p)->GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);

    const std::string text = tracetesting::ReadFile(path);
    // Searching with the quotes included keeps a short name from matching inside a longer one:
    // "Name" is not found in "SequenceName", nor "Channel" in "Channel1Delay".
    for (const char* name : {"DefineRampCurrent", "Step", "Voltage", "CurrentInitial", "CurrentFinal", "OVP", "Time",
                             "DefineSubCall", "SequenceName", "DefineReturn", "String", "NameChannel", "Name",
                             "Channel", "Delay", "Channel1Delay", "Channel2Delay", "Channel3Delay", "EnableChannels",
                             "Argument1", "Argument2", "Argument3", "ReferenceChannel", "RefChannel", "ConfigureRamp",
                             "Amplitude"})
        EXPECT_NE(text.find(std::string("\"") + name + "\""), std::string::npos) << name;
    tracetesting::ExpectValidTrace(path);
}

}  // namespace
