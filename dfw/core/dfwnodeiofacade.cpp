// The node's typed facade over the session: VARIANT and VARTYPE forms mapped to the session's
// typed operations, the rest passed through.
#include "dfw/core/dfwnodeio.h"
#include "dfw/shared/dfwiobuffer.h"
#include "platform/atl/combstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/visa/visacom.h"
#include "platform/win32/debugassert.h"

namespace {

// Maps VARIANT, VARTYPE and buffer-mask arguments to the session's typed operations and passes the
// other calls straight through. For writes, ArrayOf takes the array out of a VARIANT; for reads,
// ElementTypeCode translates the requested type and ArrayIntoVariant wraps the new array. The
// VARIANT forms of the list and block operations build on their SAFEARRAY siblings, which reach
// the session through OnIoSession, so the check for a missing session stays in one place.
HRESULT UnexpectedType()
{
    TDC_ASSERT_MSG(false, "Unexpected data type.");
    return E_INVALIDARG;
}

// The session's element type code of a list or block element type; -1 for none.
LONG ElementTypeCode(VARTYPE type, bool allowStrings)
{
    // The type must be the bare element type: VT_ARRAY | VT_R8 matches no case and gives -1.
    // Callers take a negative code as unsupported, so a session code must not be negative.
    switch (type) {
    case VT_UI1: return IO_ELEMENT_BYTE;
    case VT_I2: return IO_ELEMENT_SHORT;
    case VT_I4: return IO_ELEMENT_LONG;
    case VT_R4: return IO_ELEMENT_FLOAT;
    case VT_R8: return IO_ELEMENT_DOUBLE;
    // Strings can be elements of a list but not of a binary block: ReadList passes true here and
    // ReadBinaryBlock false.
    case VT_BSTR: return allowStrings ? IO_ELEMENT_BSTR : -1;
    default: return -1;
    }
}

// The array of a VARIANT that holds one, through one VT_BYREF.
SAFEARRAY* ArrayOf(const VARIANT& value)
{
    TDC_ASSERT_MSG((value.vt & VT_ARRAY) != 0, "(data.vt & VT_ARRAY) != 0");
    if ((value.vt & VT_ARRAY) == 0) return nullptr;
    // parray and pparray share storage in the VARIANT, and VT_BYREF tells which one is valid. For
    // VT_ARRAY | VT_BYREF | VT_R8 (0x6005) the pointer leads to the caller's array pointer and
    // needs one more step. The array still belongs to the VARIANT's owner and must not be
    // destroyed by the code that uses it here.
    if ((value.vt & VT_BYREF) != 0) return value.pparray != nullptr ? *value.pparray : nullptr;
    return value.parray;
}

// A new array handed out in a VARIANT of VT_ARRAY and its element type.
HRESULT ArrayIntoVariant(SAFEARRAY* psa, VARIANT* out)
{
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = SafeArrayGetVartype(psa, &vt);
    if (FAILED(hr)) {
        // This function takes over psa. On failure the array is destroyed here, because the
        // callers keep no other use of it; on success the VARIANT owns it and VariantClear frees
        // it.
        SafeArrayDestroy(psa);
        return hr;
    }
    // VariantInit releases nothing, so out must not hold a string, array or interface that still
    // has to be freed.
    VariantInit(out);
    // An array of doubles gives 0x2000 | 5 = 0x2005. The cast is there because the | works on int.
    out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    out->parray = psa;
    return S_OK;
}

}  // namespace

HRESULT CNodeIo::WriteString(const std::string& text, bool bFlush, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteString(text, bFlush, timeout); });
}

HRESULT CNodeIo::WriteNumber(const VARIANT& value, bool bFlush, LONG timeout)
{
    TDC_ASSERT_MSG((value.vt & VT_ARRAY) == 0, "(data.vt & VT_ARRAY) == 0");
    // The type is examined inside the session call, so a node without a session answers
    // kNotInitializedResult even for an unsupported type. The reads that take a VARTYPE check the
    // type first.
    return OnIoSession([&](IIoSession& s) {
        switch (value.vt) {
        case VT_UI1: return s.WriteNumber(value.bVal, bFlush, timeout);
        case VT_I2: return s.WriteNumber(value.iVal, bFlush, timeout);
        case VT_I4: return s.WriteNumber(value.lVal, bFlush, timeout);
        case VT_R4: return s.WriteNumber(value.fltVal, bFlush, timeout);
        case VT_R8: return s.WriteNumber(value.dblVal, bFlush, timeout);
        // The cases compare the whole vt, so an array or a VT_BYREF value ends here too and
        // nothing is written.
        default: return UnexpectedType();
        }
    });
}

