/*
 * Finds the process behind a listening TCP port in two steps: the kernel's socket table gives the
 * inode of the listening socket, then the descriptors of the processes under /proc are searched
 * for a link to that inode. The first process found with such a descriptor is the answer.
 */
#include "tests/instrument/tool/portholder.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tdcsim {
namespace {

// The socket inode listening on the port, from the kernel's table of IPv4 TCP sockets.
std::optional<unsigned long> ListeningInode(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
        // The address is in hexadecimal, as in "0100007F:1F90", whose port 1F90 is 8080. Only the
        // port is compared, not the address.
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return inode;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PortHolder> FindPortHolder(uint16_t port)
{
    const auto inode = ListeningInode(port);
    if (!inode) return std::nullopt;
    const std::string target = "socket:[" + std::to_string(*inode) + "]";
    DIR* processes = ::opendir("/proc");
    if (!processes) return std::nullopt;
    std::optional<PortHolder> holder;
    while (dirent* entry = ::readdir(processes)) {
        const std::string pid = entry->d_name;
        // Only the all-digit entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // The process may have ended, or its descriptors may be closed to this user; the search
        // goes on.
        if (!fds) continue;
        while (dirent* fd = ::readdir(fds)) {
            char link[64] = {};
            const std::string path = fdDir + "/" + fd->d_name;
            const ssize_t size = ::readlink(path.c_str(), link, sizeof link - 1);
            // readlink writes no terminating null, so the returned size bounds the text; "." and
            // ".." are no links and give -1.
            if (size > 0 && std::string(link, static_cast<size_t>(size)) == target) {
                holder = PortHolder{std::stoi(pid), {}};
                std::ifstream comm("/proc/" + pid + "/comm");
                std::getline(comm, holder->command);
                break;
            }
        }
        ::closedir(fds);
        if (holder) break;
    }
    ::closedir(processes);
    return holder;
}

}  // namespace tdcsim
