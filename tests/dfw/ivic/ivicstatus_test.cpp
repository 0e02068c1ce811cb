/*
 * Checks how a driver's HRESULT becomes a C status, which text belongs to that status, and what is
 * recorded on the session. The last test places a COM error object on the thread, converts, and
 * reads the session's record back. Its steps share one session and one error slot, so their order
 * matters: a conversion other than success takes the error object, and the next step starts
 * without one.
 */
#include "dfw/ivic/dfwivicstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "dfw/ivic/dfwivicerror.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/ivi/ivisession.h"

namespace {

// Leaves an error object on the calling thread, as a failing COM method does. The slot keeps its
// own reference, so the local pointers may release theirs on return.
void SetThreadError(const char* description)
{
    CComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    std::u16string text = OleFromNarrow(description);
    create->SetDescription(text.data());
    // The thread's slot takes the reading interface, so the object just written is asked for it.
    CComPtr<IErrorInfo> info;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
}

std::string Recorded(ViSession vi, ViStatus* code)
{
    char text[512] = "";
    EXPECT_EQ(IviSession_GetError(vi, sizeof text, code, text), VI_SUCCESS);
    return text;
}

}  // namespace

TEST(IviCStatus, HResultsConvertByTheirRowsOrAsATimeOutAndEverythingElseIsTheGenericFailure)
{
    // The pairs are unsigned because codes with the top bit set do not fit a signed 32-bit value
    // in braces. The misses sit beside the hits: 0x80044216 and 0x80044218 convert but 0x80044217
    // does not, so a range or a bit rule in place of the table would fail here.
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0x00000000, 0x00000000}, {0x80047000, 0xBFFA0000}, {0x80047010, 0xBFFA0010}, {0x8004701D, 0xBFFA001D},
        {0x80047058, 0xBFFA0058}, {0x80047067, 0xBFFA0067}, {0x80041001, 0xBFFA1001}, {0x80044214, 0xBFFA4214},
        {0x80044215, 0xBFFA4215}, {0x80044216, 0xBFFA4216}, {0x80044218, 0xBFFA4218}, {0x00047065, 0x3FFA0065},
        {0x00047069, 0x3FFA0069},
        // the I/O library's time-out is the driver's I/O time-out; its other failures are not
        {0x80040015, 0xBFFA4215}, {0x8004003E, 0x80000000}, {0x800400A6, 0x80000000}, {0x00040015, 0x80000000},
        // not in the table
        {0x80047005, 0x80000000}, {0x80047045, 0x80000000}, {0x80047068, 0x80000000}, {0x80044211, 0x80000000},
        {0x80044217, 0x80000000}, {0x00000001, 0x80000000}, {0x80004005, 0x80000000}, {0x8000FFFF, 0x80000000},
        {0x00047064, 0x80000000}, {0x0004706A, 0x80000000},
    };
    for (auto [hr, status] : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << hr);
        EXPECT_EQ(ViStatusFromHResult(static_cast<HRESULT>(hr)), static_cast<ViStatus>(status));
    }
    // Every status an HRESULT converts to has a message, apart from success's own row.
    for (auto* row = HResultStatusRowsBegin(); row != HResultStatusRowsEnd(); ++row)
        EXPECT_FALSE(GetStatusMessage(row->status).empty()) << std::hex << row->hr;
}

TEST(IviCStatus, MessagesAsStoredWithTheirInsertsUnfilled)
{
    EXPECT_EQ(GetStatusMessage(static_cast<ViStatus>(0xBFFA0010)), "Invalid value (%1) for method %2, parameter %3.");
    EXPECT_EQ(GetStatusMessage(static_cast<ViStatus>(0xBFFA1190)), "Invalid session handle.");
    EXPECT_EQ(GetStatusMessage(0), "Success.");
    EXPECT_EQ(GetStatusMessage(static_cast<ViStatus>(0x3FFA0066)), "Reset is not supported by this instrument.");
    // The generic failure has no stored text, and neither has a status outside the table; both
    // give an empty string.
    EXPECT_EQ(GetStatusMessage(static_cast<ViStatus>(0x80000000)), "");
    EXPECT_EQ(GetStatusMessage(static_cast<ViStatus>(0xBFFA0005)), "");
    size_t longest = 0;
    for (auto* row = StatusMessageRowsBegin(); row != StatusMessageRowsEnd(); ++row)
        longest = std::max(longest, row->message.size());
    EXPECT_EQ(longest, 121u);
}

TEST(IviCStatus, AConversionRecordsTheDescriptionOrTheStatusOwnText)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    ViStatus code = 0;

    SetThreadError("TavrolenDC: described");
    EXPECT_EQ(ConvertHResultToViStatus(vi, static_cast<HRESULT>(0x80047010)), static_cast<ViStatus>(0xBFFA0010));
    EXPECT_EQ(Recorded(vi, &code), "TavrolenDC: described");
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA0010));
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // the description was taken off the thread

    SetThreadError("a warning's text");
    // A warning is recorded too, and its description wins over the stored "Reset is not supported
    // by this instrument."
    EXPECT_EQ(ConvertHResultToViStatus(vi, 0x00047066), 0x3FFA0066);
    EXPECT_EQ(Recorded(vi, &code), "a warning's text");
    EXPECT_EQ(code, 0x3FFA0066);

    // No error object: the status with its own message, never the record of an older failure.
    EXPECT_EQ(ConvertHResultToViStatus(vi, static_cast<HRESULT>(0x8004701D)), static_cast<ViStatus>(0xBFFA001D));
    EXPECT_EQ(Recorded(vi, &code), "A connection to the instrument has not been established.");
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA001D));
    EXPECT_EQ(ConvertHResultToViStatus(vi, S_FALSE), static_cast<ViStatus>(0x80000000));
    // S_FALSE has no row, so it becomes the generic failure; as that has no text of its own, the
    // record names the HRESULT in eight hex digits.
    EXPECT_EQ(Recorded(vi, &code), "The driver returned 0x00000001.");
    EXPECT_EQ(code, static_cast<ViStatus>(0x80000000));

    // Success records nothing and leaves the thread's error object alone.
    SetThreadError("kept");
    EXPECT_EQ(ConvertHResultToViStatus(vi, S_OK), VI_SUCCESS);
    EXPECT_EQ(code, static_cast<ViStatus>(0x80000000));
    // Reading the object back also empties the slot and hands over a reference to release, so the
    // last conversion below runs without a description.
    ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
    left->Release();

    // A session that refuses the record does not change the status.
    ASSERT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
    EXPECT_EQ(ConvertHResultToViStatus(vi, static_cast<HRESULT>(0x80047010)), static_cast<ViStatus>(0xBFFA0010));
}
