// The IVI inherent functions: each calls one member of the root's inherent interfaces.
#include "TavrolenDC.h"
#include "platform/ivi/ividriver.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

namespace {

// The fixed size of the classic functions' text buffers.
constexpr ViInt32 kClassicBufferSize = 256;

}  // namespace

// clang-format off
extern "C" {

// Exports the inherent functions, which act on the session's root object and take no channel
// selector. The macro lines go through the shared frame and write outputs after any HRESULT that
// is not negative. Self test and revision query are written out by hand, because their text
// buffers come without the size argument that the frame pairs with a text output. They follow the
// same output rule.
TDC_IVIC_INHERENT(TavrolenDC_reset, &IIviDriverUtility::Reset, (), ())
TDC_IVIC_INHERENT(TavrolenDC_ResetWithDefaults, &IIviDriverUtility::ResetWithDefaults, (), ())
TDC_IVIC_INHERENT(TavrolenDC_Disable, &IIviDriverUtility::Disable, (), ())
TDC_IVIC_INHERENT(TavrolenDC_InvalidateAllAttributes, &IIviDriverOperation::InvalidateAllAttributes, (), ())
TDC_IVIC_INHERENT(TavrolenDC_ClearInterchangeWarnings, &IIviDriverOperation::ClearInterchangeWarnings, (), ())
TDC_IVIC_INHERENT(TavrolenDC_ResetInterchangeCheck, &IIviDriverOperation::ResetInterchangeCheck, (), ())
TDC_IVIC_INHERENT(TavrolenDC_GetNextCoercionRecord, &IIviDriverOperation::GetNextCoercionRecord,
                  (ViInt32 BufferSize, ViChar CoercionRecord[]), (BufferSize, CoercionRecord))
TDC_IVIC_INHERENT(TavrolenDC_GetNextInterchangeWarning, &IIviDriverOperation::GetNextInterchangeWarning,
                  (ViInt32 BufferSize, ViChar InterchangeWarning[]), (BufferSize, InterchangeWarning))
// clang-format on

// The result starts from the caller's value and comes back in its low 16 bits.
ViStatus TavrolenDC_self_test(ViSession vi, ViInt16* TestResult, ViChar TestMessage[])
{
    return IviCCall(vi, [&]() -> ViStatus {
        // Refused before the root is fetched, so no self test runs when its result has nowhere to
        // go.
        if (!TestResult) return ivicframe::RefuseNull(vi, "(TestResult)", 0);
        CComPtr<IIviDriverUtility> utility;
        ViStatus status = GetDriverInterface(vi, &utility);
        if (status != VI_SUCCESS) return status;
        const LONG start = *TestResult;
        CInOutParam<LONG> result(&start);
        COutParam<BSTR> message;
        const HRESULT hr = utility->SelfTest(&result, &message);
        status = ConvertHResultToViStatus(vi, hr);
        // The HRESULT decides, not the converted status: a failure leaves both caller outputs
        // untouched, while a warning still delivers them.
        if (FAILED(hr)) return status;
        *TestResult = static_cast<ViInt16>(result.m_val);
        // The copy is told 256 whatever the caller allocated, so TestMessage must have that much
        // room.
        const ViStatus copied = message.CopyBstrToViBuffer(kClassicBufferSize, TestMessage);
        // A status other than 0 from the self test outranks the copy's result, which is reported
        // only after a plain success.
        return status != VI_SUCCESS ? status : copied;
    });
}

// The firmware revision is asked only after the driver revision did not fail; its status then
// stands.
ViStatus TavrolenDC_revision_query(ViSession vi, ViChar DriverRev[], ViChar InstrRev[])
{
    return IviCCall(vi, [&]() -> ViStatus {
        CComPtr<IIviDriverIdentity> identity;
        ViStatus status = GetDriverInterface(vi, &identity);
        if (status != VI_SUCCESS) return status;
        // The failure flag travels apart from the returned status, which may also be a warning or
        // the text copy's result; neither of those stops the second read.
        const auto read = [&](HRESULT (IIviDriverIdentity::*member)(BSTR*), ViChar* buffer, bool* failed) {
            COutParam<BSTR> text;
            const HRESULT hr = (identity->*member)(&text);
            ViStatus result = ConvertHResultToViStatus(vi, hr);
            *failed = FAILED(hr);
            if (*failed) return result;
            const ViStatus copied = text.CopyBstrToViBuffer(kClassicBufferSize, buffer);
            return result != VI_SUCCESS ? result : copied;
        };
        bool failed = false;
        status = read(&IIviDriverIdentity::get_Revision, DriverRev, &failed);
        // After a failed first read InstrRev is left unwritten. Otherwise the second read's status
        // replaces this one, so a warning followed by 0 returns 0.
        if (failed) return status;
        return read(&IIviDriverIdentity::get_InstrumentFirmwareRevision, InstrRev, &failed);
    });
}

}  // extern "C"
