#pragma once
// Writers who are not root: a child process that becomes a user and group of its own, with or
// without the hive's group as one more, runs a body and hands back its exit status and what it
// said. The member belongs to the hive's group, and so does the other member; the outsider does
// not. Becoming one needs root.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace groupmember {

constexpr uid_t kMember = 4331;       // the member's own user and group
constexpr gid_t kGroup = 4332;        // the group it also belongs to
constexpr uid_t kOtherMember = 4333;  // another user of the group, with a group of its own
constexpr uid_t kOutsider = 4334;     // a user of no group but its own

// Why a test that needs the member is skipped.
constexpr const char* kNeedsRoot =
    "becoming a user that belongs to another group (setgroups, setgid and setuid in a child) needs root";

struct Outcome {
    int status = -1;  // the body's exit status; -1 when the child could not run or ended by a signal
    std::string said;
};

// Runs body in a child process once become has made it what it must be.
inline Outcome RunInChild(const std::function<bool()>& become, const std::function<int(std::string& said)>& body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return {};
    }
    if (child == 0) {
        close(pipeFds[0]);
        // The alarm ends a child that waits for ever: the test fails instead of hanging.
        alarm(120);
        std::string said = "could not become what the test needs";
        int status = 100;
        if (become()) {
            said.clear();
            status = body(said);
        }
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = write(pipeFds[1], said.data() + done, said.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(status);
    }
    close(pipeFds[1]);
    Outcome outcome;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.said.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

// Runs body as user (whose own group has the same number), in the hive's group as well or not.
inline Outcome RunAs(uid_t user, bool inGroup, const std::function<int(std::string& said)>& body)
{
    return RunInChild(
        [user, inGroup] {
            const gid_t groups[] = {kGroup};
            return setgroups(inGroup ? 1 : 0, groups) == 0 && setgid(user) == 0 && setuid(user) == 0;
        },
        body);
}

inline Outcome RunAsMember(const std::function<int(std::string& said)>& body) { return RunAs(kMember, true, body); }

}  // namespace groupmember
