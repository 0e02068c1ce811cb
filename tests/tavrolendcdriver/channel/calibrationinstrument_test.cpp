// The calibration members against the simulated instrument where more than the wire text counts:
// the status poll that one write skips, the instrument's lock and access code, replies that are
// not a known word or hold blanks, and the maximum current and voltage as the class-compliant
// output asks for them.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/channel/calibrationtesting.h"

namespace {

using namespace calibrationtesting;

class CalibrationInstrument : public RootTest {
protected:
    void Open(const std::string& options, int number = 1)
    {
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), options), S_OK);
        channel = Channel(root, number);
        c = CalibrationOf(channel);
        instrument.Logic().ClearReceived();
    }
    // The instrument answers a query only after it has read the writes before it, so a query of
    // the error queue over the wire waits for them.
    std::vector<std::string> ReceivedAfterSync()
    {
        CComBSTR error;
        QueryAs<ITavrolenDCChannelSystem>(channel)->ErrorQuery(&error);
        std::vector<std::string> received = instrument.Logic().Received();
        received.erase(std::find(received.begin(), received.end(), "SYST:ERR?"), received.end());
        return received;
    }
    template <class F>
    auto Memory(F f)
    {
        return instrument.Logic().WithCalibration(f);
    }

    tdcsim::TcpInstrument instrument;
    CComPtr<ITavrolenDCChannel> channel;
    Calibration c;
};

TEST_F(CalibrationInstrument, TheProtectionCalculationSkipsTheStatusPollAndThePause)
{
    Open("QueryInstrStatus=true");
    ASSERT_EQ(c.root->CalibrateUnlock(), S_OK);
    instrument.Logic().ClearReceived();
    const uint64_t before = Slept();
    ASSERT_EQ(c.protection->Calculate(), S_OK);
    EXPECT_EQ(ReceivedAfterSync(), std::vector<std::string>{"CAL1:OUTP:VOLT:PROT:CALC"});
    EXPECT_EQ(Slept(), before);

    instrument.Logic().ClearReceived();
    ASSERT_EQ(c.outputVoltage->Calculate(), S_OK);
    EXPECT_EQ(ReceivedAfterSync(), (std::vector<std::string>{"CAL1:OUTP:VOLT:CALC", "*ESR?"}));
    EXPECT_EQ(Slept(), before + 100);
}

TEST_F(CalibrationInstrument, ALockedChannelRefusesCalibrationWrites)
{
    Open("QueryInstrStatus=true", 3);
    // Still locked: the instrument refuses the write and the status poll finds the refusal; the
    // pause follows the failed write all the same.
    const uint64_t before = Slept();
    EXPECT_TRUE(FAILED(c.outputCurrent->put_Gain(1.25)));
    EXPECT_EQ(Slept(), before + 100);
    EXPECT_EQ(Memory([](tdcsim::CalibrationMemory& m) { return m.Value(3, "OUTP:CURR:GAIN"); }), std::nullopt);
    EXPECT_EQ(instrument.Logic().Handle("SYST:ERR?"), "-203,\"Command protected\"");
    // Queries are answered while locked.
    double maximum = 0;
    EXPECT_EQ(c.root->get_MaximumVoltage(&maximum), S_OK);
    EXPECT_EQ(maximum, 40.0);

    ASSERT_EQ(c.root->CalibrateUnlock(), S_OK);
    ASSERT_EQ(c.outputCurrent->put_Gain(1.25), S_OK);
    ASSERT_EQ(c.root->CalibrateStore(), S_OK);
    EXPECT_TRUE(Memory([](tdcsim::CalibrationMemory& m) { return m.IsLocked(3); }));
    EXPECT_EQ(Memory([](tdcsim::CalibrationMemory& m) { return m.StoredValue(3, "OUTP:CURR:GAIN"); }), "1.25");
    // Locked again by the store: the next write is refused.
    EXPECT_TRUE(FAILED(c.outputCurrent->put_Gain(2)));
    // Other channels keep their own memory.
    EXPECT_EQ(Memory([](tdcsim::CalibrationMemory& m) { return m.Value(1, "OUTP:CURR:GAIN"); }), std::nullopt);
}

TEST_F(CalibrationInstrument, TheAccessCodeComesFromTheDriverSetup)
{
    Memory([](tdcsim::CalibrationMemory& m) { m.SetAccessCode("4321"); });
    Open("DriverSetup=CalibrationAccessCode=4321", 2);
    ASSERT_EQ(c.root->CalibrateUnlock(), S_OK);
    EXPECT_EQ(ReceivedAfterSync(), std::vector<std::string>{"CAL2:UNL \"4321\""});
    EXPECT_FALSE(Memory([](tdcsim::CalibrationMemory& m) { return m.IsLocked(2); }));
    ASSERT_EQ(root->Close(), S_OK);

    // The default code does not open this instrument: it refuses the code and stays locked.
    Open("QueryInstrStatus=true", 2);
    Memory([](tdcsim::CalibrationMemory& m) { m.SetAccessCode("4321"); });
    ASSERT_EQ(c.root->CalibrateStore(), S_OK);  // locks channel 2 again
    EXPECT_TRUE(FAILED(c.root->CalibrateUnlock()));
    EXPECT_TRUE(Memory([](tdcsim::CalibrationMemory& m) { return m.IsLocked(2); }));
    EXPECT_EQ(instrument.Logic().Received().front(), "CAL2:STOR;:CAL2:LOCK");
}

