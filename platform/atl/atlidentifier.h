#pragma once
// A class, library or application identifier named either as a GUID constant or as a function that
// returns one; both are safe to use while the program starts.
#include <type_traits>

#include "platform/com/guid.h"

template <class Id>
constexpr const GUID& AtlIdentifierOf(const Id& id) noexcept
{
    if constexpr (std::is_invocable_v<const Id&>)
        return id();
    else
        return id;
}
