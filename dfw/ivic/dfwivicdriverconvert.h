#pragma once
// Converters between the IVI-C arguments of an exported function and the COM arguments of the
// member it calls: one converter per argument, on the stack for one call. In-converters build the
// COM value from the C argument; out-converters take the COM result and, only after a call that
// did not fail, write it into the caller's variable or buffer; both release what they hold.
// Numbers narrow to their low bits without a range check (the COM member checks its own ranges).
// VARIANT_BOOL is a short, so the boolean converters are the ones over bool: they hold a
// VARIANT_BOOL and convert it as a truth value, never as a number.
#include <new>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/types.h"
#include "platform/ivi/ivibufferrule.h"
#include "platform/ivi/ivictypes.h"

template <class T>
class CInParam;

template <>
class CInParam<bool> {
public:
    explicit CInParam(ViBoolean value) : m_val(value ? VARIANT_TRUE : VARIANT_FALSE) {}
    VARIANT_BOOL m_val;
};

template <>
class CInParam<LONG> {
public:
    explicit CInParam(ViInt32 value) : m_val(value) {}
    LONG m_val;
};

template <>
class CInParam<short> {
public:
    explicit CInParam(ViInt32 value) : m_val(static_cast<short>(static_cast<uint16_t>(value))) {}
    short m_val;
};

template <>
class CInParam<unsigned char> {
public:
    explicit CInParam(ViInt32 value) : m_val(static_cast<unsigned char>(value)) {}
    unsigned char m_val;
};

template <>
class CInParam<double> {
public:
    explicit CInParam(ViReal64 value) : m_val(value) {}
    double m_val;
};

// VI_NULL gives a null BSTR, any other text (the empty one too) a new BSTR; an allocation failure
// throws std::bad_alloc, which the export turns into its out-of-memory status.
template <>
class CInParam<BSTR> {
public:
    explicit CInParam(ViConstString text) : m_val(text ? BstrFromNarrow(text) : nullptr)
    {
        if (text && !m_val) throw std::bad_alloc();
    }
    ~CInParam() { SysFreeString(m_val); }
    CInParam(const CInParam&) = delete;
    CInParam& operator=(const CInParam&) = delete;
    BSTR m_val;
};

// A byte buffer as a zero-based VT_UI1 vector. A null buffer gives a null array; so does a negative
// count, which no array can have.
template <>
class CInParam<SAFEARRAY*> {
public:
    CInParam(const ViByte* buffer, ViInt32 count);
    ~CInParam() { SafeArrayDestroy(m_val); }
    CInParam(const CInParam&) = delete;
    CInParam& operator=(const CInParam&) = delete;
    SAFEARRAY** operator&() { return &m_val; }
    SAFEARRAY* m_val = nullptr;
};

// COM result to IVI-C value, for the numbers: shorts are sign-extended and unsigned chars
// zero-extended into a ViInt32.
template <class T>
class COutParam {
public:
    T* operator&() { return &m_val; }
    template <class Target>
    void CopyTo(Target* target) const
    {
        *target = static_cast<Target>(m_val);
    }
    T m_val{};
};

// A VARIANT_BOOL out: any value but 0 is VI_TRUE.
template <>
class COutParam<bool> {
public:
    VARIANT_BOOL* operator&() { return &m_val; }
    void CopyTo(ViBoolean* target) const { *target = m_val ? VI_TRUE : VI_FALSE; }
    VARIANT_BOOL m_val = VARIANT_FALSE;
};

// A COM string out: copied under the IVI-C buffer rule, freed whether copied or not.
template <>
class COutParam<BSTR> {
public:
    COutParam() = default;
    ~COutParam() { SysFreeString(m_val); }
    COutParam(const COutParam&) = delete;
    COutParam& operator=(const COutParam&) = delete;
    BSTR* operator&() { return &m_val; }
    // 0 when the whole text was copied, otherwise the size it needs (terminator included).
    ViStatus CopyBstrToViBuffer(ViInt32 bufferSize, ViChar* buffer) const;
    BSTR m_val = nullptr;
};

// A COM byte array out, destroyed whether copied or not.
template <>
class COutParam<SAFEARRAY*> {
public:
    COutParam() = default;
    ~COutParam() { SafeArrayDestroy(m_val); }
    COutParam(const COutParam&) = delete;
    COutParam& operator=(const COutParam&) = delete;
    SAFEARRAY** operator&() { return &m_val; }
    // Copies at most count bytes (a negative count: all of them) into buffer and sets *returnCount
    // (when given) to the number copied; 0x80000000 for a null buffer or a failed array operation.
    ViStatus CopySafeArrayToViBuffer(ViInt32 count, ViByte* buffer, ViInt32* returnCount) const;
    SAFEARRAY* m_val = nullptr;
};

// A value that goes in from the caller's variable and comes back through the same pointer.
template <class T>
class CInOutParam {
public:
    explicit CInOutParam(const T* value) : m_val(value ? *value : T{}) {}
    T* operator&() { return &m_val; }
    void CopyTo(T* target) const
    {
        if (target) *target = m_val;
    }
    T m_val;
};
