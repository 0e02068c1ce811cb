#pragma once
// The driver's message table: messages 1 to 49 (42 to 44 unused), US English, each text ending in
// CR LF, with the HRESULT and help context each number maps to.
#include <span>

#include "platform/com/hresult.h"
#include "platform/win32/formatmessage.h"

constexpr HRESULT E_TAVROLENDC_IO_GENERAL = H_(0x80044214);
constexpr HRESULT E_TAVROLENDC_IO_TIMEOUT = H_(0x80044215);
constexpr HRESULT E_TAVROLENDC_MODEL_NOT_SUPPORTED = H_(0x80044216);
constexpr HRESULT E_TAVROLENDC_WRAPPED_DRIVER_ERROR = H_(0x80044218);

constexpr const char* kTavrolenDCHelpFile = "TavrolenDC.chm";

struct TavrolenDCMessageRow {
    LONG number;
    const char* text;
    HRESULT hr;
    DWORD helpContext;  // 0: no help
};

// The rows in number order.
std::span<const TavrolenDCMessageRow> GetTavrolenDCMessageRows();
// The row of a message number, or null when the table has none.
const TavrolenDCMessageRow* FindTavrolenDCMessage(LONG number);
// The same messages as the module's message table resource.
const MESSAGE_TABLE& GetTavrolenDCMessageTable();
