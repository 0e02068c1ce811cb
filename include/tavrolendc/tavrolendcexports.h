#pragma once
// The five entry points libtavrolendc exports, as a registration tool and the class table call
// them by name. A program that calls one links with -ltavrolendc and so loads the library, which
// enters its class in the process's class table: CoCreateInstance then needs no registration. A
// program that only creates the driver through COM refers to no symbol of the library, so a linker
// that drops unused libraries (--as-needed, the default on Debian) leaves -ltavrolendc out of it.
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

extern "C" {
// S_OK when the library holds no objects and no locks, so that it may be unloaded; else S_FALSE.
HRESULT DllCanUnloadNow();
// The class object of the driver's root class (CLSID_TavrolenDC); CLASS_E_CLASSNOTAVAILABLE for
// any other class.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// Writes and removes the library's registration (classes, ProgIDs, AppID, type library).
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
// Registers (bInstall true) or unregisters; the command line "user", in any letter case, does it
// for the current user alone. A registration that fails is undone.
HRESULT DllInstall(BOOL bInstall, LPCOLESTR pszCmdLine);
}
