// Option strings come from callers and configuration stores: whatever the text, Initialize must
// apply it (flags, DriverSetup and its model and trace settings) or fail with the message of its
// first bad entry, and a session it opened must close.
//
// Input: the option string, '/' made '_' so that trace files stay in the sandbox. The resource is
// a serial device that cannot open, so that a string that turns simulation off fails at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSandbox sandbox;
    std::string options(reinterpret_cast<const char*>(data), size);
    for (char& c : options)
        if (c == '/') c = '_';
    InitializeAndClose("ASRL/dev/null/none::INSTR", options);
    sandbox.Clear();
    return 0;
}
