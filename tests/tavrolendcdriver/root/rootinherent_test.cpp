// The IVI inherent interfaces of the root through its COM entries: which members answer before
// Initialize, the simulated identity, the refused flag changes, and what the utility members send
// to the simulated power supply.
#include <functional>

#include "tests/tavrolendcdriver/root/rootinstrument.h"

namespace {

using namespace roottesting;

// One member to call on a root that has not been initialized. The stored function fetches the
// interface, makes the call and frees whatever came back, so the test sees only the HRESULT.
struct InherentCase {
    const char* member;
    std::function<HRESULT(ITavrolenDC*)> call;
    bool answersBeforeInitialize;
};

// Wraps a member with one output. V is deduced from the member and decides how the result is
// freed: a BSTR with SysFreeString, an interface pointer with Release, numbers and flags not at
// all.
template <class I, class V>
std::function<HRESULT(ITavrolenDC*)> Get(HRESULT (I::*member)(V*))
{
    // Only the member pointer is captured. The root is passed at the call, since the table is
    // built before any test fixture exists.
    return [member](ITavrolenDC* root) {
        V value{};
        // The pointer from QueryAs is a temporary that lives to the end of this statement, so the
        // interface is held for the whole call.
        HRESULT hr = (QueryAs<I>(root).p->*member)(&value);
        // BSTR is itself a pointer type, so it has to be tested before the general pointer case,
        // whose Release would not compile for it.
        if constexpr (std::is_same_v<V, BSTR>) {
            SysFreeString(value);
        } else if constexpr (std::is_pointer_v<V>) {
            if (value != nullptr) value->Release();
        }
        return hr;
    };
}
template <class I>
std::function<HRESULT(ITavrolenDC*)> Call(HRESULT (I::*member)())
{
    return [member](ITavrolenDC* root) { return (QueryAs<I>(root).p->*member)(); };
}

// V is deduced from the member and from the value alike, so the two types must agree exactly; the
// LONG{1} in the table makes sure of that.
template <class I, class V>
std::function<HRESULT(ITavrolenDC*)> Put(HRESULT (I::*member)(V), V value)
{
    return [member, value](ITavrolenDC* root) { return (QueryAs<I>(root).p->*member)(value); };
}
template <class I>
std::function<HRESULT(ITavrolenDC*)> Pair(HRESULT (I::*member)(LONG*, BSTR*))
{
    return [member](ITavrolenDC* root) {
        LONG number = 0;
        CComBSTR text;
        return (QueryAs<I>(root).p->*member)(&number, &text);
    };
}

using Op = IIviDriverOperation;
using Id = IIviDriverIdentity;
using Ut = IIviDriverUtility;

// Every inherent member but Initialize, each called once in this order (Close last).
const InherentCase kInherent[] = {
    {"get_Initialized", Get(&IIviDriver::get_Initialized), true},
    {"get_DriverOperation", Get(&IIviDriver::get_DriverOperation), true},
    {"get_Identity", Get(&IIviDriver::get_Identity), true},
    {"get_Utility", Get(&IIviDriver::get_Utility), true},
    {"get_Description", Get(&IIviComponentIdentity::get_Description), true},
    {"get_Revision", Get(&IIviComponentIdentity::get_Revision), true},
    {"get_Vendor", Get(&IIviComponentIdentity::get_Vendor), true},
    {"get_Identifier", Get(&Id::get_Identifier), true},
    {"get_SupportedInstrumentModels", Get(&Id::get_SupportedInstrumentModels), true},
    {"get_SpecificationMajorVersion", Get(&Id::get_SpecificationMajorVersion), true},
    {"get_SpecificationMinorVersion", Get(&Id::get_SpecificationMinorVersion), true},
    {"get_InstrumentManufacturer", Get(&Id::get_InstrumentManufacturer), false},
    {"get_InstrumentModel", Get(&Id::get_InstrumentModel), false},
    {"get_InstrumentFirmwareRevision", Get(&Id::get_InstrumentFirmwareRevision), false},
    {"get_GroupCapabilities", Get(&Id::get_GroupCapabilities), false},
    {"get_LogicalName", Get(&Op::get_LogicalName), false},
    {"get_IoResourceDescriptor", Get(&Op::get_IoResourceDescriptor), false},
    {"get_Cache", Get(&Op::get_Cache), false},
    {"get_InterchangeCheck", Get(&Op::get_InterchangeCheck), false},
    {"get_QueryInstrumentStatus", Get(&Op::get_QueryInstrumentStatus), false},
    {"get_RangeCheck", Get(&Op::get_RangeCheck), false},
    {"get_RecordCoercions", Get(&Op::get_RecordCoercions), false},
    {"get_Simulate", Get(&Op::get_Simulate), false},
    {"get_DriverSetup", Get(&Op::get_DriverSetup), false},
    {"put_Cache", Put(&Op::put_Cache, VARIANT_TRUE), false},
    {"put_InterchangeCheck", Put(&Op::put_InterchangeCheck, VARIANT_FALSE), false},
    {"put_QueryInstrumentStatus", Put(&Op::put_QueryInstrumentStatus, VARIANT_FALSE), false},
    {"put_RangeCheck", Put(&Op::put_RangeCheck, VARIANT_TRUE), false},
    {"put_RecordCoercions", Put(&Op::put_RecordCoercions, VARIANT_FALSE), false},
    {"put_Simulate", Put(&Op::put_Simulate, VARIANT_TRUE), false},
    {"InvalidateAllAttributes", Call(&Op::InvalidateAllAttributes), false},
    {"ClearInterchangeWarnings", Call(&Op::ClearInterchangeWarnings), false},
    {"GetNextInterchangeWarning", Get(&Op::GetNextInterchangeWarning), false},
    {"ResetInterchangeCheck", Call(&Op::ResetInterchangeCheck), false},
    {"GetNextCoercionRecord", Get(&Op::GetNextCoercionRecord), false},
    {"Reset", Call(&Ut::Reset), false},
    {"ResetWithDefaults", Call(&Ut::ResetWithDefaults), false},
    {"Disable", Call(&Ut::Disable), false},
    {"SelfTest", Pair(&Ut::SelfTest), false},
    {"ErrorQuery", Pair(&Ut::ErrorQuery), false},
    {"LockObject", Call(&Ut::LockObject), false},
    {"UnlockObject", Call(&Ut::UnlockObject), false},
    {"AttachToExistingCSession", Put(&IIviClassWrapper::AttachToExistingCSession, LONG{1}), false},
    {"get_NativeCHandle", Get(&IIviClassWrapper::get_NativeCHandle), false},
    {"Close", Call(&IIviDriver::Close), false},
};

TEST_F(RootTest, OnlyTheListedMembersAnswerBeforeInitialize)
{
    // The table has no Initialize, so the root is still without a connection when the last row is
    // called.
    for (const InherentCase& c : kInherent) {
        SCOPED_TRACE(c.member);
        const HRESULT hr = c.call(root);
        if (c.answersBeforeInitialize) {
            EXPECT_EQ(hr, S_OK);
        } else {
            // The missing connection is reported ahead of any other refusal: LockObject gives
            // message 12 here but message 9 once initialized, and get_NativeCHandle gives 12 here
            // and 10 then.
            EXPECT_EQ(hr, MessageResult(12));
            EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
        }
    }
}

// A failed call is recorded here but does not stop the test; the caller still compares whatever
// text came back.
std::string TextOf(ITavrolenDC* root, HRESULT (IIviDriverIdentity::*member)(BSTR*))
{
    CComBSTR text;
    EXPECT_EQ((QueryAs<IIviDriverIdentity>(root).p->*member)(&text), S_OK);
    return Text(text);
}

TEST_F(SimulatedRoot, TheSimulatedIdentity)
{
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_InstrumentManufacturer), "Tavrolen");
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_InstrumentModel), "TVN40-15");
    // The simulated firmware revision is the driver's own revision, expected below, with Sim in
    // front, so the two expectations change together.
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_InstrumentFirmwareRevision), "Sim2.1.9.0");
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_Description), "Tavrolen DC IVI-COM Driver");
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_Revision), "2.1.9.0");
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_Identifier), "TavrolenDC");
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_GroupCapabilities),
              "IviDCPwrBase,IviDCPwrTrigger,IviDCPwrSoftwareTrigger,IviDCPwrMeasurement");
    LONG version = -1;
    EXPECT_EQ(QueryAs<IIviDriverIdentity>(root)->get_SpecificationMajorVersion(&version), S_OK);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(QueryAs<IIviDriverIdentity>(root)->get_SpecificationMinorVersion(&version), S_OK);
    EXPECT_EQ(version, 0);
    ASSERT_EQ(root->Close(), S_OK);
    // Everything after the first equals sign of DriverSetup=Model=BKV800-1.2 belongs to the setup
    // string, in which Model picks the model that the simulation reports.
    ASSERT_EQ(Initialize(root, "x", "Simulate=true,DriverSetup=Model=BKV800-1.2"), S_OK);
    EXPECT_EQ(TextOf(root, &IIviDriverIdentity::get_InstrumentModel), "BKV800-1.2");
}