TEST_F(RootTest, AnAccessCodeThatIsNotFourDigitsFailsInitialize)
{
    for (const char* code : {"123", "12345", "12a4", "-123", "１２３４"}) {
        const std::string options = std::string("Simulate=true, DriverSetup=CalibrationAccessCode=") + code;
        EXPECT_EQ(Initialize(root, "x", options), MessageResult(19)) << code;
        EXPECT_EQ(TakeErrorDescription(),
                  "TavrolenDC: The '" + std::string(code) + "' value in the option string is unknown.");
        VARIANT_BOOL initialized = VARIANT_TRUE;
        root->get_Initialized(&initialized);
        EXPECT_EQ(initialized, VARIANT_FALSE);
    }
    // Four digits, in any place among the items, and blanks around them, are taken.
    EXPECT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Model=BKF, CalibrationAccessCode= 9876 "), S_OK);
}

// An access code written with no value, or only blanks, is refused too; the message names the item
// as it was written.
TEST_F(RootTest, AnEmptyAccessCodeFailsInitialize)
{
    const struct {
        const char* driverSetup;
        const char* shown;
    } cases[] = {
        {"CalibrationAccessCode=", "CalibrationAccessCode="},
        {"CalibrationAccessCode=, Model=BKF", "CalibrationAccessCode="},
        {"Model=BKF, CALIBRATIONACCESSCODE=", "CALIBRATIONACCESSCODE="},
        {"CalibrationAccessCode=  ", "CalibrationAccessCode="},
        {"CalibrationAccessCode==0000", "CalibrationAccessCode="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driverSetup);
        EXPECT_EQ(Initialize(root, "x", std::string("Simulate=true, DriverSetup=") + c.driverSetup), MessageResult(19));
        EXPECT_EQ(TakeErrorDescription(),
                  std::string("TavrolenDC: The '") + c.shown + "' value in the option string is unknown.");
        VARIANT_BOOL initialized = VARIANT_TRUE;
        root->get_Initialized(&initialized);
        EXPECT_EQ(initialized, VARIANT_FALSE);
    }
}

TEST_F(CalibrationInstrument, ARepliedWordWithoutAValueIsAnUnexpectedResponse)
{
    Open("");
    instrument.Logic().ScriptReply("CAL1:INIT:OUTP:PROT:FOLD?", "CC");
    instrument.Logic().ScriptReply("CAL1:INIT:REM:INHIBIT?", "5");
    TavrolenDCFoldbackModeEnum mode = TavrolenDCFoldbackModeConstantVoltage;
    EXPECT_EQ(c.initial->get_ProtectionFoldbackMode(&mode), MessageResult(23));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unexpected response from the instrument.\r\n"
                                      "Unexpected value 'C' for enum 'TavrolenDCFoldbackModeEnum'.");
    VARIANT_BOOL inhibit = VARIANT_TRUE;
    EXPECT_EQ(c.initial->get_RemoteInhibit(&inhibit), MessageResult(23));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unexpected response from the instrument.\r\n"
                                      "Unexpected value '5' for enum 'VARIANT_BOOL'.");

    instrument.Logic().ScriptReply("CAL1:INIT:REM:INHIBIT?", "1");
    EXPECT_EQ(c.initial->get_RemoteInhibit(&inhibit), S_OK);
    EXPECT_EQ(inhibit, VARIANT_TRUE);
    instrument.Logic().ScriptReply("CAL1:INIT:VOLT:PROG:SOUR?", "   EXT");
    CComBSTR source;
    EXPECT_EQ(c.initial->get_ProgramSource(&source), S_OK);
    EXPECT_EQ(Text(source), "EXT");
}

TEST_F(CalibrationInstrument, TextRepliesAreCutAtABlankOnlyWhereTheResponseFormatSaysSo)
{
    Open("", 2);
    instrument.Logic().ScriptReply("CAL2:OUTP:VOLT:FIVEPOINT?", "1, 2, 3, 4, 5");
    instrument.Logic().ScriptReply("CAL2:MODEL:LASTCALDATE?", "12 / 31 / 2025");
    instrument.Logic().ScriptReply("CAL2:MOD:POWERON?", "1 0");
    CComBSTR points, date, state;
    EXPECT_EQ(c.outputVoltage->SetPointQuery(&points), S_OK);
    EXPECT_EQ(Text(points), "1,");
    EXPECT_EQ(c.model->QueryLastCalDate(&date), S_OK);
    EXPECT_EQ(Text(date), "12 / 31 / 2025");
    EXPECT_EQ(c.model->InitialOutputStateQuery(&state), S_OK);
    EXPECT_EQ(Text(state), "1");
}

// The class-compliant output reaches the maximum current and voltage through the calibration
// interface's COM entries, so each is a complete traced call of its own.
TEST_F(CalibrationInstrument, TheMaximumCurrentAndVoltageAnswerThroughTheirComEntries)
{
    instrument.Logic().WithCalibration([](tdcsim::CalibrationMemory& m) { m.SetRatings(60, 25); });
    Open("", 2);
    CComPtr<ITavrolenDCChannelCalibration> calibration = QueryAs<ITavrolenDCChannelCalibration>(channel);
    double current = 0, voltage = 0;
    EXPECT_EQ(calibration->get_MaximumCurrent(&current), S_OK);
    EXPECT_EQ(calibration->get_MaximumVoltage(&voltage), S_OK);
    EXPECT_EQ(current, 25.0);
    EXPECT_EQ(voltage, 60.0);
    EXPECT_EQ(instrument.Logic().Received(), (std::vector<std::string>{"CAL2:MOD:CURR?", "CAL2:MOD:VOLT?"}));
}

}  // namespace
