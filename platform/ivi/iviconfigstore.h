#pragma once
// The IVI Configuration Server as this platform stands it in: the configuration store file read
// into memory and offered through the members of the published server's interfaces, with COM-style
// HRESULT results (no exception leaves a member).
//
// Objects handed out belong to their store and stay valid as long as the store lives, across later
// Deserialize calls too. Collections take 1-based indices or a name (compared exactly), standing in
// for the published Item(VARIANT). Texts travel as the platform's 8-bit conversions carry them: one
// code unit per byte of the file's UTF-8 and of a location's path, so they narrow back unchanged.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The published server's class id, under which the class table will register the store.
inline const CLSID& CLSID_IviConfigStore()
{
    static const CLSID clsid = GuidFromString("{EBC90D48-10D2-4E40-AE35-C993E127B815}");
    return clsid;
}

// Refusals of Deserialize: no file, a file that cannot be read (or is too large to be a store,
// or expands to more virtual names than a driver session can sensibly hold), a malformed store.
constexpr HRESULT IVICONFIG_E_FILE_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT IVICONFIG_E_CANTREAD = HRESULT_FROM_WIN32(ERROR_CANTREAD);
constexpr HRESULT IVICONFIG_E_INVALID_DATA = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA
// A store file larger than this is refused before it is read.
constexpr size_t kIviMaxStoreFileBytes = 16u << 20;
// The virtual names that the ranges of one driver session may expand to.
constexpr int64_t kIviMaxVirtualNamesPerSession = 4096;

class IviObject {
public:
    virtual ~IviObject() = default;
};

class IviNamedEntry : public IviObject {
public:
    HRESULT get_Name(BSTR* pVal);
    const std::u16string& NameText() const { return m_name; }

protected:
    friend class IviStoreReader;
    std::u16string m_name;
};

// The collections of the published server, one template over the element type.
template <class T>
class IviCollection : public IviObject {
public:
    HRESULT get_Count(LONG* pVal);
    HRESULT get_Item(LONG index, T** pVal);        // 1-based
    HRESULT get_Item(LPCOLESTR name, T** pVal);    // by Name; a null name reads as empty

private:
    friend class IviStoreReader;
    std::vector<T*> m_items;
};

// Calls visit(item) for every item of a collection in index order until one fails; the first
// failure (of the collection or of visit) is the result. A null collection has no items.
template <class T, class Visit>
HRESULT IviForEach(IviCollection<T>* collection, Visit visit)
{
    LONG count = 0;
    HRESULT hr = collection ? collection->get_Count(&count) : S_OK;
    for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
        T* item = nullptr;
        hr = collection->get_Item(i, &item);
        if (SUCCEEDED(hr)) hr = visit(item);
    }
    return hr;
}

class IviDataComponent;
using IviDataComponentCollection = IviCollection<IviDataComponent>;

class IviDataComponent : public IviNamedEntry {
public:
    HRESULT get_Description(BSTR* pVal);
    // "Boolean", "Integer", "Real", "String", "Structure" or "APIReference", from the entry's class.
    HRESULT get_Type(BSTR* pVal);

protected:
    friend class IviStoreReader;
    explicit IviDataComponent(const char16_t* type) : m_type(type) {}
    std::u16string m_description;
    const char16_t* m_type;
};

class IviStructure : public IviDataComponent {
public:
    IviStructure() : IviDataComponent(u"Structure") {}
    HRESULT get_DataComponents(IviDataComponentCollection** pVal);

private:
    friend class IviStoreReader;
    IviDataComponentCollection m_dataComponents;
};

// The typed components: Value of the type the published interfaces give it.
template <class Stored, class Returned, const char16_t* TypeName>
class IviValueComponent : public IviDataComponent {
public:
    IviValueComponent() : IviDataComponent(TypeName) {}
    HRESULT get_Value(Returned* pVal);

private:
    friend class IviStoreReader;
    Stored m_value{};
};
inline constexpr char16_t kIviBooleanType[] = u"Boolean";
inline constexpr char16_t kIviIntegerType[] = u"Integer";
inline constexpr char16_t kIviRealType[] = u"Real";
inline constexpr char16_t kIviStringType[] = u"String";
inline constexpr char16_t kIviAPIReferenceType[] = u"APIReference";
using IviBoolean = IviValueComponent<VARIANT_BOOL, VARIANT_BOOL, kIviBooleanType>;
using IviInteger = IviValueComponent<LONG, LONG, kIviIntegerType>;
using IviReal = IviValueComponent<double, double, kIviRealType>;
using IviString = IviValueComponent<std::u16string, BSTR, kIviStringType>;