TEST_F(SimulatedRoot, FlagChangesTheDriverRefuses)
{
    CComPtr<IIviDriverOperation> operation = QueryAs<IIviDriverOperation>(root);
    EXPECT_EQ(operation->put_InterchangeCheck(VARIANT_TRUE), MessageResult(11));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Does not support this class-compliant feature: Enumeration value 'VARIANT_TRUE' passed as "
              "the value for parameter 'val' in method 'put_InterchangeCheck'.");
    // Preset to the opposite of the expected value, so a getter that writes nothing fails the
    // check.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(operation->get_InterchangeCheck(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Writing the value that already holds is accepted; only the change to VARIANT_TRUE is
    // refused.
    EXPECT_EQ(operation->put_InterchangeCheck(VARIANT_FALSE), S_OK);

    EXPECT_EQ(operation->put_Simulate(VARIANT_FALSE), MessageResult(31));
    EXPECT_EQ(operation->get_Simulate(&flag), S_OK);
    // The flag was VARIANT_FALSE from the earlier read, so this shows both that get_Simulate wrote
    // it and that the refused put left simulation on.
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);

    EXPECT_EQ(operation->ClearInterchangeWarnings(), MessageResult(9));
    EXPECT_EQ(TakeErrorDescription().find("ClearInterchangeWarnings") != std::string::npos, true);
    EXPECT_EQ(QueryAs<IIviDriverUtility>(root)->LockObject(), MessageResult(9));
    LONG handle = -1;
    EXPECT_EQ(QueryAs<IIviClassWrapper>(root)->get_NativeCHandle(&handle), MessageResult(10));
    // The failing getter still sets its output: the handle goes from -1 to 0.
    EXPECT_EQ(handle, 0);
}

