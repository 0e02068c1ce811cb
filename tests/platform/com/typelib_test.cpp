/*
 * Exercises loading a type library from a plain text file or a section of an ELF module, reading
 * its identifiers and names, and registering it in the registry. The tests write their input into
 * the fixture's folder, load it through Load and hand the resulting ITypeLib to the calls under
 * test. The registry tests go on to register the file, find it again by identifier and version,
 * then unregister it, comparing dumps of the hives along the way. The expected names, versions and
 * key paths repeat what kLibraryText says, so a change to that text has to be carried into them.
 */
#include "platform/com/typelib.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"
#include "tests/platform/win32/elfversionfile.h"

namespace {

const GUID kLibId = GuidFromString("{5D1C0B2A-3E4F-4A5B-8C6D-7E8F9A0B1C2D}");
const CLSID kFirst = GuidFromString("{5D1C0B2B-3E4F-4A5B-8C6D-7E8F9A0B1C2D}");
const CLSID kSecond = GuidFromString("{5D1C0B2C-3E4F-4A5B-8C6D-7E8F9A0B1C2D}");

// The library line carries name, identifier, version and locale. Minor version 10 is used because
// it has two decimal digits but one hexadecimal digit: GetLibAttr must give the number 10, while
// the registry key is spelled 2.a. The comment and the blank line check that the parser skips
// both.
constexpr char kLibraryText[] =
    "TDCTYPELIB 1\n"
    "# two coclasses\n"
    "library ThingLib {5D1C0B2A-3E4F-4A5B-8C6D-7E8F9A0B1C2D} 2.10 0\n"
    "helpstring Thing 2.10 Type Library\n"
    "\n"
    "coclass Thing {5D1C0B2B-3E4F-4A5B-8C6D-7E8F9A0B1C2D} Thing Class\n"
    "coclass ThingPart {5D1C0B2C-3E4F-4A5B-8C6D-7E8F9A0B1C2D} ThingPart Class\n";

// Takes over the string and frees it, so a BSTR may be passed here only once and must not be used
// afterwards.
std::string Text(BSTR text)
{
    std::string out = NarrowFromBstr(text);
    SysFreeString(text);
    return out;
}

class TypeLibFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, std::string_view bytes)
    {
        std::string path = registry_.path() + "/" + name;
        testelf::WriteFile(path, bytes);
        return path;
    }
    // The temporary string from OleFromNarrow lives until the end of the full expression, so its
    // c_str() stays valid throughout the LoadTypeLib call.
    static HRESULT Load(const std::string& path, ITypeLib** lib) { return LoadTypeLib(OleFromNarrow(path).c_str(), lib); }

    TempRegistryDir registry_;  // also a scratch folder for the library files
};

TEST_F(TypeLibFiles, LibraryAndCoclassesAnswerTheirIdentifiersAndNames)
{
    // The same text as a file of its own and as a module's section.
    for (const std::string& path : {Write("thing.tlb", kLibraryText),
                                    Write("libthing.so", testelf::MakeElf(TDC_TYPELIB_SECTION, kLibraryText))}) {
        SCOPED_TRACE(path);
        ITypeLib* lib = nullptr;
        ASSERT_EQ(Load(path, &lib), S_OK);
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, kLibId);
        EXPECT_EQ(attr->wMajorVerNum, 2);
        EXPECT_EQ(attr->wMinorVerNum, 10);
        EXPECT_EQ(attr->lcid, 0u);
        lib->ReleaseTLibAttr(attr);
        BSTR name = nullptr, doc = nullptr;
        ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), "ThingLib");
        EXPECT_EQ(Text(doc), "Thing 2.10 Type Library");
        // The order of the coclass lines sets the indexes: Thing is 0 and ThingPart is 1, which
        // the containing-library check below relies on.
        ASSERT_EQ(lib->GetTypeInfoCount(), 2u);

        ITypeInfo* info = nullptr;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(kSecond, &info), S_OK);
        TYPEATTR* typeAttr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&typeAttr), S_OK);
        EXPECT_EQ(typeAttr->guid, kSecond);
        EXPECT_EQ(typeAttr->typekind, TKIND_COCLASS);
        info->ReleaseTypeAttr(typeAttr);
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), "ThingPart");
        EXPECT_EQ(Text(doc), "ThingPart Class");
        // MEMBERID_NIL asks about the coclass itself; 1 asks for a member, and the coclass has
        // none to describe.
        EXPECT_EQ(info->GetDocumentation(1, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
        ITypeLib* containing = nullptr;
        // Starts at a value that is no valid index here, so the check for 1 proves that the call
        // stored something.
        UINT index = 99;
        ASSERT_EQ(info->GetContainingTypeLib(&containing, &index), S_OK);
        EXPECT_EQ(index, 1u);
        // GetContainingTypeLib hands out a reference of its own, which is released separately from
        // lib.
        containing->Release();
        info->Release();

        // The library's own identifier names no type inside it. info still holds the pointer
        // released above, so the null check shows that the failing call cleared it.
        EXPECT_EQ(lib->GetTypeInfoOfGuid(kLibId, &info), TYPE_E_ELEMENTNOTFOUND);
        EXPECT_EQ(info, nullptr);
        // With two coclasses the valid indexes are 0 and 1, so 2 is the first one past the end.
        EXPECT_EQ(lib->GetTypeInfo(2, &info), TYPE_E_ELEMENTNOTFOUND);
        lib->Release();
    }
}