class IviAPIReference : public IviDataComponent {
public:
    IviAPIReference() : IviDataComponent(kIviAPIReferenceType) {}
};

// The query for one of a data component's typed interfaces: E_NOINTERFACE (and null) when the
// component is of another type.
template <class T>
HRESULT IviQuery(IviDataComponent* component, T** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = dynamic_cast<T*>(component);
    return *pVal ? S_OK : E_NOINTERFACE;
}

// The members every configurable component has.
class IviConfigComponent : public IviNamedEntry {
public:
    HRESULT get_Description(BSTR* pVal);
    HRESULT get_DataComponents(IviDataComponentCollection** pVal);

protected:
    friend class IviStoreReader;
    std::u16string m_description;
    IviDataComponentCollection m_dataComponents;
};

class IviHardwareAsset : public IviConfigComponent {
public:
    HRESULT get_IOResourceDescriptor(BSTR* pVal);

private:
    friend class IviStoreReader;
    std::u16string m_ioResourceDescriptor;
};

class IviPhysicalName : public IviNamedEntry {
public:
    HRESULT get_RCName(BSTR* pVal);

private:
    friend class IviStoreReader;
    std::u16string m_rcName;
};
using IviPhysicalNameCollection = IviCollection<IviPhysicalName>;

class IviSoftwareModule : public IviConfigComponent {
public:
    HRESULT get_PhysicalNames(IviPhysicalNameCollection** pVal);

private:
    friend class IviStoreReader;
    IviPhysicalNameCollection m_physicalNames;
};
using IviSoftwareModuleCollection = IviCollection<IviSoftwareModule>;

class IviVirtualRange : public IviNamedEntry {
public:
    HRESULT get_Min(LONG* pVal);
    HRESULT get_Max(LONG* pVal);
    HRESULT get_StartingPhysicalIndex(LONG* pVal);

private:
    friend class IviStoreReader;
    LONG m_min = 0;
    LONG m_max = 0;
    LONG m_startingPhysicalIndex = 0;
};
using IviVirtualRangeCollection = IviCollection<IviVirtualRange>;

class IviVirtualName : public IviNamedEntry {
public:
    HRESULT get_MapTo(BSTR* pVal);
    HRESULT get_VirtualRanges(IviVirtualRangeCollection** pVal);

private:
    friend class IviStoreReader;
    std::u16string m_mapTo;
    IviVirtualRangeCollection m_virtualRanges;
};
using IviVirtualNameCollection = IviCollection<IviVirtualName>;

class IviDriverSession : public IviConfigComponent {
public:
    // The session's software module and hardware asset; S_OK with null when it has none.
    HRESULT get_SoftwareModule(IviSoftwareModule** pVal);
    HRESULT get_SoftwareModuleName(BSTR* pVal);
    HRESULT get_HardwareAsset(IviHardwareAsset** pVal);
    HRESULT get_VirtualNames(IviVirtualNameCollection** pVal);
    HRESULT get_Cache(VARIANT_BOOL* pVal);
    HRESULT get_InterchangeCheck(VARIANT_BOOL* pVal);
    HRESULT get_QueryInstrStatus(VARIANT_BOOL* pVal);
    HRESULT get_RangeCheck(VARIANT_BOOL* pVal);
    HRESULT get_RecordCoercions(VARIANT_BOOL* pVal);
    HRESULT get_Simulate(VARIANT_BOOL* pVal);
    HRESULT get_DriverSetup(BSTR* pVal);

private:
    friend class IviStoreReader;
    IviSoftwareModule* m_softwareModule = nullptr;
    IviHardwareAsset* m_hardwareAsset = nullptr;
    IviVirtualNameCollection m_virtualNames;
    VARIANT_BOOL m_cache = VARIANT_FALSE;
    VARIANT_BOOL m_interchangeCheck = VARIANT_FALSE;
    VARIANT_BOOL m_queryInstrStatus = VARIANT_FALSE;
    VARIANT_BOOL m_rangeCheck = VARIANT_FALSE;
    VARIANT_BOOL m_recordCoercions = VARIANT_FALSE;
    VARIANT_BOOL m_simulate = VARIANT_FALSE;
    std::u16string m_driverSetup;
};
using IviDriverSessionCollection = IviCollection<IviDriverSession>;
using IviHardwareAssetCollection = IviCollection<IviHardwareAsset>;

