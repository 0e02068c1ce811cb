/*
 * Turns one argument of a traced call into the attributes and child elements of a Parameter
 * element. Write puts out the name and direction, then takes either the array path, which gives
 * dimensions, sizes, type and perhaps the elements, or the scalar path, which gives value and
 * type. Array elements go back through the scalar path one by one, so both share FormatTraceValue
 * and GetVarTypeName. Arrays and referenced variables are read during Write, so they must still be
 * valid then.
 */
#include "dfw/trace/dfwmethodtraceparameter.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "dfw/trace/dfwtracer.h"
#include "dfw/trace/dfwxmltext.h"
#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

namespace {

// 32 characters hold any 64-bit integer, which needs at most 20 with its sign, so the error code
// of to_chars is not looked at.
template <typename T>
std::string Decimal(T value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// "%.15g" in the C locale whatever the process locale.
std::string Real(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

const char* DirectionName(TraceDirection direction)
{
    switch (direction) {
    case TraceDirectionIn: return "In";
    case TraceDirectionOut: return "Out";
    case TraceDirectionInOut: return "InOut";
    }
    TDC_ASSERT_MSG(false, "Unexpected parameter direction.");
    return "";
}

HRESULT WriteScalar(CTracer& tracer, const VARIANT& value)
{
    HRESULT hr = tracer.WriteAttribute("Value", FormatTraceValue(value));
    if (SUCCEEDED(hr)) hr = tracer.WriteAttribute("DataType", GetVarTypeName(value.vt, false));
    return hr;
}

HRESULT WriteElements(CTracer& tracer, SAFEARRAY* array, VARTYPE vt)
{
    LONG lower = array->rgsabound[0].lLbound;
    ULONG count = array->rgsabound[0].cElements;
    LONG limit = tracer.GetTraceArraySizeMax();
    // The limit applies to the elements written, not to DimSizes: with 100 elements and a limit of
    // 10, DimSizes says 100 and ten Element children follow. A limit of 0 or less writes none.
    for (ULONG i = 0; i < count && static_cast<LONGLONG>(i) < limit; ++i) {
        VARIANT element;
        VariantInit(&element);
        LONG index = static_cast<LONG>(lower + static_cast<LONGLONG>(i));
        HRESULT hr;
        if (vt == VT_VARIANT) {
            hr = SafeArrayGetElement(array, &index, &element);
        } else {
            // The raw element lands in the VARIANT's value union; setting the type afterwards
            // makes it a proper VARIANT, so VariantClear below can free a copied string or release
            // a copied interface.
            hr = SafeArrayGetElement(array, &index, &element.llVal);
            if (SUCCEEDED(hr)) element.vt = vt;
        }
        // An element that cannot be read ends the list without failing the trace, while a failed
        // write is returned.
        if (FAILED(hr)) break;
        hr = tracer.StartElement("Element", true);
        if (SUCCEEDED(hr)) hr = WriteScalar(tracer, element);
        if (SUCCEEDED(hr)) hr = tracer.EndElement(true);
        VariantClear(&element);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT WriteArray(CTracer& tracer, SAFEARRAY* array)
{
    if (!array) return tracer.WriteAttribute("NumDims", "0");
    UINT dims = SafeArrayGetDim(array);
    HRESULT hr = tracer.WriteAttribute("NumDims", Decimal(static_cast<int>(dims)));
    if (FAILED(hr)) return hr;
    std::string sizes;
    for (UINT d = 0; d < dims; ++d) {
        if (d) sizes += ',';
        sizes += Decimal(static_cast<int>(array->rgsabound[d].cElements));
    }
    hr = tracer.WriteAttribute("DimSizes", sizes);
    VARTYPE vt = VT_EMPTY;
    if (SUCCEEDED(hr)) {
        SafeArrayGetVartype(array, &vt);
        hr = tracer.WriteAttribute("DataType", GetVarTypeName(vt, true));
    }
    // Elements are written only for one-dimensional arrays, as WriteElements uses a single index
    // and the first bound. They come last because XML attributes must precede child elements.
    if (SUCCEEDED(hr) && dims == 1 && tracer.GetTraceArray()) hr = WriteElements(tracer, array, vt);
    return hr;
}

}  // namespace

CMethodTraceParameter::CMethodTraceParameter(std::string_view name, BSTR value)
    : CMethodTraceParameter(name, TraceDirectionIn)
{
    m_value.vt = VT_BSTR;
    // Copying by length keeps embedded null characters, and a null string stays null instead of
    // becoming an empty one. The destructor's VariantClear frees the copy.
    m_value.bstrVal = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
}

CMethodTraceParameter::CMethodTraceParameter(std::string_view name, SAFEARRAY* array)
    : CMethodTraceParameter(name, TraceDirectionIn)
{
    m_pInputArray = array;
}

CMethodTraceParameter::CMethodTraceParameter(std::string_view name, SAFEARRAY** output, SAFEARRAY* current)
    : CMethodTraceParameter(name, TraceDirectionOut)
{
    m_ppOutputArray = output;
    m_pInputArray = current;
}

HRESULT CMethodTraceParameter::Write(CTracer& tracer) const
{
    HRESULT hr = tracer.WriteAttribute("Name", m_strName);
    if (SUCCEEDED(hr)) hr = tracer.WriteAttribute("Direction", DirectionName(m_eDirection));
    if (FAILED(hr)) return hr;
    // Out arrays are tested first because their records may hold the entry array in m_pInputArray
    // too; the trace must show what the output holds now.
    if (m_ppOutputArray) return WriteArray(tracer, *m_ppOutputArray);
    if (m_pInputArray) return WriteArray(tracer, m_pInputArray);
    return WriteScalar(tracer, m_value);
}

const char* GetVarTypeName(VARTYPE vt)
{
    switch (vt & ~VT_BYREF & ~VT_ARRAY) {
    case VT_I2: return "Int16";
    case VT_I4:
    case VT_INT: return "Int32";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_BSTR: return "String";
    case VT_DISPATCH: return "IDispatch";
    case VT_BOOL: return "Boolean";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown";
    case VT_I1: return "Char";
    case VT_UI1: return "Byte";
    case VT_UI2: return "UInt16";
    case VT_UI4: return "UInt32";
    case VT_I8: return "Int64";
    case VT_UI8: return "UInt64";
    default: return "(unknown)";
    }
}

std::string GetVarTypeName(VARTYPE vt, bool asArray)
{
    std::string name = GetVarTypeName(vt);
    if (asArray && name != "(unknown)") name += "[]";
    return name;
}

std::string FormatTraceValue(const VARIANT& v)
{
    const bool byref = (v.vt & VT_BYREF) != 0;
    // Only VT_BYREF is removed, so an array type matches no case and ends as "(unknown)".
    const VARTYPE base = v.vt & ~VT_BYREF;
    if (byref && !v.byref) return "(null)";
    // The value slot: the union itself, or what the reference points at.
    const void* p = byref ? v.byref : static_cast<const void*>(&v.llVal);
    auto read = [p](auto sample) {
        decltype(sample) value;
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    switch (base) {
    case VT_EMPTY: return "(empty)";
    case VT_NULL: return "(null)";
    case VT_I1: return Decimal(read(CHAR{}));
    case VT_I2: return Decimal(read(SHORT{}));
    case VT_I4:
    case VT_INT: return Decimal(read(LONG{}));
    case VT_I8: return Decimal(read(LONGLONG{}));
    case VT_UI1: return Decimal(read(BYTE{}));
    case VT_UI2: return Decimal(read(USHORT{}));
    case VT_UI4: return Decimal(read(ULONG{}));
    case VT_UI8: return Decimal(read(ULONGLONG{}));
    // Widening to double shows the float's own rounding: 0.1 as a FLOAT is written
    // 0.100000001490116.
    case VT_R4: return Real(static_cast<double>(read(FLOAT{})));
    case VT_R8: return Real(read(DOUBLE{}));
    case VT_BSTR: return Utf8FromOle(BstrView(read(BSTR{})));
    case VT_BOOL: return read(VARIANT_BOOL{}) != 0 ? "true" : "false";
    case VT_DISPATCH:
    case VT_UNKNOWN: return "(interface)";
    case VT_VARIANT: return "(variant)";
    default: return "(unknown)";
    }
}