TEST_F(TypeLibFiles, FilesThatHoldNoLibraryAreRefused)
{
    // The expected codes separate two failures. Input not accepted as a library file at all gives
    // TYPE_E_CANTLOADLIBRARY: no file, another section name, no header line, or too many bytes.
    // Input with the header but a bad body gives TYPE_E_INVDATAREAD, as with version "2", which
    // lacks a minor part.
    const struct {
        const char* name;
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {"missing.tlb", "", TYPE_E_CANTLOADLIBRARY},  // not written
        {"other.so", testelf::MakeElf(".text2", kLibraryText), TYPE_E_CANTLOADLIBRARY},
        {"plain.txt", "just text\n", TYPE_E_CANTLOADLIBRARY},
        {"noversion.tlb", "TDCTYPELIB 1\nlibrary L {5D1C0B2A-3E4F-4A5B-8C6D-7E8F9A0B1C2D} 2 0\n", TYPE_E_INVDATAREAD},
        {"badguid.tlb", "TDCTYPELIB 1\nlibrary L 5D1C0B2A 2.1 0\n", TYPE_E_INVDATAREAD},
        {"nolibrary.tlb", "TDCTYPELIB 1\ncoclass C {5D1C0B2B-3E4F-4A5B-8C6D-7E8F9A0B1C2D} C\n", TYPE_E_INVDATAREAD},
        {"stray.tlb", "TDCTYPELIB 1\nlibrary L {5D1C0B2A-3E4F-4A5B-8C6D-7E8F9A0B1C2D} 2.1 0\ninterface I\n",
         TYPE_E_INVDATAREAD},
        {"toolarge.tlb", "TDCTYPELIB 1\n" + std::string(70000, '#'), TYPE_E_CANTLOADLIBRARY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = registry_.path() + "/" + c.name;
        if (!c.bytes.empty()) Write(c.name, c.bytes);
        // A non-null start value makes the later null check meaningful; the pointer is never
        // dereferenced.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(Load(path, &lib), c.expected);
        EXPECT_EQ(lib, nullptr);
    }
}

TEST_F(TypeLibFiles, RegistrationWritesTheLibraryKeysAndLookupFindsTheFile)
{
    const std::string path = Write("libthing.so", testelf::MakeElf(TDC_TYPELIB_SECTION, kLibraryText));
    ITypeLib* lib = nullptr;
    ASSERT_EQ(Load(path, &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, OleFromNarrow(path).c_str(), nullptr), S_OK);
    const std::string key = "SOFTWARE\\Classes\\TypeLib\\{5D1C0B2A-3E4F-4A5B-8C6D-7E8F9A0B1C2D}";
    // Version 2.10 becomes the key 2.a because the parts are written in hexadecimal, and the 0
    // below it is the locale. No help directory was passed, so HELPDIR holds the folder of the
    // library file.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), key),
              key + "\n" + key + "\\2.a\n  @ = s:Thing 2.10 Type Library\n" + key + "\\2.a\\0\n" + key +
                  "\\2.a\\0\\win64\n  @ = s:" + path + "\n" + key + "\\2.a\\FLAGS\n  @ = s:0\n" + key +
                  "\\2.a\\HELPDIR\n  @ = s:" + registry_.path() + "\n");

    ITypeLib* found = nullptr;
    EXPECT_EQ(LoadRegTypeLib(kLibId, 2, 3, 0x409, &found), S_OK) << "a lower minor version is served by 2.10";
    ASSERT_NE(found, nullptr);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(found->GetTypeInfoOfGuid(kFirst, &info), S_OK);
    info->Release();
    found->Release();
    // Minor 11 is above the registered 10 and major 3 does not match 2, so neither request can be
    // served.
    EXPECT_EQ(LoadRegTypeLib(kLibId, 2, 11, 0, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(kLibId, 3, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);

    // Another version stays when this one goes; the library's key goes with the last version.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key + "\\1.0", "", "old"), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 2, 10, 0, SYS_WIN64), S_OK);
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), key), key + "\n" + key + "\\1.0\n  @ = s:old\n");
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN64), S_OK);
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), key), "");
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 2, 10, 0, SYS_WIN64), S_OK) << "nothing left to remove";
    lib->Release();
}

TEST_F(TypeLibFiles, PerUserRegistrationStaysInTheUserHive)
{
    const std::string path = Write("thing.tlb", kLibraryText);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(Load(path, &lib), S_OK);
    ASSERT_EQ(RegisterTypeLibForUser(lib, OleFromNarrow(path).c_str(), u"/help"), S_OK);
    lib->Release();
    const std::string key = "SOFTWARE\\Classes\\TypeLib";
    // An empty dump means that the key does not exist, so nothing was written for the whole
    // machine.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), key), "");
    EXPECT_NE(testregistry::Dump(tdc::registry::UserHive(), key).find("HELPDIR\n  @ = s:/help\n"), std::string::npos);
    ITypeLib* found = nullptr;
    // The machine hive holds no entry, so this lookup can succeed only through the user hive.
    ASSERT_EQ(LoadRegTypeLib(kLibId, 2, 10, 0, &found), S_OK);
    found->Release();
    EXPECT_EQ(UnRegisterTypeLibForUser(kLibId, 2, 10, 0, SYS_WIN64), S_OK);
    // Unregistering removes the library's own key but leaves the TypeLib key above it, now empty.
    EXPECT_EQ(testregistry::Dump(tdc::registry::UserHive(), key), key + "\n");
}

}  // namespace
