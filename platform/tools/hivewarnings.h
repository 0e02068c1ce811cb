#pragma once
// What a registry tool tells its user about damaged hives: while one lives, the damage of the
// machine's and the user's hive is printed (at once), and so is each backup of a damaged hive made
// before it is written again. Every message is one "WARNING: " line on err.
#include <iosfwd>
#include <string>

class HiveWarnings {
public:
    explicit HiveWarnings(std::ostream& err);
    ~HiveWarnings();
    HiveWarnings(const HiveWarnings&) = delete;
    HiveWarnings& operator=(const HiveWarnings&) = delete;
};

// When a hive's lock file refused the thread's latest hive change (it then failed with
// ERROR_ACCESS_DENIED): "Access is denied by the hive's lock file: " and why, naming the lock file,
// the hive and the remedy. Empty otherwise, when the tools' usual words for a refusal hold.
std::string LockRefusalText();
