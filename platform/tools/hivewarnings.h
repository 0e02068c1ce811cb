#pragma once
// What a registry tool tells its user about damaged hives: while one lives, the damage of the
// machine's and the user's hive is printed (at once), and so is each backup of a damaged hive made
// before it is written again. Every message is one "WARNING: " line on err.
#include <iosfwd>

class HiveWarnings {
public:
    explicit HiveWarnings(std::ostream& err);
    ~HiveWarnings();
    HiveWarnings(const HiveWarnings&) = delete;
    HiveWarnings& operator=(const HiveWarnings&) = delete;
};

