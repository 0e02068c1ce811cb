#pragma once
// The registry tool's work: query, add and delete keys and values, with the Windows tool's
// command line, so that a user can set a value such as HKLM\SOFTWARE\IVI "IviStandardRootDir"
// without editing a hive file.
//   query  <key> [/v <name> | /ve] [/s]
//   add    <key> [/v <name> | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_QWORD|REG_BINARY|REG_MULTI_SZ]
//                [/d <data>] [/s <separator>] [/f]
//   delete <key> [/v <name> | /ve | /va] [/f]
// <key> begins with its root: HKLM, HKCU, HKCR or their long names (HKEY_LOCAL_MACHINE, ...).
// Options are case-insensitive and may start with '-' as well as '/'. The tool never asks before
// it overwrites or deletes (/f is accepted for scripts written for Windows). "--help", "-h" or "/?"
// as the command, the key or the first option prints the usage.
#include <iosfwd>
#include <string>
#include <vector>

// Runs one command (args without the program's name); returns the exit status: 0 on success,
// 1 on failure (with a message on err).
int RunRegCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
