/*
 * Ties two COM classes to what registers and creates them. The module's constructor takes two
 * tables: the object map with the classes, their ProgIDs and their creator function, and the
 * resource list with the registry scripts by number. Classes and module name their scripts by the
 * same numbers, so both places must change together. The type library text repeats the GUIDs and
 * the version 3.1, and these must also agree with the code below.
 */
#pragma once
// A small in-process server for the tests: the coclass Gadget (creatable, with class information)
// and GadgetPart (registered, not creatable), their registry scripts, type library and module.
// Included once per module that is to be that server: a test program or a test library.
#include <string>

#include "platform/atl/classfactory.h"
#include "platform/atl/dllmodule.h"
#include "platform/atl/provideclassinfo.h"
#include "tests/platform/atl/testinterfaces.h"

// The module that includes this carries the test type library as its TYPELIB resource.
extern "C" __attribute__((used, section(TDC_TYPELIB_SECTION))) const char tdc_test_typelib[] =
    "TDCTYPELIB 1\n"
    "library GadgetLib {8E0A1B2C-3D4E-4F50-9162-738495A6B7C8} 3.1 0\n"
    "helpstring Gadget 3.1 Type Library\n"
    "coclass Gadget {8E0A1B2D-3D4E-4F50-9162-738495A6B7C8} Gadget Class\n"
    "coclass GadgetPart {8E0A1B2E-3D4E-4F50-9162-738495A6B7C8} GadgetPart Class\n";

namespace gadget {

// The GUID is built on the first call, so other static initialisers can use it whatever order they
// run in.
const GUID& GadgetLibId()
{
    static const GUID id = GuidFromString("{8E0A1B2C-3D4E-4F50-9162-738495A6B7C8}");
    return id;
}
const CLSID& GadgetClsid()
{
    static const CLSID id = GuidFromString("{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}");
    return id;
}
// This identifier is a variable while the one above is a function; CComCoClass is given the
// address of either.
inline const CLSID kGadgetPart = GuidFromString("{8E0A1B2E-3D4E-4F50-9162-738495A6B7C8}");
const GUID& GadgetAppId()
{
    static const GUID id = GuidFromString("{8E0A1B2F-3D4E-4F50-9162-738495A6B7C8}");
    return id;
}
inline const CLSID kGadgetClsid = GadgetClsid();

// NoRemove keeps the shared AppID key when the server is unregistered; the entries inside it are
// removed.
constexpr char kAppIdScript[] = R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'GadgetLib'
        'libgadget.so'
        {
            val AppID = s '%APPID%'
        }
    }
})";
// The names between percent signs are filled in at registration, %MODULE% with the module's path
// for example. ForceRemove deletes an old key with its contents before writing it anew, so no
// stale values survive.
constexpr char kGadgetScript[] = R"(HKCR
{
    Test.Gadget.1 = s 'Gadget Class'
    {
        CLSID = s '%CLSID%'
    }
    Test.Gadget = s 'Gadget Class'
    {
        CLSID = s '%CLSID%'
        CurVer = s 'Test.Gadget.1'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Gadget Class'
        {
            ProgID = s 'Test.Gadget.1'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            TypeLib = s '%LIBID%'
        }
    }
})";
// Writes neither a ProgID nor InprocServer32, so the registry offers no way to create this class.
constexpr char kPartScript[] = R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'GadgetPart Class'
    }
})";

// The arguments 3 and 1 are the type library version in which the class information is looked up.
// IProvideClassInfo is answered through IProvideClassInfo2, which derives from it.
class Gadget : public CComObjectRootEx<CComMultiThreadModel>,
               public CComCoClass<Gadget, &GadgetClsid>,
               public IProvideClassInfo2Impl<&GadgetClsid, &GadgetLibId, 3, 1>,
               public IBar {
public:
    DECLARE_REGISTRY_RESOURCEID(202)
    BEGIN_COM_MAP(Gadget)
    COM_INTERFACE_ENTRY(IBar)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
    END_COM_MAP()
    LONG Bar() override { return 17; }
};

class GadgetPart : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<GadgetPart, &kGadgetPart>,
                   public IBar {
public:
    DECLARE_REGISTRY_RESOURCEID(203)
    BEGIN_COM_MAP(GadgetPart)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()
    LONG Bar() override { return 18; }
};

// Both classes are registered through this map, but only the entry with a creator function yields
// a class object.
const ObjectMapEntry kObjectMap[] = {
    ObjectEntryNonCreatable<GadgetPart>(u"Test.GadgetPart.1", u"Test.GadgetPart"),
    ObjectEntry<Gadget>(u"Test.Gadget.1", u"Test.Gadget", &CComClassFactory::CreateClassObject),
};
const ModuleResource kResources[] = {
    {"REGISTRY", 201, kAppIdScript},
    {"REGISTRY", 202, kGadgetScript},
    {"REGISTRY", 203, kPartScript},
};

class CGadgetModule : public CAtlDllModuleT<CGadgetModule> {
public:
    DECLARE_LIBID(GadgetLibId)
    DECLARE_REGISTRY_APPID_RESOURCEID(201, GadgetAppId)
    CGadgetModule() : CAtlDllModuleT(kObjectMap, kResources) {}
};

}  // namespace gadget
