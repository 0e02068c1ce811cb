/*
 * Fills the attribute map and answers typed lookups from it. Each AddAttribute overload passes its
 * callbacks to Store, which writes them into the pair of entry fields that FieldsOf picks for the
 * type. Lookup finds the entry by ID, checks its tag and takes the callback out through the same
 * field pair, so storing and reading cannot disagree about the fields. Failures go through the
 * virtual ReportError, whose result becomes the lookup's status.
 */
#include "dfw/ivic/dfwivicattributes.h"

#include <utility>

#include "dfw/ivic/dfwivicerror.h"

namespace {

// The entry's fields for the callbacks of type T.
template <class T>
constexpr auto FieldsOf()
{
    // Strings are the fallback for every type not named here, so CallbackOf must turn away
    // ViSession and untagged types before it asks for fields.
    if constexpr (std::is_same_v<T, ViInt32>)
        return std::pair(&CIviCAttributeInfo::getInt32, &CIviCAttributeInfo::setInt32);
    else if constexpr (std::is_same_v<T, ViReal64>)
        return std::pair(&CIviCAttributeInfo::getReal64, &CIviCAttributeInfo::setReal64);
    else if constexpr (std::is_same_v<T, ViBoolean>)
        return std::pair(&CIviCAttributeInfo::getBoolean, &CIviCAttributeInfo::setBoolean);
    else return std::pair(&CIviCAttributeInfo::getString, &CIviCAttributeInfo::setString);
}

// The callback of the entry for type T and the direction asked, as a plain function pointer.
template <class T>
void (*CallbackOf(const CIviCAttributeInfo& info, bool getter))()
{
    if constexpr (kIviCAttributeType<T> == IVIC_ATTR_SESSION || kIviCAttributeType<T> == IVIC_ATTR_NONE) {
        return nullptr;
    } else {
        constexpr auto fields = FieldsOf<T>();
        // The cast only erases the signature; GetGetter and GetSetter cast back to the exact type
        // before anyone may call it.
        return getter ? reinterpret_cast<void (*)()>(info.*fields.first)
                      : reinterpret_cast<void (*)()>(info.*fields.second);
    }
}

}  // namespace

template <class T>
void CIviCAttributeManager::Store(ViAttr id, IviCGetter<T> getter, IviCSetter<T> setter)
{
    constexpr auto fields = FieldsOf<T>();
    CIviCAttributeInfo info;
    info.type = kIviCAttributeType<T>;
    info.*fields.first = getter;
    info.*fields.second = setter;
    // The whole entry is replaced, so adding an ID again also drops the callbacks of its earlier
    // type.
    m_attributes[id] = info;
}

void CIviCAttributeManager::AddAttribute(ViAttr id, IviCGetter<ViString> getter, IviCSetter<ViString> setter)
{
    Store<ViString>(id, getter, setter);
}
void CIviCAttributeManager::AddAttribute(ViAttr id, IviCGetter<ViBoolean> getter, IviCSetter<ViBoolean> setter)
{
    Store<ViBoolean>(id, getter, setter);
}
void CIviCAttributeManager::AddAttribute(ViAttr id, IviCGetter<ViInt32> getter, IviCSetter<ViInt32> setter)
{
    Store<ViInt32>(id, getter, setter);
}
void CIviCAttributeManager::AddAttribute(ViAttr id, IviCGetter<ViReal64> getter, IviCSetter<ViReal64> setter)
{
    Store<ViReal64>(id, getter, setter);
}

template <class T>
ViStatus CIviCAttributeManager::Lookup(ViSession vi, ViAttr id, bool getter, void (**callback)())
{
    *callback = nullptr;
    const auto found = m_attributes.find(id);
    if (found == m_attributes.end()) return ReportError(vi, kViErrorInvalidAttribute);
    // Must precede the callback check: an Int32 entry asked for as ViReal64 has null real fields
    // and would otherwise be reported as not readable or not writable.
    if (found->second.type != kIviCAttributeType<T>) return ReportError(vi, kViErrorTypesDoNotMatch);
    void (*const entry)() = CallbackOf<T>(found->second, getter);
    if (!entry) return ReportError(vi, getter ? kViErrorAttrNotReadable : kViErrorAttrNotWritable);
    *callback = entry;
    return VI_SUCCESS;
}

// The header's templates call Lookup, whose body is only here, so each type they are used with
// needs an instantiation.
template ViStatus CIviCAttributeManager::Lookup<ViInt32>(ViSession, ViAttr, bool, void (**)());
template ViStatus CIviCAttributeManager::Lookup<ViReal64>(ViSession, ViAttr, bool, void (**)());
template ViStatus CIviCAttributeManager::Lookup<ViBoolean>(ViSession, ViAttr, bool, void (**)());
template ViStatus CIviCAttributeManager::Lookup<ViSession>(ViSession, ViAttr, bool, void (**)());
template ViStatus CIviCAttributeManager::Lookup<ViString>(ViSession, ViAttr, bool, void (**)());

ViStatus CIviCAttributeMap::ReportError(ViSession vi, ViStatus status)
{
    return SetIviCError(vi, status, GetStatusMessage(status));
}
