#pragma once
// The attribute engine: one map from attribute ID to the attribute's IVI-C type and its getter and
// setter callbacks, filled once from the driver's table. A typed lookup refuses, before any
// callback runs and in this order, an unknown ID, a function of the wrong type, and a direction
// the attribute lacks; the callback then does the work and its status comes back unchanged.
#include <cstddef>
#include <type_traits>
#include <unordered_map>

#include "platform/ivi/ivictypes.h"

// The type tags of the attributes.
enum : ViInt32 {
    IVIC_ATTR_NONE = 0,
    IVIC_ATTR_INT32 = 1,
    IVIC_ATTR_REAL64 = 3,
    IVIC_ATTR_BOOLEAN = 4,
    IVIC_ATTR_SESSION = 5,
    IVIC_ATTR_STRING = 6,
};

constexpr ViStatus kViErrorInvalidAttribute = static_cast<ViStatus>(0xBFFA000C);
constexpr ViStatus kViErrorAttrNotWritable = static_cast<ViStatus>(0xBFFA000D);
constexpr ViStatus kViErrorAttrNotReadable = static_cast<ViStatus>(0xBFFA000E);
constexpr ViStatus kViErrorTypesDoNotMatch = static_cast<ViStatus>(0xBFFA0015);

template <class T>
struct IviCAttributeCallbacks {
    using Getter = ViStatus (*)(ViSession vi, ViConstString repCapIdentifier, T* attributeValue);
    using Setter = ViStatus (*)(ViSession vi, ViConstString repCapIdentifier, T attributeValue);
};
template <>
struct IviCAttributeCallbacks<ViString> {
    using Getter = ViStatus (*)(ViSession vi, ViConstString repCapIdentifier, ViInt32 bufferSize,
                                ViChar attributeValue[]);
    using Setter = ViStatus (*)(ViSession vi, ViConstString repCapIdentifier, ViConstString attributeValue);
};
template <class T>
using IviCGetter = typename IviCAttributeCallbacks<T>::Getter;
template <class T>
using IviCSetter = typename IviCAttributeCallbacks<T>::Setter;

// The type tag of an IVI-C attribute type.
template <class T>
constexpr ViInt32 kIviCAttributeType = std::is_same_v<T, ViInt32>     ? IVIC_ATTR_INT32
                                       : std::is_same_v<T, ViReal64>  ? IVIC_ATTR_REAL64
                                       : std::is_same_v<T, ViBoolean> ? IVIC_ATTR_BOOLEAN
                                       : std::is_same_v<T, ViSession> ? IVIC_ATTR_SESSION
                                       : std::is_same_v<T, ViString>  ? IVIC_ATTR_STRING
                                                                      : IVIC_ATTR_NONE;

// One entry: the type tag and the callbacks of that type (null where the attribute lacks one).
struct CIviCAttributeInfo {
    ViInt32 type = IVIC_ATTR_NONE;
    IviCGetter<ViInt32> getInt32 = nullptr;
    IviCSetter<ViInt32> setInt32 = nullptr;
    IviCGetter<ViReal64> getReal64 = nullptr;
    IviCSetter<ViReal64> setReal64 = nullptr;
    IviCGetter<ViBoolean> getBoolean = nullptr;
    IviCSetter<ViBoolean> setBoolean = nullptr;
    IviCGetter<ViString> getString = nullptr;
    IviCSetter<ViString> setString = nullptr;
};

class CIviCAttributeManager {
public:
    virtual ViStatus ReportError(ViSession vi, ViStatus status) = 0;

    // Adding an ID that is present replaces its entry.
    void AddAttribute(ViAttr id, IviCGetter<ViString> getter, IviCSetter<ViString> setter);
    void AddAttribute(ViAttr id, IviCGetter<ViBoolean> getter, IviCSetter<ViBoolean> setter);
    void AddAttribute(ViAttr id, IviCGetter<ViInt32> getter, IviCSetter<ViInt32> setter);
    void AddAttribute(ViAttr id, IviCGetter<ViReal64> getter, IviCSetter<ViReal64> setter);

    // 0 and the callback, or the engine's status (reported) and null. No attribute has the type
    // ViSession, so its lookups never find one.
    template <class T>
    ViStatus GetGetter(ViSession vi, ViAttr id, IviCGetter<T>* getter)
    {
        void (*found)() = nullptr;
        const ViStatus status = Lookup<T>(vi, id, true, &found);
        *getter = reinterpret_cast<IviCGetter<T>>(found);
        return status;
    }
    template <class T>
    ViStatus GetSetter(ViSession vi, ViAttr id, IviCSetter<T>* setter)
    {
        void (*found)() = nullptr;
        const ViStatus status = Lookup<T>(vi, id, false, &found);
        *setter = reinterpret_cast<IviCSetter<T>>(found);
        return status;
    }

    size_t GetAttributeCount() const { return m_attributes.size(); }
    bool IsFilled() const { return m_filled; }
    void SetFilled() { m_filled = true; }

protected:
    CIviCAttributeManager() = default;
    ~CIviCAttributeManager() = default;

private:
    template <class T>
    void Store(ViAttr id, IviCGetter<T> getter, IviCSetter<T> setter);
    template <class T>
    ViStatus Lookup(ViSession vi, ViAttr id, bool getter, void (**callback)());

    bool m_filled = false;
    std::unordered_map<ViAttr, CIviCAttributeInfo> m_attributes;
};

// Reports an engine failure with the status's own message text.
class CIviCAttributeMap final : public CIviCAttributeManager {
public:
    ViStatus ReportError(ViSession vi, ViStatus status) override;
};
