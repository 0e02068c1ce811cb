#pragma once
// What a failed call leaves for its caller: the HRESULT of a message and the error object's text.
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tests/platform/com/errortext.h"
#include "tavrolendcdriver/resources/messagetable.h"

// The HRESULT of a message number.
inline HRESULT MessageResult(LONG number) { return FindTavrolenDCMessage(number)->hr; }

