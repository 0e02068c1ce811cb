#pragma once
// Calls that return an HRESULT let no exception out: memory exhaustion becomes E_OUTOFMEMORY and
// anything else E_UNEXPECTED.
#include <new>

#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

template <class Body>
HRESULT CallNoThrow(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

TDC_PLATFORM_API_END
