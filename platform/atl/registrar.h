#pragma once
// CRegObject: the registrar that runs a server's registry scripts. A script names keys under a root
// and what to write into them; registering writes them, unregistering removes what the script
// owns and keeps what it marks as shared.
//
// The script language (the subset servers here use):
//   HKCR { key... }                 a root: HKCR/HKEY_CLASSES_ROOT, HKCU/HKEY_CURRENT_USER,
//                                   HKLM/HKEY_LOCAL_MACHINE; several roots may follow each other
//   [NoRemove|ForceRemove|Delete] <name> [= <value>] [{ key... val... }]
//                                   a key, its default value and what lies below it
//   val <name> = <value>            a named value of the enclosing key
//   <value> := s '<text>' | e '<text>' | d '<number>' | b '<hex bytes>'
//                                   REG_SZ, REG_EXPAND_SZ, REG_DWORD (decimal or 0x hex), REG_BINARY
// Names and texts are bare words or quoted with '...' (a quote inside is written ''). "%NAME%"
// inside a name or text is replaced by the replacement NAME ("%%" is one '%'); the replacement is
// taken as it stands, so a path with quotes or braces in it cannot change the script's structure.
// A replacement the registrar was not given fails the script.
//
// Registering: NoRemove and plain keys are created (or opened); ForceRemove first deletes the key
// with all below it; Delete deletes the key and writes nothing. Unregistering: ForceRemove and plain
// keys are deleted, a plain key only once nothing the script does not know is left below it;
// NoRemove keys stay and lose only the named values the script gives them; Delete keys are left
// alone.
//
// HKCR stands for the classes root chosen with SetClassesRoot: the machine's
// (HKLM\SOFTWARE\Classes, the default) or the current user's (HKCU\SOFTWARE\Classes), so that a
// registration lands where it was meant to whatever the other hive holds.
#include <map>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/win32/registry.h"

class CRegObject {
public:
    enum class ClassesRoot { Machine, User };

    // Names compare without regard to case, as the registry's do.
    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);
    HRESULT ClearReplacements();
    void SetClassesRoot(ClassesRoot root) { m_classesRoot = root; }
    ClassesRoot GetClassesRoot() const { return m_classesRoot; }

    // DISP_E_EXCEPTION for a script that does not parse (nothing is written then); the registry's
    // error as an HRESULT for a write that fails, with what was written before it left in place
    // (the caller undoes it by unregistering).
    HRESULT StringRegister(std::u16string_view script);
    HRESULT StringUnregister(std::u16string_view script);
    HRESULT StringRegister(std::string_view script);
    HRESULT StringUnregister(std::string_view script);

private:
    HRESULT Run(std::u16string_view script, bool doRegister);

    struct NameLess {
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };
    std::map<std::u16string, std::u16string, NameLess> m_replacements;
    ClassesRoot m_classesRoot = ClassesRoot::Machine;
};

// Chooses, for the module that links this, whether registration goes to the current user's classes
// (true) or the machine's (false, the default).
HRESULT AtlSetPerUserRegistration(bool perUser);
HRESULT AtlGetPerUserRegistration(bool* perUser);