TEST_F(SimulatedRoot, SimulatedUtilityMembersAnswerAndSendNothing)
{
    CComPtr<IIviDriverUtility> utility = QueryAs<IIviDriverUtility>(root);
    LONG number = -1;
    CComBSTR text;
    EXPECT_EQ(utility->SelfTest(&number, &text), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Text(text), "Selftest passed");
    EXPECT_EQ(utility->ErrorQuery(&number, &text), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Text(text), "No error.");
    // The braced list makes all four calls, left to right, before the loop looks at the first
    // result.
    for (HRESULT hr : {utility->Reset(), utility->ResetWithDefaults(), utility->Disable(), root->Clear()})
        EXPECT_EQ(hr, S_OK);
    // Disable does not pause in simulation, while over the socket the same call does.
    EXPECT_EQ(Slept(), 0u);
}

TEST_F(RootOverTcp, UtilityMembersSendExactlyTheirCommands)
{
    CComPtr<IIviDriverUtility> utility = QueryAs<IIviDriverUtility>(root);
    EXPECT_EQ(utility->Reset(), S_OK);
    // The reset and the completion query travel as one message, so the reply to *OPC? tells the
    // driver that the reset is done. Sent() strips only a separate *OPC?, its own, and leaves this
    // one in the list.
    EXPECT_EQ(Sent(), Wire{"*RST;*OPC?"});
    EXPECT_EQ(utility->ResetWithDefaults(), S_OK);
    EXPECT_EQ(Sent(), Wire{"*RST;*OPC?"});
    EXPECT_EQ(Slept(), 0u);

    // Disable: the reset, every output off in channel order with its pause, then the status cleared.
    EXPECT_EQ(utility->Disable(), S_OK);
    // The list comes to 33 messages: the reset, OUTP1:STAT 0 to OUTP31:STAT 0, and *CLS.
    Wire disable{"*RST;*OPC?"};
    for (int channel = 1; channel <= 31; ++channel) disable.push_back("OUTP" + std::to_string(channel) + ":STAT 0");
    disable.push_back("*CLS");
    EXPECT_EQ(Sent(), disable);
    // All of this sleep comes from Disable, as the total was still 0 after the two resets.
    EXPECT_EQ(Slept(), 3200u);

    // A nonzero self-test code is a result, not a failed call: SelfTest returns S_OK with the code
    // 5 and the failure text.
    instrument.Logic().ScriptReply("*TST?", "5");
    LONG number = -1;
    CComBSTR text;
    EXPECT_EQ(utility->SelfTest(&number, &text), S_OK);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(Text(text), "Selftest failed");
    // Likewise an error queued in the instrument comes back through the outputs, with S_OK as the
    // HRESULT.
    instrument.Logic().PushError(-222, "Data out of range");
    EXPECT_EQ(utility->ErrorQuery(&number, &text), S_OK);
    EXPECT_EQ(number, -222);
    EXPECT_EQ(Text(text), "Data out of range");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Sent(), (Wire{"*TST?", ":SYST:ERR?"}));
}

