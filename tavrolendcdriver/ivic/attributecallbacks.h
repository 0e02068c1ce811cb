#pragma once
// The getter and setter callbacks of the attribute table: each is the one call frame over the
// property that its table line names, in the shape of the line's scope.
#include <string_view>

#include "dfw/ivic/dfwivicattributes.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

enum class AttributeScope { Channel, Driver, Inherent, Identity };

template <AttributeScope S, bool text>
constexpr ivicframe::Options kAttributeRead{
    .sessionPath = S != AttributeScope::Identity,
    .outputsByHResult = S == AttributeScope::Inherent || S == AttributeScope::Identity,
    // A string attribute of the driver answers the buffer rule's result, also after a warning.
    .copyReplacesWarning = text && (S == AttributeScope::Channel || S == AttributeScope::Driver),
};

// A read asks the first channel the selector names; a write sets each in order. The root's
// attributes do not read the selector.
template <AttributeScope S, auto Member, ivicframe::Options Opt, class I, class... C>
ViStatus ReadAttribute(ViSession vi, ViConstString selector, std::string_view names, C... c) noexcept
{
    if constexpr (S == AttributeScope::Channel)
        return ivicframe::OnFirstChannel<Member, Opt, I>(vi, selector, names, c...);
    else
        return ivicframe::OnRoot<Member, Opt, I>(vi, names, c...);
}

template <AttributeScope S, auto Member, class I, class... C>
ViStatus WriteAttribute(ViSession vi, ViConstString selector, std::string_view names, C... c) noexcept
{
    if constexpr (S == AttributeScope::Channel)
        return ivicframe::OnEachChannel<Member, ivicframe::Options{}, I>(vi, selector, names, c...);
    else
        return ivicframe::OnRoot<Member, ivicframe::Options{}, I>(vi, names, c...);
}

template <class T, AttributeScope S, class I>
struct AttributeCallbacks {
    template <auto Get>
    static ViStatus Read(ViSession vi, ViConstString selector, T* value) noexcept
    {
        return ReadAttribute<S, Get, kAttributeRead<S, false>, I>(vi, selector, "(AttributeValue)", value);
    }
    template <auto Put>
    static ViStatus Write(ViSession vi, ViConstString selector, T value) noexcept
    {
        return WriteAttribute<S, Put, I>(vi, selector, "(AttributeValue)", value);
    }
};

template <AttributeScope S, class I>
struct AttributeCallbacks<ViString, S, I> {
    template <auto Get>
    static ViStatus Read(ViSession vi, ViConstString selector, ViInt32 bufferSize, ViChar value[]) noexcept
    {
        return ReadAttribute<S, Get, kAttributeRead<S, true>, I>(vi, selector, "(BufferSize, AttributeValue)",
                                                                   bufferSize, value);
    }
    template <auto Put>
    static ViStatus Write(ViSession vi, ViConstString selector, ViConstString value) noexcept
    {
        return WriteAttribute<S, Put, I>(vi, selector, "(AttributeValue)", value);
    }
};

// A row as the checks and the tests see it.
enum class AttributeAccess { RW, R, W };
struct AttributeRow {
    ViAttr id;
    ViInt32 type;
    AttributeAccess access;
    AttributeScope scope;
    std::string_view interfaceName;  // empty for a constant text
    std::string_view property;
};

// The rows in table order.
const AttributeRow* AttributeRowsBegin() noexcept;
const AttributeRow* AttributeRowsEnd() noexcept;

// The attribute map, filled on first use.
CIviCAttributeMap& GetAttributeMap();

// The engine's dispatch operations behind the exported attribute functions.
ViStatus IviCGetAttributeViInt32(ViSession vi, ViConstString repCap, ViAttr id, ViInt32* value) noexcept;
ViStatus IviCGetAttributeViReal64(ViSession vi, ViConstString repCap, ViAttr id, ViReal64* value) noexcept;
ViStatus IviCGetAttributeViBoolean(ViSession vi, ViConstString repCap, ViAttr id, ViBoolean* value) noexcept;
ViStatus IviCGetAttributeViSession(ViSession vi, ViConstString repCap, ViAttr id, ViSession* value) noexcept;
ViStatus IviCGetAttributeViString(ViSession vi, ViConstString repCap, ViAttr id, ViInt32 bufferSize,
                                  ViChar value[]) noexcept;
ViStatus IviCSetAttributeViInt32(ViSession vi, ViConstString repCap, ViAttr id, ViInt32 value) noexcept;
ViStatus IviCSetAttributeViReal64(ViSession vi, ViConstString repCap, ViAttr id, ViReal64 value) noexcept;
ViStatus IviCSetAttributeViBoolean(ViSession vi, ViConstString repCap, ViAttr id, ViBoolean value) noexcept;
ViStatus IviCSetAttributeViSession(ViSession vi, ViConstString repCap, ViAttr id, ViSession value) noexcept;
ViStatus IviCSetAttributeViString(ViSession vi, ViConstString repCap, ViAttr id, ViConstString value) noexcept;
