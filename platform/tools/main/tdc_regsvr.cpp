// Registers and unregisters in-process server libraries: see platform/tools/regsvrcommand.h.
#include <iostream>

#include "platform/tools/regsvrcommand.h"

int main(int argc, char** argv)
{
    return RunRegSvrCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
