/*
 * Turns message numbers into a COM error object plus a failing HRESULT, using the driver's message
 * table. The two special reports only choose a message and its inserts.
 */
#include "tavrolendcdriver/errorreporter.h"

#include "tavrolendcdriver/resources/messagetable.h"
#include "tavrolendcdriver/tavrolendcids.h"

CTavrolenDCErrorReporter::CTavrolenDCErrorReporter(ICallContextProvider* provider)
    : CErrorReporter(CLSID_TavrolenDC, provider, GetTavrolenDCMessageTable())
{
}

HRESULT CTavrolenDCErrorReporter::RaiseMessageError(LONG number, std::string_view description)
{
    const TavrolenDCMessageRow* row = FindTavrolenDCMessage(number);
    // A number without a row still fails, with E_UNEXPECTED and help context 0.
    const HRESULT hr = row != nullptr ? row->hr : E_UNEXPECTED;
    const DWORD helpContext = row != nullptr ? row->helpContext : 0;
    SetErrorObject(CurrentInterface(), description, helpContext, kTavrolenDCHelpFile);
    // A row holding S_OK would make the raised error look like success, so DISP_E_EXCEPTION
    // replaces it.
    return hr == S_OK ? DISP_E_EXCEPTION : hr;
}

HRESULT CTavrolenDCErrorReporter::ReportWrappedDriverError(std::string_view status, std::string_view text)
{
    return ReportMessageWithText(MSG_WRAPPED_DRIVER_ERROR, text, status);
}

HRESULT CTavrolenDCErrorReporter::ReportTriggerNotSoftware(std::string_view text)
{
    return ReportMessageWithText(MSG_TRIGGER_NOT_SOFTWARE, text);
}
