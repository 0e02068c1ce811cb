#pragma once
// Who listens on a loopback TCP port: the process id and command name, found through /proc (only
// processes whose descriptors this user may read are seen).
#include <cstdint>
#include <optional>
#include <string>

namespace tdcsim {

struct PortHolder {
    int pid = 0;
    std::string command;
};

std::optional<PortHolder> FindPortHolder(uint16_t port);

}  // namespace tdcsim
