#pragma once
// The server-registration tool's work, with the Windows tool's command line:
//   [/u] [/s] [/n] [/i[:<command line>]] <library>...
// It loads each in-process server library and calls its DllRegisterServer (or, with /u,
// DllUnregisterServer). /i also calls DllInstall with the command line (after registering, or
// before unregistering); /n leaves out DllRegisterServer/DllUnregisterServer, so that
// "/n /i:user" registers for the current user alone. /s prints nothing on success. Flags may
// start with '-' as well; any other word, a path starting with '/' included, names a library.
// "--help", "-h" or "/?" anywhere prints the usage and does nothing else.
#include <iosfwd>
#include <string>
#include <vector>

// The exit status: 0 success, 1 bad arguments, 3 the library did not load, 4 it lacks the entry
// point, 5 the entry point failed (its HRESULT is printed with what it means).
int RunRegSvrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
