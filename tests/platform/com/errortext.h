#pragma once
// The text a failed call leaves on the thread, for tests at every layer.
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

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
