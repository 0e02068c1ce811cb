// The root's set-up of an opened session by interface kind, over a session double that records
// what it is asked (GPIB, which the VISA layer refuses on this machine, only here), the DriverSetup
// baud rate in its forms, the carriage-return rule of identification and the model pattern.
#include <string>
#include <vector>

#include "tavrolendcdriver/root/rootiosetup.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// A session that reports the interface kind it is given and records the set-up it receives.
class CSetUpRecorder : public CVisaComSession {
public:
    explicit CSetUpRecorder(VisaInterfaceType kind) : m_kind(kind) {}

    HRESULT GetInterfaceType(VisaInterfaceType* peType) override
    {
        *peType = m_kind;
        return kindResult;
    }
    HRESULT SetTimeout(LONG timeout) override { return Record("Timeout " + std::to_string(timeout)); }
    HRESULT SetAttribute(LONG id, bool value) override { return Record(Attribute(id) + (value ? " true" : " false")); }
    HRESULT SetAttribute(LONG id, USHORT value) override
    {
        return Record(Attribute(id) + " u16 " + std::to_string(value));
    }
    HRESULT SetAttribute(LONG id, ULONG value) override
    {
        return Record(Attribute(id) + " u32 " + std::to_string(value));
    }
    HRESULT Clear() override { return Record("Clear"); }
    HRESULT GetIVisaSessionPointer(IVisaSession** ppVisaSession) override
    {
        *ppVisaSession = nullptr;
        log.push_back("VisaSession");
        return visaSessionResult;
    }

    std::vector<std::string> log;
    HRESULT kindResult = S_OK;
    HRESULT visaSessionResult = S_OK;
    // The call (counted from 0) that fails with E_FAIL; -1 for none.
    int failAt = -1;

private:
    static std::string Attribute(LONG id)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
        return text;
    }
    HRESULT Record(const std::string& call)
    {
        log.push_back(call);
        return static_cast<int>(log.size()) - 1 == failAt ? E_FAIL : S_OK;
    }

    VisaInterfaceType m_kind;
};

class RootIoSetUpTest : public DriverTest {
protected:
    void SetUp() override { ASSERT_EQ(root->Init(u"SIM", u"Simulate=1,DriverSetup=BaudRate=9600"), S_OK); }
    std::vector<std::string> Terminators()
    {
        std::vector<std::string> set;
        for (const std::string& entry : root->session.log)
            if (entry.find("Terminator") != std::string::npos) set.push_back(entry);
        return set;
    }
};

