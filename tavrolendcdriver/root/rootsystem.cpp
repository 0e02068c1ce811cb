// The root's hand-written system members: the fault registers, direct I/O, the serial poll, the
// simulated session value and the connection's time-out.
#include <cctype>
#include <climits>
#include <string>

#include "dfw/trace/dfwtracer.h"
#include "platform/com/safearray.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

constexpr const char* kNoDirectIoInSimulation = "Direct I/O operations are not available in simulation mode.";

// One field of the fault reply: white space, an optionally signed decimal integer; false without
// digits. The register keeps the low 8 bits of the value.
bool ParseFaultField(const char*& p, unsigned char& value)
{
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (number <= INT_MAX) number = number * 10 + (*p - '0');
    if (number > INT_MAX) number = INT_MAX;
    value = static_cast<unsigned char>(negative ? -number : number);
    return true;
}

// What a byte array to write must be: one dimension of bytes, from index 0.
std::string ByteArrayFault(SAFEARRAY* array)
{
    VARTYPE type = VT_EMPTY;
    LONG lower = 0;
    if (SafeArrayGetDim(array) != 1) return "array of " + std::to_string(SafeArrayGetDim(array)) + " dimensions";
    if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_UI1 || SafeArrayGetElemsize(array) != 1)
        return "array of type " + std::to_string(type);
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || lower != 0)
        return "array from index " + std::to_string(lower);
    return {};
}

}  // namespace

HRESULT TavrolenDC::ReportDirectIoInSimulation() { return ReportError(MSG_IO_GENERAL, kNoDirectIoInSimulation); }

// Registers before the first field that does not convert keep their new values; the others keep
// the caller's.
HRESULT TavrolenDC::ITavrolenDCSystem_QueryFault(unsigned char* Register1, unsigned char* Register2,
                                                 unsigned char* Register3, unsigned char* Register4)
{
    unsigned char* registers[] = {Register1, Register2, Register3, Register4};
    if (GetSimulate()) {
        for (unsigned char* reg : registers) *reg = 0;
        return S_OK;
    }
    std::string reply;
    HRESULT hr = QueryString(reply, 0, kIoKeepTimeout);
    if (FAILED(hr)) return hr;
    const char* p = reply.c_str();
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != ',') return ReportError(MSG_UNEXPECTED_RESPONSE);
        if (!ParseFaultField(p, *registers[i])) return ReportError(MSG_UNEXPECTED_RESPONSE);
    }
    return S_OK;
}

HRESULT TavrolenDC::ITavrolenDCSystem_ReadBytes(SAFEARRAY** val)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    return m_VisaComSession.get_DirectIo()->ReadBytes(val);
}

HRESULT TavrolenDC::ITavrolenDCSystem_ReadBytesInto(CDirectBytes* target)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    // Only a running trace reads the whole response back from the call's record.
    const CTracer* tracer = GetTracer();
    target->keepWhole = tracer != nullptr && tracer->IsEnabled();
    return m_VisaComSession.get_DirectIo()->ReadBytesInto(*target);
}

HRESULT TavrolenDC::ReadBytesInto(CDirectBytes* target)
{
    using Rows = ITavrolenDCSystem_Rows;
    return RunTracedCall(
        static_cast<CTracedObject&>(*this), Rows::ReadBytes_Identity(), Rows::ReadBytes,
        +[](CTracedObject& object, CDirectBytes* into) -> HRESULT {
            return static_cast<TavrolenDC&>(object).ITavrolenDCSystem_ReadBytesInto(into);
        },
        target);
}

HRESULT TavrolenDC::ITavrolenDCSystem_ReadString(BSTR* val)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    return m_VisaComSession.get_DirectIo()->ReadString(val);
}

// Only a one-dimensional byte array from index 0 is written, so the count is its length.
HRESULT TavrolenDC::ITavrolenDCSystem_WriteBytes(SAFEARRAY** Buffer, LONGLONG* val)
{
    const std::string fault = ByteArrayFault(*Buffer);
    if (!fault.empty()) return ReportError(MSG_INVALID_VALUE, fault, "WriteBytes", "Buffer");
    if (GetSimulate()) return ReportDirectIoInSimulation();
    const HRESULT hr = m_VisaComSession.get_DirectIo()->WriteBytes(Buffer, val);
    PauseAfterWrite(*this);
    return hr;
}

HRESULT TavrolenDC::ITavrolenDCSystem_WriteString(BSTR Data)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    const HRESULT hr = m_VisaComSession.get_DirectIo()->WriteString(Data);
    PauseAfterWrite(*this);
    return hr;
}

HRESULT TavrolenDC::ITavrolenDCSystem_get_SerialPoll(LONG* val)
{
    if (GetSimulate()) return S_OK;
    return ReadStatusByte(val);
}

// Simulated sessions are answered by the traced body from the state cache.
HRESULT TavrolenDC::ITavrolenDCSystem_get_Session(LONG*) { return E_NOTIMPL; }
HRESULT TavrolenDC::ITavrolenDCSystem_put_Session(LONG) { return E_NOTIMPL; }

HRESULT TavrolenDC::ITavrolenDCSystem_get_IOTimeout(LONG* val)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    return m_VisaComSession.GetTimeout(val);
}

HRESULT TavrolenDC::ITavrolenDCSystem_put_IOTimeout(LONG val)
{
    if (GetSimulate()) return ReportDirectIoInSimulation();
    return m_VisaComSession.SetTimeout(val);
}
