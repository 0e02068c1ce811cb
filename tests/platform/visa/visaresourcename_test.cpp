/*
 * Tests the parser of VISA resource names without opening any session. Accepted names are compared
 * with their canonical form, which is then parsed again and must come out unchanged. Refused names
 * must give no result and a non-empty error.
 */
#include <gtest/gtest.h>

#include "platform/visa/visaresourcename.h"

namespace {

// A name as a user may write it, and the full form that Canonical must give for it.
struct Accepted {
    const char* text;
    const char* canonical;
};

TEST(VisaResourceName, AcceptedNamesAndTheirCanonicalForm)
{
    // Parts left out are filled in: board 0, device inst0 and the INSTR class, so "tcpip" becomes
    // "TCPIP0" and "asrl3" becomes "ASRL3::INSTR". USB identifiers may be decimal but come out as
    // four hex digits: 2391 is 0x0957 and 4660 is 0x1234.
    const Accepted cases[] = {
        {"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET"},
        {"tcpip::example.local::5025::socket", "TCPIP0::example.local::5025::SOCKET"},
        {"TCPIP1::10.0.0.2", "TCPIP1::10.0.0.2::inst0::INSTR"},
        {"TCPIP0::10.0.0.2::inst1::INSTR", "TCPIP0::10.0.0.2::inst1::INSTR"},
        {"TCPIP::[fe80::1]::INSTR", "TCPIP0::[fe80::1]::inst0::INSTR"},
        {"TCPIP::[fe80::1]::5025::SOCKET", "TCPIP0::[fe80::1]::5025::SOCKET"},
        {"TCPIP::[::1]::INSTR", "TCPIP0::[::1]::inst0::INSTR"},
        {"TCPIP::[fe80::1%eth0]::inst1", "TCPIP0::[fe80::1%eth0]::inst1::INSTR"},
        {"TCPIP::[::ffff:10.0.0.2]::5025::SOCKET", "TCPIP0::[::ffff:10.0.0.2]::5025::SOCKET"},
        {"ASRL1::INSTR", "ASRL1::INSTR"},
        {"asrl3", "ASRL3::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", "ASRL/dev/ttyUSB0::INSTR"},
        {"GPIB0::5::INSTR", "GPIB0::5::INSTR"},
        {"gpib1::7::3", "GPIB1::7::3::INSTR"},
        {"USB0::0x0957::0x1234::MY123::INSTR", "USB0::0x0957::0x1234::MY123::INSTR"},
        {"USB::2391::4660::MY123::0::RAW", "USB0::0x0957::0x1234::MY123::0::RAW"},
    };
    for (const auto& c : cases) {
        auto r = visa::ParseResourceName(c.text);
        ASSERT_TRUE(r.name) << c.text << ": " << r.error;
        EXPECT_EQ(r.name->Canonical(), c.canonical) << c.text;
        // The canonical name is itself a name, of the same resource.
        auto again = visa::ParseResourceName(c.canonical);
        ASSERT_TRUE(again.name) << c.canonical << ": " << again.error;
        EXPECT_EQ(again.name->Canonical(), c.canonical);
    }
}

TEST(VisaResourceName, FieldsOfASocketName)
{
    // 65535 is the highest port accepted; 65536 is among the refused names below.
    auto r = visa::ParseResourceName("TCPIP3::host-1::65535::SOCKET").name;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->interfaceType, visa::InterfaceType::Tcpip);
    EXPECT_EQ(r->board, 3);
    EXPECT_EQ(r->host, "host-1");
    EXPECT_EQ(r->port, 65535);
    EXPECT_EQ(r->SessionType(), "SOCKET");
}

TEST(VisaResourceName, RefusedNamesSayWhy)
{
    // Many rows sit just past a limit or break one part of a name that is otherwise good: GPIB
    // address 31, a USB identifier of 0x10000 that needs more than 16 bits, a board number too
    // large for an int. The last row gives its length of 20 because it contains a zero byte, where
    // a plain literal would be cut off. The "::" before that byte is a valid IPv6 address by
    // itself, so the refusal shows that the parser looks at everything between the brackets.
    const std::string_view cases[] = {"",
                                      "FOO0::1::INSTR",
                                      "TCPIP0",
                                      "TCPIP0::::5025::SOCKET",
                                      "TCPIP0::host::0::SOCKET",
                                      "TCPIP0::host::65536::SOCKET",
                                      "TCPIP0::host::50x::SOCKET",
                                      "TCPIP0::ho st::INSTR",
                                      "TCPIP0::host::a::b::INSTR",
                                      "TCPIPX::host",
                                      "GPIB0::31::INSTR",
                                      "GPIB0::INSTR",
                                      "GPIB0::1::2::3::INSTR",
                                      "ASRL1::2::INSTR",
                                      "ASRLx::INSTR",
                                      "USB0::0x10000::1::S::INSTR",
                                      "USB0::1::2::INSTR",
                                      "TCPIP99999999999999::host",
                                      // Brackets hold IPv6 addresses only.
                                      "TCPIP::[[]",
                                      "TCPIP::[a b]::INSTR",
                                      "TCPIP::[10.0.0.2]::INSTR",
                                      "TCPIP::[fe80::1%]::INSTR",
                                      "TCPIP::[fe80::1%a b]::INSTR",
                                      "TCPIP::[fe80::1]]]::INSTR",
                                      "TCPIP::[]::INSTR",
                                      std::string_view("TCPIP::[::\0*]::INSTR", 20)};
    for (std::string_view text : cases) {
        auto r = visa::ParseResourceName(text);
        EXPECT_FALSE(r.name) << text;
        EXPECT_FALSE(r.error.empty()) << text;
    }
}

}  // namespace
