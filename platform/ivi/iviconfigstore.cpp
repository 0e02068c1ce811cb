/*
 * Loads a configuration store file and serves what it held through COM-style getters. Deserialize
 * has IviReadStoreFile fill a new IviStoreContents, keeps it beside the earlier ones and points
 * m_contents at it; the store's getters and GetDriverSession read through that pointer. Entries
 * and collections answer from their own fields, so one fetched before a reload goes on showing the
 * older contents. m_contents and m_lastError change without a lock, so a caller sharing a store
 * between threads has to serialize its calls.
 */
#include "platform/ivi/iviconfigstore.h"

#include <cstdlib>
#include <new>

#include "platform/com/errordescription.h"
#include "platform/ivi/iviconfigreader.h"
#include "platform/win32/registry.h"

namespace {

// A null text becomes an empty view, since building a u16string_view from a null pointer is
// undefined. The view owns nothing and must not outlive text.
std::u16string_view OleView(LPCOLESTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The out-parameter conventions of every member: E_POINTER for a null output, a fresh BSTR per
// string (E_OUTOFMEMORY when none can be made), plain values and pointers copied.
HRESULT IviReturn(std::u16string_view value, BSTR* pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    // A null BSTR is taken to mean a failed allocation, so an empty value has to come back as a
    // zero-length BSTR and not as null.
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// T must deduce to the same type from both arguments. A u16string with a BSTR* cannot do that and
// so falls to the string overload above; a number must already have the exact type of its output.
template <class T>
HRESULT IviReturn(T value, T* pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = value;
    return S_OK;
}

}  // namespace

HRESULT IviNamedEntry::get_Name(BSTR* pVal) { return IviReturn(m_name, pVal); }

template <class T>
HRESULT IviCollection<T>::get_Count(LONG* pVal)
{
    // The cast gives IviReturn a LONG to match LONG*; a bare size_t would not deduce.
    return IviReturn(static_cast<LONG>(m_items.size()), pVal);
}

template <class T>
HRESULT IviCollection<T>::get_Item(LONG index, T** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The test for index < 1 comes first, so that a negative index is never cast to a huge size_t.
    // With three items, index 3 reads m_items[2], while 0 and 4 give DISP_E_BADINDEX.
    if (index < 1 || static_cast<size_t>(index) > m_items.size()) return DISP_E_BADINDEX;
    *pVal = m_items[static_cast<size_t>(index) - 1];
    return S_OK;
}

template <class T>
HRESULT IviCollection<T>::get_Item(LPCOLESTR name, T** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // A linear search in stored order: among entries of the same name the first wins, and the
    // later ones can be reached only by index.
    for (T* item : m_items) {
        if (item->NameText() == OleView(name)) {
            *pVal = item;
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// The member bodies are in this source file, so other units can link only to the element types
// instantiated here. A new collection type needs its own line, and its elements need NameText().
template class IviCollection<IviDataComponent>;
template class IviCollection<IviPhysicalName>;
template class IviCollection<IviSoftwareModule>;
template class IviCollection<IviVirtualRange>;
template class IviCollection<IviVirtualName>;
template class IviCollection<IviDriverSession>;
template class IviCollection<IviHardwareAsset>;
template class IviCollection<IviLogicalName>;

HRESULT IviDataComponent::get_Description(BSTR* pVal) { return IviReturn(m_description, pVal); }
HRESULT IviDataComponent::get_Type(BSTR* pVal) { return IviReturn(std::u16string_view(m_type), pVal); }

HRESULT IviStructure::get_DataComponents(IviDataComponentCollection** pVal)
{
    return IviReturn(&m_dataComponents, pVal);
}

// Stored and Returned differ only for strings, where the u16string is copied into a new BSTR; the
// other three types go through the plain copying overload.
template <class Stored, class Returned, const char16_t* TypeName>
HRESULT IviValueComponent<Stored, Returned, TypeName>::get_Value(Returned* pVal)
{
    return IviReturn(m_value, pVal);
}
template class IviValueComponent<VARIANT_BOOL, VARIANT_BOOL, kIviBooleanType>;
template class IviValueComponent<LONG, LONG, kIviIntegerType>;
template class IviValueComponent<double, double, kIviRealType>;
template class IviValueComponent<std::u16string, BSTR, kIviStringType>;

HRESULT IviConfigComponent::get_Description(BSTR* pVal) { return IviReturn(m_description, pVal); }
HRESULT IviConfigComponent::get_DataComponents(IviDataComponentCollection** pVal)
{
    return IviReturn(&m_dataComponents, pVal);
}

HRESULT IviHardwareAsset::get_IOResourceDescriptor(BSTR* pVal) { return IviReturn(m_ioResourceDescriptor, pVal); }
HRESULT IviPhysicalName::get_RCName(BSTR* pVal) { return IviReturn(m_rcName, pVal); }
HRESULT IviSoftwareModule::get_PhysicalNames(IviPhysicalNameCollection** pVal)
{
    return IviReturn(&m_physicalNames, pVal);
}

HRESULT IviVirtualRange::get_Min(LONG* pVal) { return IviReturn(m_min, pVal); }
HRESULT IviVirtualRange::get_Max(LONG* pVal) { return IviReturn(m_max, pVal); }
HRESULT IviVirtualRange::get_StartingPhysicalIndex(LONG* pVal) { return IviReturn(m_startingPhysicalIndex, pVal); }
HRESULT IviVirtualName::get_MapTo(BSTR* pVal) { return IviReturn(m_mapTo, pVal); }
HRESULT IviVirtualName::get_VirtualRanges(IviVirtualRangeCollection** pVal)
{
    return IviReturn(&m_virtualRanges, pVal);
}

HRESULT IviDriverSession::get_SoftwareModule(IviSoftwareModule** pVal) { return IviReturn(m_softwareModule, pVal); }
HRESULT IviDriverSession::get_SoftwareModuleName(BSTR* pVal)
{
    // A session without a module gives an empty string and S_OK, so this result alone does not
    // tell it from a module with an empty name.
    return IviReturn(m_softwareModule ? std::u16string_view(m_softwareModule->NameText()) : std::u16string_view(), pVal);
}
HRESULT IviDriverSession::get_HardwareAsset(IviHardwareAsset** pVal) { return IviReturn(m_hardwareAsset, pVal); }
HRESULT IviDriverSession::get_VirtualNames(IviVirtualNameCollection** pVal) { return IviReturn(&m_virtualNames, pVal); }
HRESULT IviDriverSession::get_Cache(VARIANT_BOOL* pVal) { return IviReturn(m_cache, pVal); }
HRESULT IviDriverSession::get_InterchangeCheck(VARIANT_BOOL* pVal) { return IviReturn(m_interchangeCheck, pVal); }
HRESULT IviDriverSession::get_QueryInstrStatus(VARIANT_BOOL* pVal) { return IviReturn(m_queryInstrStatus, pVal); }
HRESULT IviDriverSession::get_RangeCheck(VARIANT_BOOL* pVal) { return IviReturn(m_rangeCheck, pVal); }
HRESULT IviDriverSession::get_RecordCoercions(VARIANT_BOOL* pVal) { return IviReturn(m_recordCoercions, pVal); }
HRESULT IviDriverSession::get_Simulate(VARIANT_BOOL* pVal) { return IviReturn(m_simulate, pVal); }
HRESULT IviDriverSession::get_DriverSetup(BSTR* pVal) { return IviReturn(m_driverSetup, pVal); }

HRESULT IviLogicalName::get_Session(IviDriverSession** pVal) { return IviReturn(m_session, pVal); }

std::string GetIviStandardRootDirForStore()
{
    // A missing registry value reads as an empty string, which get_MasterLocation takes as an
    // unknown root.
    return RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir").value_or(std::string());
}

IviConfigStore::IviConfigStore()
{
    // Starting with one empty generation keeps m_contents non-null, so the getters work before the
    // first Deserialize and give empty texts, zero versions and empty collections.
    m_generations.push_back(std::make_unique<IviStoreContents>());
    m_contents = m_generations.back().get();
    // The environment is read once, here. The path is only remembered; Deserialize does not fall
    // back to it and needs its location passed in.
    if (const char* path = std::getenv(kIviProcessDefaultStoreVariable)) m_processDefaultLocation = OleFromNarrow(path);
}

IviConfigStore::~IviConfigStore() = default;

HRESULT IviConfigStore::CreateInstance(std::unique_ptr<IviConfigStore>* store) noexcept
{
    if (!store) return E_POINTER;
    try {
        *store = std::make_unique<IviConfigStore>();
        return S_OK;
    } catch (...) {
        // On failure the caller's pointer ends up null, and a store it held before is destroyed.
        store->reset();
        return E_OUTOFMEMORY;
    }
}

// The reason goes where a COM caller looks for it, the thread's error object, as well.
HRESULT IviConfigStore::Fail(HRESULT hr, std::string description)
{
    // description is moved from here, so the next line has to pass m_lastError.
    m_lastError = std::move(description);
    return SetErrorDescription(hr, m_lastError, u"IviConfigServer.IviConfigStore");
}

HRESULT IviConfigStore::get_Name(BSTR* pVal) { return IviReturn(m_contents->name, pVal); }
HRESULT IviConfigStore::get_Description(BSTR* pVal) { return IviReturn(m_contents->description, pVal); }
HRESULT IviConfigStore::get_Vendor(BSTR* pVal) { return IviReturn(m_contents->vendor, pVal); }
HRESULT IviConfigStore::get_Revision(BSTR* pVal) { return IviReturn(m_contents->revision, pVal); }
HRESULT IviConfigStore::get_SpecificationMajorVersion(LONG* pVal)
{
    return IviReturn(m_contents->specificationMajorVersion, pVal);
}
HRESULT IviConfigStore::get_SpecificationMinorVersion(LONG* pVal)
{
    return IviReturn(m_contents->specificationMinorVersion, pVal);
}

HRESULT IviConfigStore::get_MasterLocation(BSTR* pVal)
{
    try {
        std::string root = GetIviStandardRootDirForStore();
        // This has to precede root.back(), which is undefined on an empty string.
        if (root.empty()) return IviReturn(std::u16string_view(), pVal);
        // Both "/opt/ivi" and "/opt/ivi/" lead to "/opt/ivi/Data/IviConfigurationStore.xml".
        if (root.back() != '/') root += '/';
        return IviReturn(OleFromNarrow(root + "Data/IviConfigurationStore.xml"), pVal);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IviConfigStore::get_ProcessDefaultLocation(BSTR* pVal) { return IviReturn(m_processDefaultLocation, pVal); }

HRESULT IviConfigStore::put_ProcessDefaultLocation(LPCOLESTR location)
{
    try {
        // A null location clears the setting.
        m_processDefaultLocation = OleView(location);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IviConfigStore::get_ActualLocation(BSTR* pVal) { return IviReturn(m_actualLocation, pVal); }

HRESULT IviConfigStore::Deserialize(LPCOLESTR location)
{
    try {
        std::string path = NarrowFromOle(OleView(location));
        if (path.empty()) return Fail(IVICONFIG_E_FILE_NOT_FOUND, "No configuration store location was given.");
        // The file is read into a separate object, so when the reader refuses it the partly filled
        // contents are dropped and m_contents still points at the previous generation.
        auto contents = std::make_unique<IviStoreContents>();
        std::string error;
        HRESULT hr = IviReadStoreFile(path, *contents, &error);
        if (FAILED(hr)) return Fail(hr, std::move(error));
        // Earlier generations stay: what they handed out must stay valid.
        m_generations.push_back(std::move(contents));
        // Growing the vector moves the unique_ptrs but not the contents they own, so m_contents
        // and the collection pointers already handed out survive it. Each successful load adds a
        // generation that is freed only with the store.
        m_contents = m_generations.back().get();
        m_actualLocation = OleView(location);
        m_lastError.clear();
        return S_OK;
    } catch (...) {
        return Fail(E_OUTOFMEMORY, "Out of memory while reading the configuration store.");
    }
}

HRESULT IviConfigStore::get_SoftwareModules(IviSoftwareModuleCollection** pVal)
{
    // The address lies inside the current generation, so a caller has to fetch the collection
    // again after Deserialize to see the new entries.
    return IviReturn(&m_contents->softwareModules, pVal);
}
HRESULT IviConfigStore::get_HardwareAssets(IviHardwareAssetCollection** pVal)
{
    return IviReturn(&m_contents->hardwareAssets, pVal);
}
HRESULT IviConfigStore::get_DriverSessions(IviDriverSessionCollection** pVal)
{
    return IviReturn(&m_contents->driverSessions, pVal);
}
HRESULT IviConfigStore::get_LogicalNames(IviLogicalNameCollection** pVal)
{
    return IviReturn(&m_contents->logicalNames, pVal);
}

HRESULT IviConfigStore::GetDriverSession(LPCOLESTR name, IviDriverSession** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    try {
        const std::string store = "The configuration store '" + NarrowFromOle(m_actualLocation) + "'";
        IviLogicalName* logicalName = nullptr;
        // A matching logical name settles the search. If it has no session the call fails, even
        // when a driver session has the same name.
        if (SUCCEEDED(m_contents->logicalNames.get_Item(name, &logicalName))) {
            logicalName->get_Session(pVal);
            if (*pVal) return S_OK;
            return Fail(TYPE_E_ELEMENTNOTFOUND, store + " has the logical name '" + NarrowFromOle(OleView(name)) +
                                                    "', but it does not refer to a driver session.");
        }
        // get_Item sets *pVal to null before it searches, so a failed lookup leaves the caller
        // with null.
        if (SUCCEEDED(m_contents->driverSessions.get_Item(name, pVal))) return S_OK;
        return Fail(TYPE_E_ELEMENTNOTFOUND,
                    store + " has no logical name or driver session '" + NarrowFromOle(OleView(name)) + "'.");
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