// Switching status polling on clears the instrument's status (and polls it); the error query is
// never polled itself, and other calls are.
TEST_F(RootOverTcp, StatusPollingStartsWithAClearAndSparesTheErrorQuery)
{
    CComPtr<IIviDriverOperation> operation = QueryAs<IIviDriverOperation>(root);
    EXPECT_EQ(operation->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
    // Sent() writes and reads through the calls that do not poll, so its own *OPC? adds no *ESR?
    // to this list.
    EXPECT_EQ(Sent(), (Wire{"*CLS", "*ESR?"}));
    LONG code = 1;
    CComBSTR text;
    EXPECT_EQ(QueryAs<IIviDriverUtility>(root)->ErrorQuery(&code, &text), S_OK);
    EXPECT_EQ(Sent(), Wire{":SYST:ERR?"});
    CComPtr<ITavrolenDCSystem> system;
    ASSERT_EQ(root->get_System(&system), S_OK);
    // An ordinary command shows that polling is still on after the error query went without it.
    EXPECT_EQ(system->SlaveUpgrade(), S_OK);
    EXPECT_EQ(Sent(), (Wire{"SYST:UPGRADE", "*ESR?"}));
    EXPECT_EQ(operation->put_QueryInstrumentStatus(VARIANT_FALSE), S_OK);
}

// A reset the instrument does not complete ends Disable before any output is touched.
TEST_F(RootOverTcp, DisableStopsWhenTheResetFails)
{
    // The instrument receives the reset, but a garbled reply stands where the answer to *OPC?
    // should be, so the driver cannot take the reset as completed.
    instrument.QueueFault({tdcsim::Fault::Kind::Replace, 0, 1, "garbage\n"});
    CComPtr<IIviDriverUtility> utility = QueryAs<IIviDriverUtility>(root);
    EXPECT_TRUE(FAILED(utility->Disable()));
    // The raw socket is brought back in step before the next command (the check's own) by one
    // probe: its write terminator, then "*IDN?".
    EXPECT_EQ(Sent(), (Wire{"*RST;*OPC?", "", "*IDN?"}));
    // No output was switched off, so none of the pauses of a full Disable took place.
    EXPECT_EQ(Slept(), 0u);
}

}  // namespace
