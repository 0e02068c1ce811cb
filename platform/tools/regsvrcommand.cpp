/*
 * Loads each named library in turn and calls its registration entry points in the order that /u,
 * /i and /n ask for. Flags are gathered from the whole line first, so they apply to all libraries
 * wherever they stand. RunOne loads one library and decides the order of calls; Call makes a
 * single call and turns its outcome into a message and an exit status. A failed library does not
 * stop the ones after it.
 */
#include "platform/tools/regsvrcommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <ostream>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/tools/helpflag.h"
#include "platform/tools/hivewarnings.h"
#include "platform/tools/refusaltext.h"
#include "platform/win32/registryfiles.h"

namespace {

// These numbers are the process's exit status and are listed in the usage text, so the two must
// change together.
enum Exit { kOk = 0, kBadArguments = 1, kLoadFailed = 3, kNoEntryPoint = 4, kCallFailed = 5 };

using RegisterFunc = HRESULT (*)();
using InstallFunc = HRESULT (*)(BOOL bInstall, LPCOLESTR cmdLine);

struct Options {
    bool unregister = false;
    bool silent = false;
    bool noRegister = false;
    bool install = false;
    std::u16string installCommandLine;
    std::vector<std::string> libraries;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Flags are one letter after '/' or '-' (and /i's command line); since a path also starts with '/',
// any other word that starts with '/' names a library.
bool IsOption(const std::string& arg)
{
    // An empty argument or a lone "/" is too short for a flag and is taken as a library name.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    // Any longer word with '-' is a flag, so a misspelt one is reported by ParseOptions and not
    // loaded. A library whose name starts with '-' has to be given with a folder, as in "./-name".
    if (arg[0] == '-') return true;
    const char flag = Lower(arg[1]);
    // "/u" is a flag, but "/usr/lib/x.so" is longer than two characters and so names a library.
    // Only "/i:" may carry more text.
    return (arg.size() == 2 && (flag == 'u' || flag == 's' || flag == 'n' || flag == 'i')) ||
           (flag == 'i' && arg[2] == ':');
}

void Usage(std::ostream& out)
{
    out << "Usage: tdc_regsvr [/u] [/s] [/n] [/i[:<text>]] <library>...\n"
           "       tdc_regsvr --help | -h | /?\n"
           "Loads each in-process server library and calls its DllRegisterServer.\n"
           "  /u          unregister: call DllUnregisterServer instead\n"
           "  /s          silent: print nothing on success\n"
           "  /i[:<text>] also call DllInstall with the text (\"user\" registers for the current user)\n"
           "  /n          do not call DllRegisterServer or DllUnregisterServer (needs /i)\n"
           "Flags may start with '-' as well. Exit status: 0 success, 1 bad arguments, 3 the library did\n"
           "not load, 4 it lacks the entry point, 5 the entry point failed.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& err)
{
    for (const std::string& arg : args) {
        if (!IsOption(arg)) {
            options.libraries.push_back(arg);
            continue;
        }
        const char flag = Lower(arg[1]);
        if (arg.size() == 2 && flag == 'u') options.unregister = true;
        else if (arg.size() == 2 && flag == 's') options.silent = true;
        else if (arg.size() == 2 && flag == 'n') options.noRegister = true;
        else if (flag == 'i' && (arg.size() == 2 || arg[2] == ':')) {
            options.install = true;
            // Skips the three characters "/i:". A later plain "/i" leaves an earlier text in
            // place, and "/i:" with nothing after it sets an empty one.
            if (arg.size() > 2) options.installCommandLine = OleFromNarrow(std::string_view(arg).substr(3));
        } else {
            err << "Unrecognized flag: " << arg << "\n";
            return false;
        }
    }
    if (options.libraries.empty()) {
        Usage(err);
        return false;
    }
    if (options.noRegister && !options.install) {
        err << "/n needs /i: there would be nothing to call.\n";
        return false;
    }
    return true;
}

std::string Hex(HRESULT hr)
{
    char text[16];
    // The cast shows a negative HRESULT as its eight hex digits: E_FAIL prints as 0x80004005,
    // which with its NUL takes 11 of the 16 characters.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The hive a call changes: DllInstall with "user" registers for the current user, and the library
// keeps to that for the DllUnregisterServer after it; every other call is for the machine.
ChangedHive ChangedHiveOf(std::string_view entry, const Options& options)
{
    const bool user = options.install && tdc::registry::CompareNames(options.installCommandLine, u"user") == 0;
    // With "/i:user" alone, DllRegisterServer counts as a machine change and DllInstall as a user
    // change; with /u added, both count as user changes. The result only picks the wording of a
    // failure.
    return user && (entry == "DllInstall" || options.unregister) ? ChangedHive::User : ChangedHive::Machine;
}

// Calls one entry point of the library and reports the outcome.
int Call(void* library, const std::string& path, const char* entry, const Options& options, std::ostream& out,
         std::ostream& err)
{
    void* symbol = dlsym(library, entry);
    if (!symbol) {
        err << path << " was loaded, but the " << entry << " entry point was not found.\n";
        return kNoEntryPoint;
    }
    HRESULT hr;
    // Compares the text, not the pointer. The entry's name decides the signature the symbol is
    // cast to, so a new entry point with other parameters needs a branch of its own.
    if (std::string_view(entry) == "DllInstall") {
        // DllInstall gets a null pointer, not an empty string, when /i had no text.
        const char16_t* cmdLine = options.installCommandLine.empty() ? nullptr : options.installCommandLine.c_str();
        hr = reinterpret_cast<InstallFunc>(symbol)(options.unregister ? FALSE : TRUE, cmdLine);
    } else {
        hr = reinterpret_cast<RegisterFunc>(symbol)();
    }
    if (FAILED(hr)) {
        const std::string words = RegistrationFailureText(hr, ChangedHiveOf(entry, options), "tdc_regsvr");
        err << "The call to " << entry << " in " << path << " failed. Return code was: " << Hex(hr) << ". "
            << (words.empty() ? "No text is known for this code" : words) << ".\n";
        return kCallFailed;
    }
    if (!options.silent) out << entry << " in " << path << " succeeded.\n";
    return kOk;
}

int RunOne(const std::string& path, const Options& options, std::ostream& out, std::ostream& err)
{
    // A bare name would be searched on the library path; a path names the file meant.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the library's functions at once, so a missing one is reported here as a
    // load failure and does not end the process in the middle of a registration. RTLD_LOCAL keeps
    // its symbols from libraries loaded later.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message when called, so the result is kept and not asked for twice.
        const char* why = dlerror();
        err << "The module " << path << " failed to load: " << (why ? why : "unknown reason") << "\n";
        return kLoadFailed;
    }
    int status = kOk;
    const char* registration = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Registering: the server first, then its install step; unregistering: the other way round.
    if (options.unregister && options.install) status = Call(library, path, "DllInstall", options, out, err);
    // Each step runs only if the one before it succeeded: with "/u /i", a failing DllInstall
    // leaves DllUnregisterServer uncalled.
    if (status == kOk && !options.noRegister) status = Call(library, path, registration, options, out, err);
    if (status == kOk && !options.unregister && options.install)
        status = Call(library, path, "DllInstall", options, out, err);
    // The library stays loaded: a server's objects and threads may still be using its code.
    return status;
}

}  // namespace

int RunRegSvrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The whole line is searched before anything is parsed, so a help word wins even over a bad
    // flag.
    for (const std::string& arg : args) {
        if (IsHelpFlag(arg)) {
            Usage(out);
            return kOk;
        }
    }
    Options options;
    if (!ParseOptions(args, options, err)) return kBadArguments;
    // Has to exist before the first library is loaded, since the registry is changed from the
    // libraries' own code.
    HiveWarnings warnings(err);
    int status = kOk;
    // The last failure decides the status: libraries that end with 3, 0 and 5 give 5, and a
    // success after a failure does not hide it.
    for (const std::string& library : options.libraries)
        if (int one = RunOne(library, options, out, err); one != kOk) status = one;
    return status;
}
