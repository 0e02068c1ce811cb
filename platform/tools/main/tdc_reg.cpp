// Reads and writes registry values: see platform/tools/regcommand.h.
#include <iostream>

#include "platform/tools/regcommand.h"

int main(int argc, char** argv)
{
    return RunRegCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
