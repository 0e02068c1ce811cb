/*
 * Turns the text form of a type library into COM objects. LoadTypeLib gets the text from a module
 * section or a plain file, parses it into a LibraryDescription and wraps that in a TypeLib. The
 * description is immutable after parsing and shared by reference count, so TypeLib and TypeInfo
 * objects can outlive each other in either order. TypeInfo objects are made on request and hold
 * just the shared description and a coclass index.
 */
#include "platform/com/typelib.h"

#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/classtable_objects.h"
#include "platform/com/nothrow.h"
#include "platform/win32/modulesection.h"

namespace {

// Serves as the prefix test in ReadLibraryText and as the exact first line in ParseLibrary. A
// plain file starting "TDCTYPELIB 12" passes the first and fails the second, so it gives
// TYPE_E_INVDATAREAD instead of TYPE_E_CANTLOADLIBRARY.
constexpr std::string_view kMagicLine = "TDCTYPELIB 1";
// A standalone type library file is read whole; one far larger than a few coclasses is not one.
constexpr size_t kMaxLibrarySize = 64 * 1024;

struct TypeDescription {
    std::u16string name;
    GUID guid{};
    std::u16string doc;
};

struct LibraryDescription {
    std::u16string name;
    GUID guid{};
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::u16string doc;
    std::vector<TypeDescription> coclasses;
};

using Library = std::shared_ptr<const LibraryDescription>;

// Splits off the first word of text (up to one blank).
std::string_view Word(std::string_view& text)
{
    // Without a blank the whole text is the word and text becomes empty. Two blanks in a row yield
    // an empty word between them, so fields must be separated by exactly one.
    size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    return word;
}

// Accepts text only if all of it is a decimal number that fits T: "12x", an empty string, or 65536
// for a WORD fail.
template <class T>
bool Number(std::string_view text, T& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool Version(std::string_view text, WORD& major, WORD& minor)
{
    // Splits at the first dot: "1.10" gives major 1 and minor 10, while "1.2.3" fails because
    // "2.3" is not a number. major may already be written when minor fails.
    size_t dot = text.find('.');
    return dot != std::string_view::npos && Number(text.substr(0, dot), major) && Number(text.substr(dot + 1), minor);
}

// Reads line by line and gives up on the whole text at the first line it cannot accept. The
// library line must come before helpstring and coclass lines, and a second library line is an
// error.
std::optional<LibraryDescription> ParseLibrary(std::string_view text)
{
    // A module's section may be padded with NULs.
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    LibraryDescription lib;
    bool first = true, haveLibrary = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Lines ending in CR LF are accepted too; without this the CR would make the first line
        // differ from the magic line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kMagicLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        std::string_view keyword = Word(line);
        if (keyword == "library" && !haveLibrary) {
            lib.name = OleFromNarrow(Word(line));
            auto guid = ParseGuid(Word(line));
            // The order of these tests matters: Word takes the version off the line, and what is
            // left must be the lcid alone, so trailing text is rejected.
            if (lib.name.empty() || !guid || !Version(Word(line), lib.major, lib.minor) || !Number(line, lib.lcid))
                return std::nullopt;
            lib.guid = *guid;
            haveLibrary = true;
        } else if (keyword == "helpstring" && haveLibrary) {
            // A repeated helpstring replaces the earlier one.
            lib.doc = OleFromNarrow(line);
        } else if (keyword == "coclass" && haveLibrary) {
            TypeDescription type;
            type.name = OleFromNarrow(Word(line));
            auto guid = ParseGuid(Word(line));
            if (type.name.empty() || !guid) return std::nullopt;
            type.guid = *guid;
            // Name and identifier are already split off, so the rest, blanks included, is the help
            // text; it may be empty.
            type.doc = OleFromNarrow(line);
            lib.coclasses.push_back(std::move(type));
        } else {
            return std::nullopt;
        }
    }
    if (!haveLibrary) return std::nullopt;
    return lib;
}

std::optional<std::string> ReadLibraryText(const std::string& path)
{
    // The section is returned without a look at its content; ParseLibrary checks the first line.
    if (auto section = ReadModuleSection(path.c_str(), TDC_TYPELIB_SECTION, kMaxLibrarySize)) return section;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    // One byte more than the limit is asked for, so that an oversized file shows itself: 65536
    // bytes are accepted, while reading 65537 means the file is too large.
    std::string text(kMaxLibrarySize + 1, '\0');
    size_t n = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (n > kMaxLibrarySize || n < kMagicLine.size() || text.compare(0, kMagicLine.size(), kMagicLine) != 0)
        return std::nullopt;
    text.resize(n);
    return text;
}

// Fills the outputs a caller asked for; null outputs are skipped.
HRESULT Document(std::u16string_view name, std::u16string_view doc, BSTR* pName, BSTR* pDoc, DWORD* pHelpContext,
                 BSTR* pHelpFile)
{
    // Outputs are cleared before the first allocation, so a failure leaves no stale pointer for
    // the caller to free.
    if (pName) *pName = nullptr;
    if (pDoc) *pDoc = nullptr;
    if (pHelpFile) *pHelpFile = nullptr;
    if (pHelpContext) *pHelpContext = 0;
    if (pName && !(*pName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size())))) return E_OUTOFMEMORY;
    if (pDoc && !(*pDoc = SysAllocStringLen(doc.data(), static_cast<UINT>(doc.size())))) {
        // The caller gets both strings or neither: a name already allocated is taken back when the
        // help text fails.
        if (pName) SysFreeString(*pName), *pName = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT NewTypeLib(const Library& lib, ITypeLib** out);

// One coclass of a library. index_ must be below the number of coclasses, as Type() does not check
// it; TypeLib::GetTypeInfo does so before construction.
class TypeInfo final : public tdc::com::RefCountedObject<ITypeInfo> {
public:
    TypeInfo(Library lib, UINT index) : lib_(std::move(lib)), index_(index) {}

    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override
    {
        if (!ppTypeAttr) return E_INVALIDARG;
        *ppTypeAttr = nullptr;
        // Value-initialised, so the function, variable and interface counts stay 0. The caller
        // hands the structure back through ReleaseTypeAttr, which deletes it.
        auto* attr = new (std::nothrow) TYPEATTR{};
        if (!attr) return E_OUTOFMEMORY;
        attr->guid = Type().guid;
        attr->lcid = lib_->lcid;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->typekind = TKIND_COCLASS;
        attr->wTypeFlags = TYPEFLAG_FCANCREATE;
        // A coclass carries no version of its own: the library's stands for it.
        attr->wMajorVerNum = lib_->major;
        attr->wMinorVerNum = lib_->minor;
        *ppTypeAttr = attr;
        return S_OK;
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pName, BSTR* pDoc, DWORD* pHelpContext, BSTR* pHelpFile) override
    {
        // Members are not described, so an identifier other than MEMBERID_NIL finds nothing, and
        // the outputs are left untouched.
        if (memid != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
        return Document(Type().name, Type().doc, pName, pDoc, pHelpContext, pHelpFile);
    }
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override
    {
        if (!ppTLib) return E_INVALIDARG;
        if (pIndex) *pIndex = index_;
        // Makes a new TypeLib over the same description, so the pointer differs from that of the
        // library this type info came from.
        return NewTypeLib(lib_, ppTLib);
    }
    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }

private:
    const TypeDescription& Type() const { return lib_->coclasses[index_]; }

    Library lib_;
    UINT index_;
};

// The library object itself. Type indexes are positions in coclasses, in the order of the coclass
// lines in the text.
class TypeLib final : public tdc::com::RefCountedObject<ITypeLib> {
public:
    explicit TypeLib(Library lib) : lib_(std::move(lib)) {}

    UINT GetTypeInfoCount() override { return static_cast<UINT>(lib_->coclasses.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (index >= lib_->coclasses.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ppTInfo = new (std::nothrow) TypeInfo(lib_, index);
        return *ppTInfo ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override
    {
        if (!pTKind) return E_INVALIDARG;
        if (index >= lib_->coclasses.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = TKIND_COCLASS;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override
    {
        if (!ppTinfo) return E_INVALIDARG;
        *ppTinfo = nullptr;
        // With duplicate identifiers the first coclass in the text wins.
        for (UINT i = 0; i < lib_->coclasses.size(); ++i)
            if (lib_->coclasses[i].guid == guid) return GetTypeInfo(i, ppTinfo);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override
    {
        // The initialisers follow the member order of TLIBATTR. The system kind is that of this
        // build, since the text does not name one.
        if (!ppTLibAttr) return E_INVALIDARG;
        *ppTLibAttr = new (std::nothrow) TLIBATTR{lib_->guid, lib_->lcid, kNativeSysKind, lib_->major, lib_->minor, 0};
        return *ppTLibAttr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDocumentation(INT index, BSTR* pName, BSTR* pDoc, DWORD* pHelpContext, BSTR* pHelpFile) override
    {
        // -1 is handled before the range check, which rejects the other negative values before the
        // cast to size_t could turn them into huge indexes.
        if (index == -1) return Document(lib_->name, lib_->doc, pName, pDoc, pHelpContext, pHelpFile);
        if (index < 0 || static_cast<size_t>(index) >= lib_->coclasses.size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeDescription& type = lib_->coclasses[static_cast<size_t>(index)];
        return Document(type.name, type.doc, pName, pDoc, pHelpContext, pHelpFile);
    }
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

private:
    Library lib_;
};

HRESULT NewTypeLib(const Library& lib, ITypeLib** out)
{
    *out = new (std::nothrow) TypeLib(lib);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib)
{
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    if (!szFile || !*szFile) return E_INVALIDARG;
    // Strings, the vector and make_shared can throw when memory runs out, so reading and parsing
    // run inside CallNoThrow. *pptlib is already null by then and stays so when reading or parsing
    // fails.
    return CallNoThrow([&] {
        auto text = ReadLibraryText(NarrowFromOle(szFile));
        if (!text) return TYPE_E_CANTLOADLIBRARY;
        auto parsed = ParseLibrary(*text);
        if (!parsed) return TYPE_E_INVDATAREAD;
        return NewTypeLib(std::make_shared<const LibraryDescription>(std::move(*parsed)), pptlib);
    });
}
