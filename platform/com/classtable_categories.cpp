// Component categories: which classes implement or require which categories, from the class
// table and from the registry, and the categories manager object that answers those questions.
#include <algorithm>
#include <new>
#include <set>

#include "platform/com/classtable.h"
#include "platform/com/classtable_objects.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"


namespace {

constexpr ULONG kAnyCategory = static_cast<ULONG>(-1);

std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path)
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD cch = 256;
        LSTATUS s = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s == ERROR_SUCCESS) names.emplace_back(name, cch);
    }
    RegCloseKey(key);
    return names;
}

std::vector<GUID> GuidSubkeys(HKEY root, const std::u16string& path)
{
    std::vector<GUID> out;
    for (const std::u16string& name : SubkeyNames(root, path)) {
        GUID guid{};
        if (SUCCEEDED(CLSIDFromString(name.c_str(), &guid))) out.push_back(guid);
    }
    return out;
}

void AddUnique(std::vector<GUID>& list, REFGUID guid)
{
    if (std::find(list.begin(), list.end(), guid) == list.end()) list.push_back(guid);
}

bool Contains(ULONG count, const CATID* list, REFGUID guid)
{
    return list && std::find(list, list + count, guid) != list + count;
}

bool Matches(REFCLSID clsid, ULONG cImplemented, const CATID* impl, ULONG cRequired, const CATID* req)
{
    if (cImplemented != kAnyCategory) {
        std::vector<CATID> implemented = ImplementedCategoriesOf(clsid);
        if (std::none_of(implemented.begin(), implemented.end(),
                         [&](REFGUID c) { return Contains(cImplemented, impl, c); }))
            return false;
    }
    if (cRequired != kAnyCategory) {
        std::vector<CATID> required = RequiredCategoriesOf(clsid);
        if (!std::all_of(required.begin(), required.end(), [&](REFGUID c) { return Contains(cRequired, req, c); }))
            return false;
    }
    return true;
}

class GuidEnumerator final : public tdc::com::RefCountedObject<IEnumGUID> {
public:
    explicit GuidEnumerator(std::vector<GUID> items, size_t position = 0)
        : items_(std::move(items)), position_(position)
    {
    }

    HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) override
    {
        if (!rgelt || (celt != 1 && !pceltFetched)) return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < celt && position_ < items_.size()) rgelt[fetched++] = items_[position_++];
        if (pceltFetched) *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        size_t left = items_.size() - position_;
        position_ += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumGUID** ppenum) override
    {
        if (!ppenum) return E_POINTER;
        *ppenum = new (std::nothrow) GuidEnumerator(items_, position_);
        return *ppenum ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<GUID> items_;
    size_t position_;
};

HRESULT HandOut(std::vector<GUID> items, IEnumGUID** out)
{
    if (!out) return E_POINTER;
    *out = new (std::nothrow) GuidEnumerator(std::move(items));
    return *out ? S_OK : E_OUTOFMEMORY;
}

class CategoriesManager final : public tdc::com::ProcessObject<ICatInformation> {
public:
    HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                    const CATID rgcatidReq[], IEnumCLSID** ppenumClsid) override
    {
        if (!ppenumClsid) return E_POINTER;
        *ppenumClsid = nullptr;
        if (BadList(cImplemented, rgcatidImpl) || BadList(cRequired, rgcatidReq)) return E_INVALIDARG;
        return CallNoThrow([&] {
            // Many keys, one look at each hive.
            tdc::registry::HiveReadScope oneLook;
            std::vector<CLSID> matching;
            for (REFCLSID clsid : KnownClasses())
                if (Matches(clsid, cImplemented, rgcatidImpl, cRequired, rgcatidReq)) matching.push_back(clsid);
            return HandOut(std::move(matching), ppenumClsid);
        });
    }
    HRESULT IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                const CATID rgcatidReq[]) override
    {
        if (BadList(cImplemented, rgcatidImpl) || BadList(cRequired, rgcatidReq)) return E_INVALIDARG;
        return CallNoThrow([&] {
            tdc::registry::HiveReadScope oneLook;
            return Matches(rclsid, cImplemented, rgcatidImpl, cRequired, rgcatidReq) ? S_OK : S_FALSE;
        });
    }
    HRESULT EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumCATID** ppenumCatid) override
    {
        return CallNoThrow([&] { return HandOut(ImplementedCategoriesOf(rclsid), ppenumCatid); });
    }
    HRESULT EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumCATID** ppenumCatid) override
    {
        return CallNoThrow([&] { return HandOut(RequiredCategoriesOf(rclsid), ppenumCatid); });
    }

private:
    // A count with no list to go with it.
    static bool BadList(ULONG count, const CATID* list) { return count != 0 && count != kAnyCategory && !list; }
};

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + GuidToOleString(clsid); }

}  // namespace

ICatInformation* StdComponentCategoriesManager()
{
    static CategoriesManager* manager = new CategoriesManager;  // used until exit
    return manager;
}

std::vector<CATID> ImplementedCategoriesOf(REFCLSID clsid)
{
    std::vector<CATID> out;
    for (const ClassEntry& e : RegisteredClasses())
        if (e.clsid == clsid)
            for (REFGUID c : e.implementedCategories) AddUnique(out, c);
    for (REFGUID c : GuidSubkeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Implemented Categories")) AddUnique(out, c);
    return out;
}

std::vector<CATID> RequiredCategoriesOf(REFCLSID clsid)
{
    std::vector<CATID> out;
    for (REFGUID c : GuidSubkeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Required Categories")) AddUnique(out, c);
    return out;
}

std::vector<CLSID> KnownClasses()
{
    std::vector<CLSID> out;
    for (const ClassEntry& e : RegisteredClasses()) AddUnique(out, e.clsid);
    for (REFGUID c : GuidSubkeys(HKEY_CLASSES_ROOT, u"CLSID")) AddUnique(out, c);
    return out;
}