// Defines the four overloads that work on a plain buffer of T: list and block, write and read. The
// type of the pointer selects the session's overload, so no type code is needed.
#define DFW_NODE_FACADE_TYPED(T)                                                                            \
    HRESULT CNodeIo::WriteList(const T* values, LONG count, const std::string& separator, bool bFlush,         \
                             LONG timeout)                                                                   \
    {                                                                                                        \
        return OnIoSession(                                                                    \
                         [&](IIoSession& s) { return s.WriteList(values, count, separator, bFlush, timeout); }); \
    }                                                                                                        \
    HRESULT CNodeIo::WriteBinaryBlock(const std::string& command, const T* values, LONG count, bool bFlush,    \
                                    LONG timeout)                                                            \
    {                                                                                                        \
        return OnIoSession([&](IIoSession& s) {                                                \
            return s.WriteBinaryBlock(command, values, count, bFlush, timeout);                              \
        });                                                                                                  \
    }                                                                                                        \
    HRESULT CNodeIo::ReadList(T* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout) \
    {                                                                                                        \
        return OnIoSession(                                                                    \
                         [&](IIoSession& s) { return s.ReadList(out, capacity, actual, delimiters, timeout); }); \
    }                                                                                                        \
    HRESULT CNodeIo::ReadBinaryBlock(T* out, LONG capacity, LONG* actual, bool bSeek, bool bFlush, LONG timeout) \
    {                                                                                                        \
        return OnIoSession([&](IIoSession& s) {                                                \
            return s.ReadBinaryBlock(out, capacity, actual, bSeek, bFlush, timeout);                         \
        });                                                                                                  \
    }
// Each type listed needs all four overloads declared in CNodeIo, or the generated definitions do
// not compile.
DFW_NODE_FACADE_TYPED(BYTE)
DFW_NODE_FACADE_TYPED(LONG)
DFW_NODE_FACADE_TYPED(double)
#undef DFW_NODE_FACADE_TYPED

#define DFW_NODE_FACADE_NUMBER(T)                                                                           \
    HRESULT CNodeIo::WriteNumber(T value, bool bFlush, LONG timeout)                                           \
    {                                                                                                        \
        return OnIoSession([&](IIoSession& s) { return s.WriteNumber(value, bFlush, timeout); }); \
    }                                                                                                        \
    HRESULT CNodeIo::ReadNumber(T* value, bool bFlush, LONG timeout)                                           \
    {                                                                                                        \
        return OnIoSession([&](IIoSession& s) { return s.ReadNumber(value, bFlush, timeout); }); \
    }
DFW_NODE_FACADE_NUMBER(BYTE)
DFW_NODE_FACADE_NUMBER(LONG)
DFW_NODE_FACADE_NUMBER(double)
#undef DFW_NODE_FACADE_NUMBER

HRESULT CNodeIo::WriteBinaryBlock(const std::string& command, const SHORT* values, LONG count, bool bFlush,
                                LONG timeout)
{
    // SHORT is written out by hand because CNodeIo declares only this one buffer overload for it;
    // the macro would also define a list write and two reads that the class does not have.
    return OnIoSession([&](IIoSession& s) { return s.WriteBinaryBlock(command, values, count, bFlush, timeout); });
}

HRESULT CNodeIo::WriteList(SAFEARRAY* values, const std::string& separator, bool bFlush, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteList(values, separator, bFlush, timeout); });
}

HRESULT CNodeIo::WriteList(const VARIANT& values, const std::string& separator, bool bFlush, LONG timeout)
{
    SAFEARRAY* psa = ArrayOf(values);
    // The condition groups as (psa or array flag) ? write : error. A VARIANT without VT_ARRAY is
    // refused before any I/O, while one with the flag but a null array pointer goes on to the
    // SAFEARRAY overload with null.
    return psa != nullptr || (values.vt & VT_ARRAY) != 0 ? WriteList(psa, separator, bFlush, timeout)
                                                         : E_INVALIDARG;
}

HRESULT CNodeIo::WriteBinaryBlock(const std::string& command, SAFEARRAY* values, bool bFlush, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.WriteBinaryBlock(command, values, bFlush, timeout); });
}

HRESULT CNodeIo::WriteBinaryBlock(const std::string& command, const VARIANT& values, bool bFlush, LONG timeout)
{
    SAFEARRAY* psa = ArrayOf(values);
    // The rule is the one in WriteList: for a plain VT_R8, ArrayOf asserts and returns null, the
    // flag is clear, and the result is E_INVALIDARG.
    return psa != nullptr || (values.vt & VT_ARRAY) != 0 ? WriteBinaryBlock(command, psa, bFlush, timeout)
                                                         : E_INVALIDARG;
}

