// Example client. Until the driver's COM objects exist it only shows that the product links.
#include <cstdio>

#include "platform/com/bstr.h"

int main()
{
    BSTR greeting = BstrFromNarrow("TavrolenDC example: driver not built yet");
    std::printf("%s\n", NarrowFromBstr(greeting).c_str());
    SysFreeString(greeting);
    return 0;
}
