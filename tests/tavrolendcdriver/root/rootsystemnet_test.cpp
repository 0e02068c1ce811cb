// The network settings interface, all 31 members, against the simulated power supply (exact wire
// strings, the replies split where the members split them, the pause after every write) and in
// simulation; texts that would split or inject a command are refused before anything is sent.
#include <functional>

#include "tests/tavrolendcdriver/root/rootinstrument.h"

namespace {

using namespace roottesting;

using NetCall = std::function<HRESULT(ITavrolenDCSystemNet*, std::string&)>;

// Calls whose output is one text, two texts or a number, written out as text. In-out texts come
// with the caller's string, which the member frees when it replaces it (the leak checker would
// see it otherwise); an output holds nothing of the caller's.
NetCall Text1(HRESULT (ITavrolenDCSystemNet::*member)(BSTR*), bool inOut = false)
{
    // The member pointer and the flag are captured by value, because the table keeps the callable
    // long after this function has returned.
    return [member, inOut](ITavrolenDCSystemNet* net, std::string& out) {
        CComBSTR text;
        // If the member failed to replace the caller's string, this text would end up in the
        // output and fail the comparison.
        if (inOut) text = "the caller's";
        HRESULT hr = (net->*member)(&text);
        out = Text(text);
        return hr;
    };
}
NetCall Text2(HRESULT (ITavrolenDCSystemNet::*member)(BSTR*, BSTR*))
{
    return [member](ITavrolenDCSystemNet* net, std::string& out) {
        CComBSTR setpoint("the caller's");
        CComBSTR actual("the caller's");
        HRESULT hr = (net->*member)(&setpoint, &actual);
        out = Text(setpoint) + "|" + Text(actual);
        return hr;
    };
}
// V is deduced from the member's signature. A VARIANT_BOOL is a short and prints as a number, so
// true appears in the table as "-1".
template <class V>
NetCall Number(HRESULT (ITavrolenDCSystemNet::*member)(V*))
{
    return [member](ITavrolenDCSystemNet* net, std::string& out) {
        // No expected output in the table is 7, so a member that leaves its output alone cannot
        // pass.
        V value = 7;
        HRESULT hr = (net->*member)(&value);
        out = std::to_string(value);
        return hr;
    };
}
// Only the pointer to the text is kept, so the text must outlive the callable, as string literals
// do. The temporary CComBSTR lives until the member has returned and then frees its string.
NetCall PutText(HRESULT (ITavrolenDCSystemNet::*member)(BSTR), const char* text)
{
    return [member, text](ITavrolenDCSystemNet* net, std::string&) { return (net->*member)(CComBSTR(text)); };
}
// The table names V explicitly because a plain literal would not match: for -2, deduction would
// find SHORT from the member and int from the value. The output string stays empty.
template <class V>
NetCall Put(HRESULT (ITavrolenDCSystemNet::*member)(V), V value)
{
    return [member, value](ITavrolenDCSystemNet* net, std::string&) { return (net->*member)(value); };
}

// One row serves three tests: against the instrument, in simulation and before Initialize. An
// empty output marks the row as a write, which turns off the output comparison and makes the
// instrument test expect a pause, so a query that should answer an empty text cannot be described
// here.
struct NetCase {
    const char* member;
    NetCall call;
    // The complete traffic of the call: the instrument test accepts this one command and nothing
    // beside it.
    const char* wire;
    const char* output;     // against the instrument; "" for a write
    const char* simulated;  // in simulation
};

using I = ITavrolenDCSystemNet;
constexpr const char* kNa = "Not available while simulating";
// The rows store the pointer from c_str(), so this string has to be defined above the table, be
// initialized before it and stay unchanged as long as the table is used.
const std::string kNa2 = std::string(kNa) + "|" + kNa;

// In type-library order. The instrument answers each query as scripted in ScriptReplies.
const NetCase kCases[] = {
    {"QueryNetIP", Text2(&I::QueryNetIP), "SYST:NET:IP?", "192.168.0.10|192.168.0.11", kNa2.c_str()},
    {"QueryNetMask", Text2(&I::QueryNetMask), "SYST:NET:MASK?", "255.255.255.0|255.255.0.0", kNa2.c_str()},
    {"QueryNetGate", Text1(&I::QueryNetGate, true), "SYST:NET:GATE?", "192.168.0.1", kNa},
    {"QueryNetDNS", Text1(&I::QueryNetDNS, true), "SYST:NET:DNS?", "192.168.0.53", kNa},
    {"ConfigureNetDNS", PutText(&I::ConfigureNetDNS, "10.0.0.53"), "SYST:NET:DNS 10.0.0.53", "", ""},
    {"ConfigureNetGate", PutText(&I::ConfigureNetGate, "10.0.0.1"), "SYST:NET:GATE 10.0.0.1", "", ""},
    {"ConfigureNetIP", PutText(&I::ConfigureNetIP, "10.0.0.7"), "SYST:NET:IP 10.0.0.7", "", ""},
    {"ConfigureNetMask", PutText(&I::ConfigureNetMask, "255.0.0.0"), "SYST:NET:MASK 255.0.0.0", "", ""},
    {"ConfigureNetLANLED", PutText(&I::ConfigureNetLANLED, "BLINK"), "SYST:NET:LANLED BLINK", "", ""},
    {"QueryNetLANLED", Number(&I::QueryNetLANLED), "SYST:NET:LANLED?", "-1", "-1"},
    {"get_NetPort", Number(&I::get_NetPort), "SYST:NET:PORT?", "5025", "0"},
    {"put_NetPort", Put<SHORT>(&I::put_NetPort, -2), "SYST:NET:PORT -2", "", ""},
    {"get_NetAutoIP", Number(&I::get_NetAutoIP), "SYST:NET:AUTOIP?", "0", "-1"},
    {"put_NetAutoIP", Put<VARIANT_BOOL>(&I::put_NetAutoIP, VARIANT_TRUE), "SYST:NET:AUTOIP 1", "", ""},
    {"get_NetMask", Text1(&I::get_NetMask), "SYST:NET:MASK?", "255.255.255.0 255.255.0.0", kNa},
    {"put_NetMask", PutText(&I::put_NetMask, "255.255.0.0"), "SYST:NET:MASK 255.255.0.0", "", ""},
    {"get_NetIP", Text1(&I::get_NetIP), "SYST:NET:IP?", "192.168.0.10 192.168.0.11", kNa},
    {"put_NetIP", PutText(&I::put_NetIP, "10.0.0.8"), "SYST:NET:IP 10.0.0.8", "", ""},
    {"get_NetGate", Text1(&I::get_NetGate), "SYST:NET:GATE?", "192.168.0.1", kNa},
    {"put_NetGate", PutText(&I::put_NetGate, "10.0.0.2"), "SYST:NET:GATE 10.0.0.2", "", ""},
    {"get_NetDNS", Text1(&I::get_NetDNS), "SYST:NET:DNS?", "192.168.0.53", kNa},
    {"put_NetDNS", PutText(&I::put_NetDNS, "10.0.0.54"), "SYST:NET:DNS 10.0.0.54", "", ""},
    {"get_NetHost", Text1(&I::get_NetHost), "SYST:NET:HOST?", "psu-7", kNa},
    {"put_NetHost", PutText(&I::put_NetHost, "psu-8"), "SYST:NET:HOST psu-8", "", ""},
    {"get_NetDescription", Text1(&I::get_NetDescription), "SYST:NET:DESC?", "bench supply 2", kNa},
    {"put_NetDescription", PutText(&I::put_NetDescription, "rack 4, left"), "SYST:NET:DESC rack 4, left", "", ""},
    {"get_NetDHCPMode", Number(&I::get_NetDHCPMode), "SYST:NET:DHCPMODE?", "-1", "-1"},
    {"put_NetDHCPMode", Put<VARIANT_BOOL>(&I::put_NetDHCPMode, VARIANT_FALSE), "SYST:NET:DHCPMODE 0", "", ""},
    {"get_NetMAC", Text1(&I::get_NetMAC), "SYST:NET:MAC?", "00:11:22:33:44:55", kNa},
    {"get_NetTerminator", Number(&I::get_NetTerminator), "SYST:NET:TERM?", "9", "0"},
    {"put_NetTerminator", Put<LONG>(&I::put_NetTerminator, 0), "SYST:NET:TERM 0", "", ""},
};

// These replies must agree with the output column of kCases. Each is scripted once though several
// are asked for twice: QueryNetIP and get_NetIP share one query, and the second still expects the
// scripted addresses after ConfigureNetIP has sent another.
void ScriptReplies(tdcsim::InstrumentLogic& logic)
{
    // Two addresses separated by a space. QueryNetIP splits them into its two outputs, while
    // get_NetIP returns the reply whole.
    logic.ScriptReply("SYST:NET:IP?", "192.168.0.10 192.168.0.11");
    logic.ScriptReply("SYST:NET:MASK?", "255.255.255.0 255.255.0.0");
    logic.ScriptReply("SYST:NET:GATE?", "192.168.0.1");
    logic.ScriptReply("SYST:NET:DNS?", "192.168.0.53");
    // The member turns 1 into -1, the value of VARIANT_TRUE; the DHCP mode below does the same.
    logic.ScriptReply("SYST:NET:LANLED?", "1");
    logic.ScriptReply("SYST:NET:PORT?", "5025");
    logic.ScriptReply("SYST:NET:AUTOIP?", "0");
    logic.ScriptReply("SYST:NET:HOST?", "psu-7");
    logic.ScriptReply("SYST:NET:DESC?", "bench supply 2");
    logic.ScriptReply("SYST:NET:DHCPMODE?", "1");
    logic.ScriptReply("SYST:NET:MAC?", "00:11:22:33:44:55");
    logic.ScriptReply("SYST:NET:TERM?", "9");
}

// Reaches the interface through the system interface, as a client would. Neither step needs a
// session, so the test of the uninitialized driver can use it too.
CComPtr<ITavrolenDCSystemNet> NetOf(ITavrolenDC* root)
{
    CComPtr<ITavrolenDCSystem> system;
    CComPtr<ITavrolenDCSystemNet> net;
    EXPECT_EQ(root->get_System(&system), S_OK);
    EXPECT_EQ(system->get_Net(&net), S_OK);
    return net;
}

// Compares names by position with the driver's own member rows. A new member therefore needs its
// row at the same place in kCases; added elsewhere, it would shift the names that follow and fail
// them.
TEST(NetMembers, TheTableHoldsEveryMemberOnce)
{
    EXPECT_EQ(std::size(kCases), ITavrolenDCSystemNet_Rows::All().size());
    size_t i = 0;
    for (const MemberRowEntry& entry : ITavrolenDCSystemNet_Rows::All()) EXPECT_STREQ(kCases[i++].member, entry.member);
}

TEST_F(RootOverTcp, EveryNetworkMemberAgainstTheInstrument)
{
    ScriptReplies(instrument.Logic());
    CComPtr<ITavrolenDCSystemNet> net = NetOf(root);
    for (const NetCase& c : kCases) {
        SCOPED_TRACE(c.member);
        // The slept time adds up over the whole test, so each row is judged by the difference from
        // this value.
        const uint64_t slept = Slept();
        std::string output;
        EXPECT_EQ(c.call(net, output), S_OK) << TakeErrorDescription();
        const bool write = *c.output == '\0';
        if (!write) {
            EXPECT_EQ(output, c.output);
        }
        EXPECT_EQ(Sent(), Wire{c.wire});
        // A write pauses 100 and a query not at all, whatever the member.
        EXPECT_EQ(Slept() - slept, write ? 100u : 0u);
    }
    // After the whole table the driver is asked for the instrument's error. Starting at 1 makes
    // sure that the 0 was really written, and a failure prints the message that came with it.
    LONG code = 1;
    CComBSTR message;
    EXPECT_EQ(QueryAs<IIviDriverUtility>(root)->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(code, 0) << Text(message);
}

TEST_F(SimulatedRoot, EveryNetworkMemberInSimulation)
{
    CComPtr<ITavrolenDCSystemNet> net = NetOf(root);
    for (const NetCase& c : kCases) {
        SCOPED_TRACE(c.member);
        std::string output;
        EXPECT_EQ(c.call(net, output), S_OK);
        // A write has nothing to compare in simulation; it only has to succeed, and without the
        // pause, as the check after the loop shows.
        if (*c.output != '\0') {
            EXPECT_EQ(output, c.simulated);
        }
    }
    EXPECT_EQ(Slept(), 0u);
}

TEST_F(RootTest, EveryNetworkMemberNeedsAnInitializedDriver)
{
    CComPtr<ITavrolenDCSystemNet> net = NetOf(root);
    for (const NetCase& c : kCases) {
        SCOPED_TRACE(c.member);
        std::string output;
        // Message 12 is expected of writes and queries alike. The output is not looked at, since a
        // failed call promises nothing about it here.
        EXPECT_EQ(c.call(net, output), MessageResult(12));
    }
}

// A text goes out unchanged unless it would end the command early or add another one.
TEST_F(RootOverTcp, NetworkTextsThatWouldSplitTheCommandAreRefused)
{
    CComPtr<ITavrolenDCSystemNet> net = NetOf(root);
    struct Case {
        // A counted string, because one case has a null in the middle: the 5 covers p, s, u, the
        // null and x. A plain literal would end at the third character.
        std::u16string text;
        // How the text appears in the error message: the null is written as a backslash and a
        // zero, while line feed and carriage return appear as they are.
        const char* shown;
    };
    const Case cases[] = {
        {u"psu;*RST", "psu;*RST"},
        {u"psu\n*RST", "psu\n*RST"},
        {u"psu\r", "psu\r"},
        {std::u16string(u"psu\0x", 5), "psu\\0x"},
    };
    for (const Case& c : cases) {
        // The constructor with a length copies the embedded null as well; the one without would
        // stop at it and pass the harmless "psu".
        CComBSTR text(static_cast<int>(c.text.size()), c.text.data());
        EXPECT_EQ(net->put_NetHost(text), MessageResult(8));
        EXPECT_EQ(TakeErrorDescription(), std::string("TavrolenDC: Invalid value '") + c.shown +
                                              "' for method 'put_NetHost', parameter 'val'.");
        // A second member with another parameter name shows that the check is not special to the
        // host name.
        EXPECT_EQ(net->ConfigureNetLANLED(text), MessageResult(8));
        const std::string description = TakeErrorDescription();
        EXPECT_NE(description.find("for method 'ConfigureNetLANLED', parameter 'Blink'."), std::string::npos)
            << description;
    }
    // Quotes and spaces do not end a command, so they pass through without being escaped.
    EXPECT_EQ(net->put_NetHost(CComBSTR("psu \"7\"")), S_OK);
    // The only command since the start of the test, so the eight refused calls above sent nothing.
    // The single pause of 100 below says the same.
    EXPECT_EQ(Sent(), Wire{"SYST:NET:HOST psu \"7\""});
    EXPECT_EQ(Slept(), 100u);
}

TEST_F(RootOverTcp, NullAddressesAreNamedAndNothingIsSent)
{
    CComPtr<ITavrolenDCSystemNet> net = NetOf(root);
    CComBSTR setpoint;
    // One valid address is not enough: the second is checked before the query is sent.
    EXPECT_EQ(net->QueryNetMask(&setpoint, nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Null pointer passed for method 'QueryNetMask', parameter 'ActualMaskAddress'.");
    // With both addresses null, the message names the first parameter.
    EXPECT_EQ(net->QueryNetIP(nullptr, nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Null pointer passed for method 'QueryNetIP', parameter 'SetpointIPAddress'.");
    EXPECT_EQ(net->get_NetMAC(nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'get_NetMAC', parameter 'val'.");
    EXPECT_EQ(Sent(), Wire{});
}

}  // namespace
