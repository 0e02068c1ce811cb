// Component categories: which classes implement or require which categories, from the class
// table and from the registry, and the categories manager object that answers those questions.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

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

// One question of EnumClassesOfCategories: a list of categories, or any category at all.
struct CategoryList {
    bool any = false;
    std::vector<CATID> ids;
    CategoryList(ULONG count, const CATID* list) : any(count == kAnyCategory)
    {
        if (!any && count != 0) ids.assign(list, list + count);
    }
    bool operator==(const CategoryList&) const = default;
};

// The answers to the last few questions, each with what it was worked out from: the version of
// each hive (its parsed tree, held so that no later version can take its address) and of the
// class table. The answer holds only while all three are what they were, so a change by this
// process or another is seen at the next question. Reads inside a thread's open hive batch see
// trees that change in place; they are neither answered from here nor kept.
class CategoryAnswers {
public:
    struct Sources {
        std::shared_ptr<const tdc::registry::RegNode> machine;
        std::shared_ptr<const tdc::registry::RegNode> user;
        unsigned long long classTable = 0;
        bool operator==(const Sources&) const = default;
    };

    // The hives as the calling thread's read scope now pins them, and the class table; read before
    // the answer is worked out, so that a change meanwhile makes the answer a stale one.
    static Sources Current()
    {
        Sources now;
        now.classTable = RegisteredClassesVersion();
        now.machine = tdc::registry::MachineHive().Read();
        now.user = tdc::registry::UserHive().Read();
        return now;
    }

    bool Find(const CategoryList& implemented, const CategoryList& required, const Sources& sources,
              std::vector<CLSID>* classes)
    {
        std::lock_guard lock(mutex_);
        for (const Answer& answer : answers_) {
            if (answer.implemented == implemented && answer.required == required && answer.sources == sources) {
                *classes = answer.classes;
                return true;
            }
        }
        return false;
    }

    void Keep(CategoryList implemented, CategoryList required, Sources sources, const std::vector<CLSID>& classes)
    {
        Answer answer{std::move(implemented), std::move(required), std::move(sources), classes};
        std::lock_guard lock(mutex_);
        // A newer answer to the same question replaces the older; past the limit the oldest goes.
        std::erase_if(answers_, [&](const Answer& old) {
            return old.implemented == answer.implemented && old.required == answer.required;
        });
        if (answers_.size() == kKept) answers_.erase(answers_.begin());
        answers_.push_back(std::move(answer));
    }

private:
    struct Answer {
        CategoryList implemented;
        CategoryList required;
        Sources sources;
        std::vector<CLSID> classes;
    };
    static constexpr size_t kKept = 8;
    std::mutex mutex_;
    std::vector<Answer> answers_;
};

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
            const bool keepable = !tdc::registry::HiveBatchOpen();
            CategoryList implemented(cImplemented, rgcatidImpl);
            CategoryList required(cRequired, rgcatidReq);
            CategoryAnswers::Sources sources;
            std::vector<CLSID> matching;
            if (keepable) {
                sources = CategoryAnswers::Current();
                if (answers_.Find(implemented, required, sources, &matching)) return HandOut(std::move(matching), ppenumClsid);
            }
            for (REFCLSID clsid : KnownClasses())
                if (Matches(clsid, cImplemented, rgcatidImpl, cRequired, rgcatidReq)) matching.push_back(clsid);
            if (keepable) answers_.Keep(std::move(implemented), std::move(required), std::move(sources), matching);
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

    CategoryAnswers answers_;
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
