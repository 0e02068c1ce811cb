#pragma once
// The one traced body behind every generated COM entry: a function template over the member's
// argument types; the member's row comes in at run time. It runs the fixed steps once, in order:
// pin the driver and take its lock, push the call context, the initialized check, clear the error
// object, check and zero the outputs, start the trace, the body's own answers (state cache, range,
// model gate, text rule), format and push the command and response, call the implementation, pop.
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dfw/core/dfwdriver.h"
#include "dfw/core/dfwinouttext.h"
#include "dfw/core/dfwmemberrow.h"
#include "dfw/core/dfwtracedobject.h"
#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/shared/dfwdirectbytes.h"
#include "dfw/trace/dfwmethodtrace.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/nothrow.h"
#include "platform/win32/debugassert.h"

// Holds the reference that PinDriverForCall took, for the length of the call.
class CDriverPin {
public:
    explicit CDriverPin(CDriver* driver) : m_pDriver(driver) {}
    ~CDriverPin()
    {
        if (m_pDriver != nullptr) static_cast<CNode*>(m_pDriver)->Release();
    }
    CDriverPin(const CDriverPin&) = delete;
    CDriverPin& operator=(const CDriverPin&) = delete;

private:
    CDriver* m_pDriver;
};

namespace traced_body {

// Inputs are values, texts and arrays; every other pointer is an output (or in-out) argument.
template <class A>
inline constexpr bool kIsOutput = std::is_pointer_v<A> && !std::is_same_v<A, BSTR> && !std::is_same_v<A, SAFEARRAY*>;
template <class A>
inline constexpr bool kIsInput = !kIsOutput<A>;
template <class A>
using Pointee = std::remove_pointer_t<A>;
// An output that receives an interface pointer (of a type that may be declared but not defined).
template <class A>
inline constexpr bool kIsInterfaceOutput = kIsOutput<A> && std::is_pointer_v<Pointee<A>> &&
                                           !std::is_same_v<Pointee<A>, BSTR> && !std::is_same_v<Pointee<A>, SAFEARRAY*>;
template <class V>
inline constexpr bool kIsNumber = std::is_arithmetic_v<V>;
template <class V>
inline constexpr bool kIsEnumLike = std::is_enum_v<V> || std::is_same_v<V, VARIANT_BOOL>;
template <class V>
inline constexpr bool kIsScalar = kIsNumber<V> || std::is_enum_v<V>;
// An enumeration with command words: the node's enumeration operations know it by name. A
// hand-written member may return an enumeration that has none (the class enumerations).
template <class V>
inline constexpr bool kHasCommandWords = requires { EnumTypeName<V>::value; };

// How an input travels through the C variadic formatter: enumerations as LONG, small integers
// promoted, texts and arrays as their pointers.
template <class A>
auto Promote(A value)
{
    if constexpr (std::is_enum_v<A>)
        return static_cast<LONG>(value);
    else if constexpr (std::is_integral_v<A> && sizeof(A) < sizeof(int))
        return static_cast<int>(value);
    else
        return value;
}

template <class A>
auto InputTuple(A value)
{
    if constexpr (kIsInput<A>)
        return std::tuple<decltype(Promote(value))>(Promote(value));
    else
        return std::tuple<>();
}

template <class... Args>
constexpr size_t CountOutputs()
{
    return (0 + ... + (kIsOutput<Args> ? 1 : 0));
}
template <class... Args>
constexpr size_t CountInputs()
{
    return sizeof...(Args) - CountOutputs<Args...>();
}

// The first output argument, or nullptr when the member has none.
inline std::nullptr_t FirstOutput() { return nullptr; }
template <class A, class... Rest>
auto FirstOutput(A first, Rest... rest)
{
    if constexpr (kIsOutput<A>)
        return first;
    else
        return FirstOutput(rest...);
}

// Whether a row's shape and options fit the member's signature; the interface layer asserts it, so
// that a member list line whose row does not fit its member does not compile.
template <class I, class... Args>
consteval bool RowFitsMember(const MemberRow& row, HRESULT (I::*)(Args...))
{
    constexpr size_t outputs = CountOutputs<Args...>();
    constexpr size_t inputs = CountInputs<Args...>();
    constexpr bool numberOut = ((kIsOutput<Args> && kIsNumber<Pointee<Args>>) || ...);
    constexpr bool textOut = ((kIsOutput<Args> && std::is_same_v<Pointee<Args>, BSTR>) || ...);
    constexpr bool enumOut = ((kIsOutput<Args> && kIsEnumLike<Pointee<Args>> && kHasCommandWords<Pointee<Args>>) || ...);
    constexpr bool interfaceOut = (kIsInterfaceOutput<Args> || ...);
    constexpr bool textIn = (std::is_same_v<Args, BSTR> || ...);
    constexpr bool scalarOnly = sizeof...(Args) == 1 && ((kIsScalar<Args> || (kIsOutput<Args> && kIsScalar<Pointee<Args>>)) && ...);
    const bool hasCommand = row.command != nullptr;
    if ((row.cached || row.simByBody) && !scalarOnly) return false;
    if (row.range.active && row.range.input >= static_cast<int>(inputs)) return false;
    if (row.textRule && !(textIn && hasCommand)) return false;
    if (row.pause && row.shape != MemberShape::Write && row.shape != MemberShape::HandWritten &&
        row.shape != MemberShape::NumberQuery)
        return false;
    if (row.noStatusPoll && row.shape != MemberShape::Write) return false;
    if (row.evenSimulating && row.shape != MemberShape::Write && row.shape != MemberShape::FormatQuery) return false;
    switch (row.shape) {
    case MemberShape::Write:
        return hasCommand && row.response == nullptr && outputs == 0;
    case MemberShape::NumberQuery:
        return hasCommand && row.IsQuery() && outputs == 1 && numberOut;
    case MemberShape::FormatQuery:
        return hasCommand && row.IsQuery() && outputs == 1 && !interfaceOut;
    case MemberShape::StringQuery:
        return hasCommand && row.IsQuery() && outputs == 1 && textOut;
    case MemberShape::EnumQuery:
        return hasCommand && row.IsQuery() && outputs == 1 && enumOut;
    case MemberShape::SubInterface:
        return !hasCommand && inputs == 0 && outputs == 1 && interfaceOut;
    case MemberShape::Forward:
        return !hasCommand;
    case MemberShape::HandWritten:
        return true;
    }
    return false;
}

// Steps that do not depend on the argument types (dfwtracedbody.cpp).
HRESULT ReportNullOutput(CNode& node, const CMemberIdentity& member, size_t parameter);
HRESULT ReportModelGate(CNode& node, const CMemberIdentity& member);
// The I/O of an even-simulating row while simulating: no session is open, so it fails as an
// unopened session fails, with message 12 and its text.
HRESULT ReportNoSessionWhileSimulating(CNode& node);
// The range check of one input; only while range checking is on unless the row says always.
HRESULT CheckRange(CNode& node, const CMemberIdentity& member, const MemberRow& row, size_t parameter, double value,
                   bool integral);
// A text inserted into a command: no CR, LF or NUL anywhere, no '"' inside quotes, no ';' outside.
HRESULT CheckCommandText(CNode& node, const CMemberIdentity& member, const MemberRow& row, size_t parameter,
                         size_t formatPosition, BSTR text);
// How many arguments the row's scope puts before the inputs.
size_t ChannelArgumentCount(const MemberRow& row);
// The driver's enumeration-placeholder hook for the node's commands; null when detached.
IEnumFormatter* EnumFormatterOf(CNode& node);

template <class A>
CMethodTraceParameter MakeTraceRecord(const std::string& name, A value, const MemberRow& row)
{
    const bool inOut = row.inOut;
    if constexpr (kIsInput<A>) {
        return CMethodTraceParameter(name, value);
    } else if constexpr (kIsInterfaceOutput<A>) {
        // The record reads the caller's pointer as an IUnknown*; interface pointers share one layout.
        return CMethodTraceParameter(name, reinterpret_cast<IUnknown**>(value), static_cast<IUnknown*>(nullptr));
    } else if constexpr (std::is_same_v<A, SAFEARRAY**>) {
        // An array the member reads is recorded as an input, the array itself.
        if (row.arrayIn) return CMethodTraceParameter("*" + name, *value);
        return CMethodTraceParameter(name, value, *value);
    } else if constexpr (std::is_same_v<A, CDirectBytes*>) {
        // Recorded as the array the same read into a new array hands out.
        return CMethodTraceParameter(name, &value->whole, value->whole);
    } else {
        return CMethodTraceParameter(name, value, *value, inOut ? TraceDirectionInOut : TraceDirectionOut);
    }
}

// The shaped implementations, over the member's one output where the shape has one.
template <class Out>
HRESULT RunRowShape(CTracedObject& object, const MemberRow& row, Out out)
{
    CNode& node = object.GetTracedNode();
    if (node.GetSimulate() && row.evenSimulating) return ReportNoSessionWhileSimulating(node);
    if (row.shape == MemberShape::Write) {
        if (node.GetSimulate()) return S_OK;
        HRESULT hr = row.noStatusPoll ? node.WriteCommandNoPoll() : node.WriteCommand();
        if (row.pause) PauseAfterWrite(object);
        return hr;
    }
    if constexpr (!std::is_same_v<Out, std::nullptr_t>) {
        using V = Pointee<Out>;
        switch (row.shape) {
        case MemberShape::NumberQuery:
            if constexpr (kIsNumber<V>) {
                if (node.GetSimulate()) return *out = static_cast<V>(row.simValue), S_OK;
                HRESULT hr = node.QueryNumber(out, kIoKeepTimeout);
                // A few queries pause as writes do, whatever the query returned.
                if (row.pause) PauseAfterWrite(object);
                return hr;
            }
            break;
        case MemberShape::FormatQuery:
            if constexpr (!kIsInterfaceOutput<Out>) {
                if (node.GetSimulate()) {
                    if constexpr (kIsScalar<V>) *out = static_cast<V>(row.simValue);
                    return S_OK;
                }
                return node.QueryCommand(kIoKeepTimeout, out);
            }
            break;
        case MemberShape::StringQuery:
            if constexpr (std::is_same_v<V, BSTR>) {
                // An in-out text is the caller's until it is replaced: freed first, never leaked.
                if (node.GetSimulate()) {
                    if (!row.inOut) *out = nullptr;
                    return ReplaceInOutText(out, row.simText != nullptr ? row.simText : "");
                }
                if (row.inOut) SysFreeString(*out), *out = nullptr;
                return node.QueryString(out, kIoKeepTimeout);
            }
            break;
        case MemberShape::EnumQuery:
            if constexpr (kIsEnumLike<V> && kHasCommandWords<V>) {
                if (node.GetSimulate()) return *out = static_cast<V>(row.simValue), S_OK;
                return node.QueryEnumValue(out, kIoKeepTimeout);
            }
            break;
        case MemberShape::SubInterface:
            if constexpr (kIsInterfaceOutput<Out>) {
                using I = std::remove_pointer_t<V>;
                return object.QueryOwnInterface(IID_OF(I), reinterpret_cast<void**>(out));
            }
            break;
        default:
            break;
        }
    }
    TDC_ASSERT_MSG(false, "The member's row does not fit its signature.");
    return E_UNEXPECTED;
}

// The value a simulated getter answers from the state cache, or the value a setter stores there.
template <class A>
HRESULT AnswerFromCache(CNode& node, const CMemberIdentity& member, const MemberRow& row, A argument)
{
    if constexpr (kIsOutput<A> && kIsScalar<Pointee<A>>) {
        using V = Pointee<A>;
        CCacheEntry<V>* entry = node.GetCacheEntry<V>(member.Method().GetMethodId());
        if (entry == nullptr) return E_OUTOFMEMORY;
        if (!entry->GetValue(argument)) *argument = static_cast<V>(row.simValue);
        return S_OK;
    } else if constexpr (kIsScalar<A>) {
        CCacheEntry<A>* entry = node.GetCacheEntry<A>(member.Method().GetMethodId());
        if (entry == nullptr) return E_OUTOFMEMORY;
        entry->SetValue(argument);
        return S_OK;
    } else {
        TDC_ASSERT_MSG(false, "Only a scalar member is answered from the state cache.");
        return E_UNEXPECTED;
    }
}

// The value a getter answers while simulating when its body, not its implementation, answers it.
template <class A>
HRESULT AnswerSimulation(const MemberRow& row, A argument)
{
    if constexpr (kIsOutput<A> && kIsScalar<Pointee<A>>) {
        *argument = static_cast<Pointee<A>>(row.simValue);
        return S_OK;
    } else {
        TDC_ASSERT_MSG(false, "Only a scalar getter is answered by the body.");
        return E_UNEXPECTED;
    }
}

template <class... Args>
using Implementation = HRESULT (*)(CTracedObject&, Args...);

// The steps after the trace has begun: the body's own answers, the command and the implementation.
template <class... Args, size_t... I>
HRESULT RunTracedSteps(CTracedObject& object, const CMemberIdentity& member, const MemberRow& row,
                       Implementation<Args...> impl, std::index_sequence<I...>, Args... args)
{
    CNode& node = object.GetTracedNode();
    if constexpr (sizeof...(Args) == 1) {
        if (row.cached && node.GetSimulate()) return (AnswerFromCache(node, member, row, args), ...);
        if (row.simByBody && node.GetSimulate()) return (AnswerSimulation(row, args), ...);
    }

    // The range check, the model gate and the text rule, in that order; the checks of the inputs
    // walk them in declaration order (I is a parameter's position, `ordinal` its place among inputs).
    HRESULT hr = S_OK;
    auto checkInputs = [&](bool texts) {
        size_t ordinal = 0;
        auto checkInput = [&](size_t parameter, auto value) {
            using A = decltype(value);
            if constexpr (kIsInput<A>) {
                const size_t position = ordinal++;
                if (FAILED(hr)) return;
                if constexpr (kIsScalar<A>) {
                    if (!texts && row.range.active && static_cast<int>(position) == row.range.input)
                        hr = CheckRange(node, member, row, parameter, static_cast<double>(value),
                                        !std::is_floating_point_v<A>);
                } else if constexpr (std::is_same_v<A, BSTR>) {
                    if (texts) hr = CheckCommandText(node, member, row, parameter, ChannelArgumentCount(row) + position, value);
                }
            }
        };
        (checkInput(I, args), ...);
        (void)checkInput;
    };
    if (row.range.active) checkInputs(false);
    if (FAILED(hr)) return hr;
    if (row.gate != nullptr && !row.gate->allows(node)) return ReportModelGate(node, member);
    if (row.textRule) checkInputs(true);
    if (FAILED(hr)) return hr;

    auto implement = [&]() -> HRESULT {
        if (row.shape == MemberShape::HandWritten || row.shape == MemberShape::Forward) return impl(object, args...);
        return RunRowShape(object, row, FirstOutput(args...));
    };
    if (row.command == nullptr) return implement();

    std::string command;
    hr = std::apply(
        [&](auto... inputs) {
            const LONG channel = object.GetChannelNumber();
            IEnumFormatter* formatter = EnumFormatterOf(node);
            switch (row.scope) {
            case CommandScope::Channel:
                return FormatCommand(command, formatter, row.command, channel, inputs...);
            case CommandScope::ChannelTwice:
                return FormatCommand(command, formatter, row.command, channel, channel, inputs...);
            default:
                return FormatCommand(command, formatter, row.command, inputs...);
            }
        },
        std::tuple_cat(InputTuple(args)...));
    // The command goes on the stack even when it failed to format, and comes off again.
    CCommandScope pushed(node, command, row.response);
    if (SUCCEEDED(hr)) hr = implement();
    return hr;
}

template <class Steps, size_t... I, class... Args>
void RunWithRecords(const CMemberIdentity& member, const MemberRow& row, Steps& steps, std::index_sequence<I...>,
                    Args... args)
{
    if constexpr (sizeof...(Args) == 0) {
        steps();
    } else {
        CMethodTraceParameter records[] = {MakeTraceRecord(member.Parameter(I), args, row)...};
        steps(records[I]...);
    }
}

// The steps under the lock.
template <class... Args>
HRESULT RunLockedCall(CTracedObject& object, const CMemberIdentity& member, const MemberRow& row,
                      Implementation<Args...> impl, Args... args)
{
    CNode& node = object.GetTracedNode();
    CCallContextScope context(node.GetCallContextStack(), member.Method());
    if (!row.skipsInitializedCheck) {
        HRESULT hr = node.CheckInitialized();
        if (FAILED(hr)) return hr;
    }
    SetErrorInfo(0, nullptr);

    HRESULT hr = S_OK;
    size_t parameter = 0;
    auto checkOutput = [&](auto argument) {
        using A = decltype(argument);
        const size_t position = parameter++;
        if constexpr (kIsOutput<A>) {
            if (FAILED(hr)) return;
            if constexpr (std::is_same_v<A, SAFEARRAY**>) {
                // An array passed by reference for the member to read: the pointer and the array.
                if (row.arrayIn) {
                    if (argument == nullptr || *argument == nullptr) hr = ReportNullOutput(node, member, position);
                    return;
                }
            }
            if (argument == nullptr)
                hr = ReportNullOutput(node, member, position);
            else if constexpr (std::is_same_v<A, CDirectBytes*>)
                argument->Reset();
            else if (!row.inOut)
                *argument = Pointee<A>{};
        }
    };
    (checkOutput(args), ...);
    (void)checkOutput;
    if (FAILED(hr)) return hr;

    auto steps = [&](auto&... records) {
        CMethodTrace trace(node.GetTracer(), member.InterfaceName(), member.MemberName(), &hr, {&records...});
        hr = RunTracedSteps(object, member, row, impl, std::index_sequence_for<Args...>(), args...);
    };
    RunWithRecords(member, row, steps, std::index_sequence_for<Args...>(), args...);
    return hr;
}

}  // namespace traced_body

// The traced body of one member. The call runs under the lock of the driver it pinned; a Close
// that detaches the object before the lock is taken sends the call to the detached path, where
// it runs under the object's own lock and answers message 12.
template <class... Args>
HRESULT RunTracedCall(CTracedObject& object, const CMemberIdentity& member, const MemberRow& row,
                      traced_body::Implementation<Args...> impl, Args... args) noexcept
{
    return CallNoThrow([&]() -> HRESULT {
        for (;;) {
            CDriver* driver = object.PinDriverForCall();
            if (driver == nullptr) {
                ObjectLock lock(&object.GetDetachedLock());
                return traced_body::RunLockedCall(object, member, row, impl, args...);
            }
            CDriverPin pin(driver);
            ObjectLock lock(&driver->GetDriverObjectLock());
            if (object.IsAttachedTo(driver)) return traced_body::RunLockedCall(object, member, row, impl, args...);
        }
    });
}