TEST_F(RootIoSetUpTest, EachInterfaceKindGetsItsSettingsInOrder)
{
    struct Case {
        VisaInterfaceType kind;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {VisaInterfaceTcpip,
         {"Timeout 10000", "3FFF0005 u32 50", "3FFF0016 false", "3FFF0036 false", "3FFF0018 u16 10",
          "3FFF0038 false", "3FFF001C u16 1", "3FFF001E false", "3FFF0192 false", "3FFF019A true",
          "3FFF019B false"}},
        {VisaInterfaceGpib, {"Timeout 10000", "3FFF0016 true", "3FFF0018 u16 13", "3FFF0038 true", "Clear"}},
        {VisaInterfaceUsb, {"Timeout 10000"}},
        {VisaInterfaceVxi, {"Timeout 10000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CSetUpRecorder session(c.kind);
        VisaInterfaceType kind = VisaInterfaceOther;
        EXPECT_EQ(SetUpOpenedSession(*root, session, kind), S_OK);
        EXPECT_EQ(session.log, c.log);
        EXPECT_EQ(kind, c.kind);
    }
    EXPECT_TRUE(Terminators().empty());
}

TEST_F(RootIoSetUpTest, TheFirstRefusalEndsTheSetUpWithSettingsBeforeItKept)
{
    CSetUpRecorder gpib(VisaInterfaceGpib);
    gpib.failAt = 2;  // the termination character
    VisaInterfaceType kind = VisaInterfaceOther;
    EXPECT_EQ(SetUpOpenedSession(*root, gpib, kind), E_FAIL);
    EXPECT_EQ(gpib.log, (std::vector<std::string>{"Timeout 10000", "3FFF0016 true", "3FFF0018 u16 13"}));

    CSetUpRecorder lan(VisaInterfaceTcpip);
    lan.failAt = 0;  // the time-out
    EXPECT_EQ(SetUpOpenedSession(*root, lan, kind), E_FAIL);
    EXPECT_EQ(lan.log.size(), 1u);

    CSetUpRecorder unknown(VisaInterfaceTcpip);
    unknown.kindResult = E_ACCESSDENIED;
    kind = VisaInterfaceOther;
    EXPECT_EQ(SetUpOpenedSession(*root, unknown, kind), E_ACCESSDENIED);
    EXPECT_TRUE(unknown.log.empty());
    EXPECT_EQ(kind, VisaInterfaceOther);
}

// A serial session without its VISA session or its serial interface cannot be set up, yet the
// terminators are carriage returns all the same.
TEST_F(RootIoSetUpTest, ASerialSessionWithoutItsSerialInterfaceStillGetsCarriageReturns)
{
    struct Case {
        HRESULT visaSessionResult;
        HRESULT expected;
    };
    for (const Case& c : {Case{S_OK, E_NOINTERFACE}, Case{E_UNEXPECTED, E_UNEXPECTED}}) {
        root->session.log.clear();
        CSetUpRecorder session(VisaInterfaceSerial);
        session.visaSessionResult = c.visaSessionResult;
        VisaInterfaceType kind = VisaInterfaceOther;
        EXPECT_EQ(SetUpOpenedSession(*root, session, kind), c.expected);
        EXPECT_EQ(session.log, (std::vector<std::string>{"Timeout 10000", "VisaSession"}));
        EXPECT_EQ(Terminators(), (std::vector<std::string>{"ReadTerminator \r", "WriteTerminator \r"}));
        EXPECT_EQ(kind, VisaInterfaceSerial);
    }
}

TEST(RootBaudRate, DriverSetupFormsOfTheBaudRate)
{
    struct Case {
        const char* text;
        LONG baudRate;
    };
    const Case cases[] = {
        {"", 115200},          {"   ", 115200},     {"9600", 9600},        {" 19200 ", 19200},
        {"+4800", 4800},       {"-300", -300},      {"9600baud", 9600},    {"abc", 0},
        {"\t57600\r\n", 57600}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(BaudRateFromDriverSetup(c.text), c.baudRate) << '"' << c.text << '"';
}

TEST_F(RootIoSetUpTest, IdentificationOnASerialLineSetsCarriageReturnsForPkrAndTvnOnly)
{
    struct Case {
        const char16_t* options;
        VisaInterfaceType kind;
        bool carriageReturns;
    };
    const Case cases[] = {
        {u"Simulate=1,DriverSetup=Model=PKR20-50", VisaInterfaceSerial, true},
        {u"Simulate=1,DriverSetup=Model=TVN5-75", VisaInterfaceSerial, true},
        {u"Simulate=1,DriverSetup=Model=tvn5-75", VisaInterfaceSerial, false},
        {u"Simulate=1,DriverSetup=Model=BKF30-5", VisaInterfaceSerial, false},
        {u"Simulate=1,DriverSetup=Model=PK", VisaInterfaceSerial, false},
        {u"Simulate=1,DriverSetup=Model=PKR20-50", VisaInterfaceTcpip, false},
        {u"Simulate=1,DriverSetup=Model=TVN5-75", VisaInterfaceGpib, false},
    };
    ASSERT_EQ(root->CloseSession(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options, c.options + std::char_traits<char16_t>::length(c.options)));
        ASSERT_EQ(root->Init(u"SIM", c.options), S_OK);
        root->session.log.clear();
        ApplySerialTerminatorRule(*root, c.kind);
        EXPECT_EQ(Terminators().size(), c.carriageReturns ? 2u : 0u);
        ASSERT_EQ(root->CloseSession(), S_OK);
    }
    ASSERT_EQ(root->Init(u"SIM", u"Simulate=1"), S_OK);
}

TEST(RootModelPattern, AcceptsCompositeRwNamesAndEveryNameThatBeginsWithBkv)
{
    struct Case {
        const char* model;
        bool accepted;
    };
    const Case cases[] = {
        {"RWP100X150-ABCD", true},
        {" rwz20/5-12345 ", true},
        {"BKV", true},
        {"bkv800-1.2", true},
        {"RWQ1/A_1-abcd_efgh", true},
        {"RWP100X150-ABC", false},   // fewer than four characters after the hyphen
        {"XBKV", false},
        {" BKV", false},             // no white space before BKV
        {"RWA100X150-ABCD", false},  // A is no RW variant
        {"RWP12345X1-ABCD", false},  // five digits
        {"RWP1X12345-ABCD", false},  // five word characters before the hyphen
        {"RWP100-150", false},
        {"", false},
        {"TVN40-15", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesModelPattern(c.model), c.accepted) << '"' << c.model << '"';
}

// A hostile identification reply may name an endless model: past the longest name the pattern
// considers, the answer is no, without running the matcher out of stack.
TEST(RootModelPattern, AnEndlessModelNameIsRefusedSafely)
{
    EXPECT_TRUE(MatchesModelPattern("BKV" + std::string(kMaxPatternModelLength - 3, 'x')));
    EXPECT_TRUE(MatchesModelPattern("RWP1X1-" + std::string(kMaxPatternModelLength - 7, 'A')));
    EXPECT_FALSE(MatchesModelPattern("BKV" + std::string(kMaxPatternModelLength - 2, 'x')));
    EXPECT_FALSE(MatchesModelPattern("BKV" + std::string(1 << 20, 'x')));
}

}  // namespace
