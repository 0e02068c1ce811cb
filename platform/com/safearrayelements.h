#pragma once
// What a SAFEARRAY needs to know about its element types: size, feature flag, and how an element
// is released and copied. Internal to the SAFEARRAY functions.
#include <cstddef>

#include "platform/com/safearray.h"

enum class ElementKind { Plain, Bstr, Variant, Interface };

struct ElementType {
    VARTYPE vt;
    ULONG size;
    USHORT feature;
    ElementKind kind;
};

// Null for element types a SAFEARRAY cannot hold here.
const ElementType* FindElementType(VARTYPE vt);
ElementKind ElementKindOf(const SAFEARRAY& psa);

// Releases count elements in place; zeroed elements (null strings, VT_EMPTY, null pointers) are no-ops.
void ReleaseElements(ElementKind kind, void* data, size_t count, ULONG size);
// Copies count elements into zeroed storage. On failure, what was copied stays in dest for the
// caller to release with ReleaseElements.
HRESULT CopyElements(ElementKind kind, void* dest, const void* src, size_t count, ULONG size);
// One element, from the caller's form of the value (see SafeArrayPutElement) into the array.
HRESULT PutElementValue(ElementKind kind, void* element, void* pv, ULONG size);
// One element, from the array into the caller's uninitialised out-value.
HRESULT GetElementValue(ElementKind kind, const void* element, void* pv, ULONG size);
