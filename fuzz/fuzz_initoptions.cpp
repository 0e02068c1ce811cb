// Option strings come from callers and configuration stores: whatever the text, Initialize must
// apply it (flags, DriverSetup and its model and trace settings) or fail with the message of its
// first bad entry, and a session it opened must close.
//
// Input: the resource name, a line break, the option string; without a line break all of it is
// the option string, for a GPIB resource. '/' becomes '_', so that trace files stay in the sandbox.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzdriver.h"
#include "platform/com/bstr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSandbox sandbox;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '/') c = '_';
    std::string resource = "GPIB0::1::INSTR";
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) {
        resource = text.substr(0, newline);
        text.erase(0, newline + 1);
    }
    InitializeAndClose(OleFromNarrow(resource), OleFromNarrow(text));
    sandbox.Clear();
    return 0;
}
