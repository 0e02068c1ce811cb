#pragma once
// What a failed call leaves for its caller: the HRESULT of a message and the error object's text.
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/resources/messagetable.h"

// The HRESULT of a message number.
inline HRESULT MessageResult(LONG number) { return FindTavrolenDCMessage(number)->hr; }

// The description of the thread's error object, taken off the thread; "" when there is none.
inline std::string TakeErrorDescription()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string narrow = NarrowFromBstr(text);
    SysFreeString(text);
    info->Release();
    return narrow;
}
