#pragma once
// One traced argument of a COM method: its name, direction and value. In values are copied; Out
// and InOut values are references to the caller's variables, read when the record is written,
// so a trace shows what the caller gets back.
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

class CTracer;

enum TraceDirection : LONG {
    TraceDirectionIn = 0,
    TraceDirectionOut = 1,
    TraceDirectionInOut = 2,
};

// The VARIANT tag a traced scalar type is recorded with. Enumerations are recorded as VT_I4.
template <typename T>
struct TraceVarType;
template <>
struct TraceVarType<BYTE> : std::integral_constant<VARTYPE, VT_UI1> {};
template <>
struct TraceVarType<VARIANT_BOOL> : std::integral_constant<VARTYPE, VT_BOOL> {};
template <>
struct TraceVarType<LONG> : std::integral_constant<VARTYPE, VT_I4> {};
template <>
struct TraceVarType<double> : std::integral_constant<VARTYPE, VT_R8> {};
template <>
struct TraceVarType<LONGLONG> : std::integral_constant<VARTYPE, VT_I8> {};

template <typename T>
concept TracedScalar = requires { TraceVarType<T>::value; } || std::is_enum_v<T>;
template <typename T>
concept TracedInterface = std::is_base_of_v<IUnknown, T>;

class CMethodTraceParameter {
public:
    CMethodTraceParameter() { VariantInit(&m_value); }
    ~CMethodTraceParameter() { VariantClear(&m_value); }
    CMethodTraceParameter(const CMethodTraceParameter&) = delete;
    CMethodTraceParameter& operator=(const CMethodTraceParameter&) = delete;

    // In scalar: a copy of the value.
    template <TracedScalar T>
    CMethodTraceParameter(std::string_view name, T value) : CMethodTraceParameter(name, TraceDirectionIn)
    {
        m_value.vt = VarTypeOf<T>();
        Store(&m_value.llVal, value);
    }
    // In string: a copy of the string.
    CMethodTraceParameter(std::string_view name, BSTR value);
    // In array: the caller's array, read when the record is written.
    CMethodTraceParameter(std::string_view name, SAFEARRAY* array);

    // Out or InOut scalar or string: a reference to the caller's variable. The current value
    // only fixes the type, as in the generated bodies.
    template <typename T>
        requires(TracedScalar<T> || std::is_same_v<T, BSTR>)
    CMethodTraceParameter(std::string_view name, T* variable, T /*current*/, TraceDirection direction = TraceDirectionOut)
        : CMethodTraceParameter(name, direction)
    {
        if constexpr (std::is_same_v<T, BSTR>)
            m_value.vt = VT_BSTR | VT_BYREF;
        else
            m_value.vt = VarTypeOf<T>() | VT_BYREF;
        m_value.byref = variable;
    }
    // Out interface: a reference to the caller's pointer; no reference of its own is held.
    template <TracedInterface I>
    CMethodTraceParameter(std::string_view name, I** variable, I* /*current*/) : CMethodTraceParameter(name, TraceDirectionOut)
    {
        m_value.vt = VT_UNKNOWN | VT_BYREF;
        m_value.byref = variable;
    }
    // Out array: the caller's output; the array it held at entry is kept as the input array.
    CMethodTraceParameter(std::string_view name, SAFEARRAY** output, SAFEARRAY* current);

    TraceDirection GetDirection() const { return m_eDirection; }
    const std::string& GetName() const { return m_strName; }
    // Writes the attributes (and array elements) of the record's start element.
    HRESULT Write(CTracer& tracer) const;

private:
    CMethodTraceParameter(std::string_view name, TraceDirection direction) : m_strName(name), m_eDirection(direction)
    {
        VariantInit(&m_value);
    }
    template <typename T>
    static constexpr VARTYPE VarTypeOf()
    {
        if constexpr (std::is_enum_v<T>)
            return VT_I4;
        else
            return TraceVarType<T>::value;
    }
    template <typename T>
    static void Store(void* slot, T value)
    {
        if constexpr (std::is_enum_v<T>) {
            LONG v = static_cast<LONG>(value);
            std::memcpy(slot, &v, sizeof v);
        } else {
            std::memcpy(slot, &value, sizeof value);
        }
    }

    std::string m_strName;
    VARIANT m_value;
    SAFEARRAY* m_pInputArray = nullptr;
    SAFEARRAY** m_ppOutputArray = nullptr;
    TraceDirection m_eDirection = TraceDirectionIn;
};

// The type name a trace gives a VARIANT type, with "[]" for arrays ("Int16[]"); VT_BYREF is
// ignored and "(unknown)" never gets "[]".
const char* GetVarTypeName(VARTYPE vt);
std::string GetVarTypeName(VARTYPE vt, bool asArray);
// The "Value" text of a scalar VARIANT, read through a VT_BYREF reference.
std::string FormatTraceValue(const VARIANT& value);