HRESULT CNodeIo::ReadString(BSTR* out, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.ReadString(out, timeout); });
}

HRESULT CNodeIo::ReadString(std::string& out, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.ReadString(out, timeout); });
}

HRESULT CNodeIo::ReadNumber(VARTYPE, VARIANT* out, bool bFlush, LONG timeout)
{
    // Checked before the read, so a null out does not use up a reply from the instrument.
    if (out == nullptr) return E_POINTER;
    double value = 0;
    // The double pointer selects the ReadNumber overload for double, which makes the session call.
    HRESULT hr = ReadNumber(&value, bFlush, timeout);
    if (FAILED(hr)) return hr;
    // VariantClear frees what out held, so the caller must have initialized it. It runs only after
    // a successful read; a failure leaves out as it was.
    VariantClear(out);
    out->vt = VT_R8;
    out->dblVal = value;
    return hr;
}

HRESULT CNodeIo::ReadList(VARTYPE type, SAFEARRAY** out, const std::string& delimiters, LONG timeout)
{
    const LONG code = ElementTypeCode(type, true);
    // An unsupported type is refused before the session is asked for, so nothing is read from the
    // instrument.
    if (code < 0) return UnexpectedType();
    // The session takes the destination first and the element code second, the reverse of this
    // method's order.
    return OnIoSession([&](IIoSession& s) { return s.ReadList(out, code, delimiters, timeout); });
}

HRESULT CNodeIo::ReadList(VARTYPE type, VARIANT* out, const std::string& delimiters, LONG timeout)
{
    if (out == nullptr) return E_POINTER;
    SAFEARRAY* psa = nullptr;
    HRESULT hr = ReadList(type, &psa, delimiters, timeout);
    // On failure out is not touched. On success ArrayIntoVariant takes over psa, so it must not be
    // destroyed here as well.
    return FAILED(hr) ? hr : ArrayIntoVariant(psa, out);
}

HRESULT CNodeIo::ReadList(CComBSTR* out, LONG capacity, LONG* actual, const std::string& delimiters, LONG timeout)
{
    // Strings have a buffer form for list reads only, so this overload stands apart from the
    // macro's types.
    return OnIoSession([&](IIoSession& s) { return s.ReadList(out, capacity, actual, delimiters, timeout); });
}

HRESULT CNodeIo::ReadBinaryBlock(VARTYPE type, SAFEARRAY** out, bool bSeek, bool bFlush, LONG timeout)
{
    // With false, VT_BSTR is refused along with the unknown types, since a binary block carries
    // numbers of fixed width.
    const LONG code = ElementTypeCode(type, false);
    if (code < 0) return UnexpectedType();
    return OnIoSession([&](IIoSession& s) { return s.ReadBinaryBlock(out, code, bSeek, bFlush, timeout); });
}

HRESULT CNodeIo::ReadBinaryBlock(VARTYPE type, VARIANT* out, bool bSeek, bool bFlush, LONG timeout)
{
    // As in ReadList, a null destination is refused while the reply is still unread.
    if (out == nullptr) return E_POINTER;
    SAFEARRAY* psa = nullptr;
    HRESULT hr = ReadBinaryBlock(type, &psa, bSeek, bFlush, timeout);
    return FAILED(hr) ? hr : ArrayIntoVariant(psa, out);
}

HRESULT CNodeIo::FlushWrite(bool bEnd, LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.FlushWrite(bEnd, timeout); });
}

HRESULT CNodeIo::FlushRead(LONG timeout)
{
    return OnIoSession([&](IIoSession& s) { return s.FlushRead(timeout); });
}

HRESULT CNodeIo::SetBufferSize(LONG mask, LONG size)
{
    LONG kind = 0;
    // The whole mask is compared, not its bits: 16 | 32 = 48 is a case of its own, and 0 or 48
    // with a further bit set is refused. The session has its own codes for the buffers, so the
    // mask is translated and not passed on.
    switch (mask) {
    case IO_IN_BUF: kind = IO_BUFFER_READ; break;
    case IO_OUT_BUF: kind = IO_BUFFER_WRITE; break;
    case IO_IN_AND_OUT_BUFS: kind = IO_BUFFER_BOTH; break;
    default: TDC_ASSERT_MSG(false, "Unexpected buffer mask."); return E_INVALIDARG;
    }
    return OnIoSession([&](IIoSession& s) { return s.SetBufferSize(kind, size); });
}
