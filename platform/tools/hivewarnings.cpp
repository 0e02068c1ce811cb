#include "platform/tools/hivewarnings.h"

#include <ostream>

#include "platform/win32/registryhive.h"

HiveWarnings::HiveWarnings(std::ostream& err)
{
    for (const tdc::registry::HiveFile& hive : {tdc::registry::MachineHive(), tdc::registry::UserHive()})
        for (const std::string& message : hive.Damage()) err << "WARNING: " << message << "\n";
    tdc::registry::SetHiveBackupHandler([&err](const std::string& message) { err << "WARNING: " << message << "\n"; });
}

HiveWarnings::~HiveWarnings() { tdc::registry::SetHiveBackupHandler(nullptr); }
