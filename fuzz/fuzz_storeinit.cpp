// Configuration store files are written by hand and by other programs: whatever the file holds,
// Initialize with a logical name must resolve it through the store and load its session (flags,
// hardware asset, DriverSetup, virtual names, configurable initial settings and the driver's
// software module), or fail with a description, and a session it opened must close.
//
// Input: the store file; Initialize asks for the logical name "MyPsu", then the session name
// "PsuSession", both in simulation (the store's hardware assets name real addresses).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzzdriver.h"
#include "platform/ivi/iviconfigstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSandbox sandbox;
    static const std::string store = (sandbox.Dir() / "store.xml").string();
    static const bool configured = setenv(kIviProcessDefaultStoreVariable, store.c_str(), 1) == 0;
    if (!configured) std::abort();
    std::ofstream(store, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    InitializeAndClose("MyPsu", "Simulate=true");
    InitializeAndClose("PsuSession", "Simulate=true, QueryInstrStatus=true");
    sandbox.Clear();
    return 0;
}
