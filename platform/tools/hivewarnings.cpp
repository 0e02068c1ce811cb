/*
 * Writes hive damage and backup messages as warnings to a stream, which must outlive the object
 * because the handler keeps a reference to it.
 */
#include "platform/tools/hivewarnings.h"

#include <ostream>

#include "platform/win32/registryfiles.h"

HiveWarnings::HiveWarnings(std::ostream& err)
{
    for (const std::string& message : tdc::registry::HiveDamageMessages()) err << "WARNING: " << message << "\n";
    tdc::registry::SetHiveBackupHandler([&err](const std::string& message) { err << "WARNING: " << message << "\n"; });
}

HiveWarnings::~HiveWarnings() { tdc::registry::SetHiveBackupHandler(nullptr); }