class IviLogicalName : public IviNamedEntry {
public:
    // The driver session the name leads to; null when it names a session of another kind.
    HRESULT get_Session(IviDriverSession** pVal);

private:
    friend class IviStoreReader;
    IviDriverSession* m_session = nullptr;
};
using IviLogicalNameCollection = IviCollection<IviLogicalName>;

// Everything one Deserialize read; the store keeps every generation it loaded.
struct IviStoreContents {
    std::u16string name, description, vendor, revision;
    LONG specificationMajorVersion = 0;
    LONG specificationMinorVersion = 0;
    IviSoftwareModuleCollection softwareModules;
    IviHardwareAssetCollection hardwareAssets;
    IviDriverSessionCollection driverSessions;
    IviLogicalNameCollection logicalNames;
    // Why each malformed entry was left out, in the order they were met.
    std::vector<std::string> skippedEntries;
    std::vector<std::unique_ptr<IviObject>> owned;
};

// The IVI root folder as the store finds it: HKLM "SOFTWARE\IVI" "IviStandardRootDir", or empty.
std::string GetIviStandardRootDirForStore();
// The environment variable that may name the process's default store file.
inline constexpr char kIviProcessDefaultStoreVariable[] = "TAVROLENDC_IVI_STORE";

class IviConfigStore : public IviObject {
public:
    IviConfigStore();
    ~IviConfigStore() override;
    // Creation as by the server's class id.
    static HRESULT CreateInstance(std::unique_ptr<IviConfigStore>* store) noexcept;

    HRESULT get_Name(BSTR* pVal);
    HRESULT get_Description(BSTR* pVal);
    HRESULT get_Vendor(BSTR* pVal);
    HRESULT get_Revision(BSTR* pVal);
    HRESULT get_SpecificationMajorVersion(LONG* pVal);
    HRESULT get_SpecificationMinorVersion(LONG* pVal);
    // IviConfigurationStore.xml in the IVI data folder ("Data") under the IVI root; empty when the
    // root is unknown.
    HRESULT get_MasterLocation(BSTR* pVal);
    // Empty unless set, or named by the environment when the store was created.
    HRESULT get_ProcessDefaultLocation(BSTR* pVal);
    HRESULT put_ProcessDefaultLocation(LPCOLESTR location);
    // The file the last successful Deserialize read.
    HRESULT get_ActualLocation(BSTR* pVal);

    // Loads the store from the file. On failure the store keeps what it held and the reason is
    // in LastErrorDescription and the thread's error object.
    HRESULT Deserialize(LPCOLESTR location);

    HRESULT get_SoftwareModules(IviSoftwareModuleCollection** pVal);
    HRESULT get_HardwareAssets(IviHardwareAssetCollection** pVal);
    HRESULT get_DriverSessions(IviDriverSessionCollection** pVal);
    HRESULT get_LogicalNames(IviLogicalNameCollection** pVal);
    // The driver session that a logical name or a driver-session name leads to, the logical
    // names first; TYPE_E_ELEMENTNOTFOUND when there is none.
    HRESULT GetDriverSession(LPCOLESTR name, IviDriverSession** pVal);

    // The entries that the last successful Deserialize left out as malformed, each with its reason.
    const std::vector<std::string>& SkippedEntries() const { return m_contents->skippedEntries; }
    // The reason of the last failed Deserialize or GetDriverSession.
    const std::string& LastErrorDescription() const { return m_lastError; }

private:
    HRESULT Fail(HRESULT hr, std::string description);

    IviStoreContents* m_contents;
    std::vector<std::unique_ptr<IviStoreContents>> m_generations;
    std::u16string m_processDefaultLocation;
    std::u16string m_actualLocation;
    std::string m_lastError;
};

// Every virtual name that a driver session's names and ranges expand to, in index order, each with
// its physical name: "%s%d" of the name and k, and of MapTo and k + StartingPhysicalIndex - Min,
// for k from Min to Max of each range; a name without ranges maps to MapTo as it is. Computed
// without overflow; a session that would give more than kIviMaxVirtualNamesPerSession names is
// refused with IVICONFIG_E_CANTREAD.
struct IviVirtualNameMapping {
    std::u16string virtualName;
    std::u16string physicalName;
};
HRESULT IviExpandVirtualNames(IviDriverSession* session, std::vector<IviVirtualNameMapping>* mappings) noexcept;
// The number of names IviExpandVirtualNames would give, with the same refusal.
HRESULT IviCountVirtualNames(IviDriverSession* session, int64_t* count) noexcept;

TDC_PLATFORM_API_END
