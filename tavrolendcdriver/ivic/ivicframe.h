#pragma once
// The one call frame behind every exported IVI-C function and every attribute callback. A function
// names the COM member it calls by member pointer and hands over its own C arguments; the frame
// pairs them with the member's parameters at compile time, one converter per parameter:
//   a number, boolean or enumeration in            one C value
//   a text in (BSTR)                               ViConstString
//   a number, boolean or byte out                  a C pointer, refused when null
//   a byte in and out (unsigned char*)             ViUInt8*, refused when null
//   a text out (BSTR*)                             ViInt32 size, ViChar buffer[] (the buffer rule)
//   a byte array in (SAFEARRAY**)                  const ViByte buffer[], ViInt32 count
//   a byte array out (SAFEARRAY**)                 ViInt32 size, ViByte buffer[], ViInt32* count
//   bytes read in place (CDirectBytes*)            ViInt32 size, ViByte buffer[], ViInt32* count
// A ViBoolean becomes VARIANT_TRUE for any value but 0 and comes back as VI_TRUE or VI_FALSE; a
// ViInt32 for a narrower parameter must fit it. The names of the C parameters, for the texts of
// refused arguments, come from the function's own parameter list as written.
// Three shapes: the root object, every channel a selector names (stopping at the first status
// other than 0, warnings included), and the first channel a selector names.
#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dfw/shared/dfwdirectbytes.h"
#include "tavrolendcdriver/ivic/channelresolvers.h"

namespace ivicframe {

constexpr ViStatus kViErrorChannelNameRequired = static_cast<ViStatus>(0xBFFA0044);

// The name of the index-th parameter of a parameter list as written: "(ViInt32 Index, ViChar
// Name[])", 1 gives "Name".
constexpr std::string_view ParamName(std::string_view list, size_t index)
{
    for (; index > 0; --index) {
        const size_t comma = list.find(',');
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
    list = list.substr(0, list.find(','));
    while (!list.empty() && std::string_view(" ()[]").find(list.back()) != std::string_view::npos)
        list.remove_suffix(1);
    const size_t start = list.find_last_of(" *(");
    return start == std::string_view::npos ? list : list.substr(start + 1);
}

inline ViStatus RefuseNull(ViSession vi, std::string_view names, size_t index)
{
    return SetIviCError(vi, kViErrorNullPointer, "Parameter " + std::string(ParamName(names, index)) + " is VI_NULL.");
}

inline ViStatus RefuseValue(ViSession vi, std::string_view names, size_t index, long long value, std::string_view why)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return SetIviCError(vi, kViErrorInvalidValue,
                        "Invalid value (" + std::string(digits, end) + ") for parameter " +
                            std::string(ParamName(names, index)) + ": " + std::string(why));
}

enum class Kind { In, InText, InBytes, Out, InOut, OutText, OutBytes, OutBytesInPlace };

// How the COM parameter P takes the C arguments that start with C0.
template <class P, class C0>
constexpr Kind KindOf()
{
    if constexpr (std::is_same_v<P, BSTR>) return Kind::InText;
    else if constexpr (std::is_same_v<P, BSTR*>) return Kind::OutText;
    else if constexpr (std::is_same_v<P, SAFEARRAY**>) return std::is_pointer_v<C0> ? Kind::InBytes : Kind::OutBytes;
    else if constexpr (std::is_same_v<P, CDirectBytes*>) return Kind::OutBytesInPlace;
    else if constexpr (std::is_same_v<C0, ViUInt8*>) return Kind::InOut;
    else if constexpr (std::is_pointer_v<P>) return Kind::Out;
    else return Kind::In;
}

constexpr size_t ArityOf(Kind kind)
{
    return kind == Kind::OutText || kind == Kind::InBytes                ? 2
           : kind == Kind::OutBytes || kind == Kind::OutBytesInPlace ? 3
                                                                     : 1;
}

// Where the C arguments of the k-th COM parameter start.
template <size_t k, class Ps, class Cs>
constexpr size_t OffsetOf()
{
    if constexpr (k == 0) {
        return 0;
    } else {
        constexpr size_t before = OffsetOf<k - 1, Ps, Cs>();
        static_assert(before < std::tuple_size_v<Cs>, "the function has fewer C parameters than its COM member");
        return before + ArityOf(KindOf<std::tuple_element_t<k - 1, Ps>, std::tuple_element_t<before, Cs>>());
    }
}

// The in-converter of a C value for P: ViBoolean is a truth value, every other value a number.
template <class P, class C>
using InConverter = std::conditional_t<std::is_same_v<C, ViBoolean>, CInParam<bool>,
                                       std::conditional_t<std::is_enum_v<P>, CInParam<LONG>, CInParam<P>>>;

template <class P, class C>
constexpr bool kInFits = std::is_same_v<C, ViBoolean>  ? std::is_same_v<P, VARIANT_BOOL>
                         : std::is_same_v<C, ViReal64> ? std::is_same_v<P, double>
                         : std::is_same_v<C, ViInt16>  ? std::is_same_v<P, SHORT>
                         : std::is_same_v<C, ViInt32>
                             ? std::is_same_v<P, LONG> || std::is_enum_v<P> || std::is_same_v<P, SHORT> ||
                                   std::is_same_v<P, BYTE>
                             : false;

template <class P, class C>
constexpr bool kOutFits = std::is_same_v<C, ViBoolean>  ? std::is_same_v<P, VARIANT_BOOL>
                          : std::is_same_v<C, ViReal64> ? std::is_same_v<P, double>
                          : std::is_same_v<C, ViInt64>  ? std::is_same_v<P, LONGLONG>
                          : std::is_same_v<C, ViInt32>
                              ? std::is_same_v<P, LONG> || std::is_enum_v<P> || std::is_same_v<P, SHORT> ||
                                    std::is_same_v<P, BYTE>
                              : false;

template <Kind K, class P, size_t Off, class Cs>
struct Slot;

template <class P, size_t Off, class Cs>
struct Slot<Kind::In, P, Off, Cs> {
    using C = std::tuple_element_t<Off, Cs>;
    static_assert(kInFits<P, C>, "the C type does not fit the COM member's input");
    static ViStatus CheckPointers(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    static ViStatus CheckValues(ViSession vi, std::string_view names, const Cs& c)
    {
        // A ViInt32 that the COM parameter cannot hold is refused, never cut to another value.
        if constexpr (std::is_same_v<C, ViInt32> && (std::is_same_v<P, SHORT> || std::is_same_v<P, BYTE>)) {
            const ViInt32 value = std::get<Off>(c);
            if (value < std::numeric_limits<P>::min() || value > std::numeric_limits<P>::max())
                return RefuseValue(vi, names, Off, value,
                                   std::is_same_v<P, BYTE> ? "the value takes 0 to 255."
                                                           : "the value takes -32768 to 32767.");
        }
        return VI_SUCCESS;
    }
    explicit Slot(const Cs& c) : m_in(std::get<Off>(c)) {}
    P ComArg() { return static_cast<P>(m_in.m_val); }
    ViStatus CopyOut() { return VI_SUCCESS; }
    InConverter<P, C> m_in;
};

template <class P, size_t Off, class Cs>
struct Slot<Kind::InText, P, Off, Cs> {
    static_assert(std::is_same_v<std::tuple_element_t<Off, Cs>, ViConstString>, "a text input is a ViConstString");
    static ViStatus CheckPointers(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    static ViStatus CheckValues(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    explicit Slot(const Cs& c) : m_in(std::get<Off>(c)) {}
    BSTR ComArg() { return m_in.m_val; }
    ViStatus CopyOut() { return VI_SUCCESS; }
    CInParam<BSTR> m_in;
};

template <class P, size_t Off, class Cs>
struct Slot<Kind::Out, P, Off, Cs> {
    using C = std::tuple_element_t<Off, Cs>;
    using Value = std::remove_pointer_t<P>;
    static_assert(std::is_pointer_v<C> && kOutFits<Value, std::remove_pointer_t<C>>,
                  "the C pointer does not fit the COM member's output");
    static ViStatus CheckPointers(ViSession vi, std::string_view names, const Cs& c)
    {
        return std::get<Off>(c) ? VI_SUCCESS : RefuseNull(vi, names, Off);
    }
    static ViStatus CheckValues(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    explicit Slot(const Cs& c) : m_target(std::get<Off>(c)) {}
    P ComArg() { return &m_out; }
    ViStatus CopyOut()
    {
        m_out.CopyTo(m_target);
        return VI_SUCCESS;
    }
    C m_target;
    std::conditional_t<std::is_same_v<C, ViBoolean*>, COutParam<bool>, COutParam<Value>> m_out;
};

template <class P, size_t Off, class Cs>
struct Slot<Kind::InOut, P, Off, Cs> {
    static_assert(std::is_same_v<P, BYTE*>, "an in-and-out byte is an unsigned char");
    static ViStatus CheckPointers(ViSession vi, std::string_view names, const Cs& c)
    {
        return std::get<Off>(c) ? VI_SUCCESS : RefuseNull(vi, names, Off);
    }
    static ViStatus CheckValues(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    explicit Slot(const Cs& c) : m_target(std::get<Off>(c)), m_inOut(m_target) {}
    P ComArg() { return &m_inOut; }
    ViStatus CopyOut()
    {
        m_inOut.CopyTo(m_target);
        return VI_SUCCESS;
    }
    ViUInt8* m_target;
    CInOutParam<BYTE> m_inOut;
};

// A text out; what goes in is the empty text (a null BSTR), also for an in-and-out member.
template <class P, size_t Off, class Cs>
struct Slot<Kind::OutText, P, Off, Cs> {
    static_assert(std::is_same_v<std::tuple_element_t<Off, Cs>, ViInt32> &&
                      std::is_same_v<std::tuple_element_t<Off + 1, Cs>, ViChar*>,
                  "a text output is a ViInt32 size and a ViChar buffer");
    static ViStatus CheckPointers(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    static ViStatus CheckValues(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    explicit Slot(const Cs& c) : m_size(std::get<Off>(c)), m_buffer(std::get<Off + 1>(c)) {}
    BSTR* ComArg() { return &m_out; }
    ViStatus CopyOut() { return m_out.CopyBstrToViBuffer(m_size, m_buffer); }
    ViInt32 m_size;
    ViChar* m_buffer;
    COutParam<BSTR> m_out;
};

// Bytes to write. A negative count, or a null buffer with bytes to take, is refused before
// anything is written.
template <class P, size_t Off, class Cs>
struct Slot<Kind::InBytes, P, Off, Cs> {
    static_assert(std::is_same_v<std::tuple_element_t<Off, Cs>, const ViByte*> &&
                      std::is_same_v<std::tuple_element_t<Off + 1, Cs>, ViInt32>,
                  "bytes in are a const ViByte buffer and a ViInt32 count");
    static ViStatus CheckPointers(ViSession, std::string_view, const Cs&) { return VI_SUCCESS; }
    static ViStatus CheckValues(ViSession vi, std::string_view names, const Cs& c)
    {
        const ViInt32 count = std::get<Off + 1>(c);
        if (count < 0) return RefuseValue(vi, names, Off + 1, count, "a count cannot be negative.");
        if (count > 0 && std::get<Off>(c) == nullptr) return RefuseNull(vi, names, Off);
        return VI_SUCCESS;
    }
    explicit Slot(const Cs& c) : m_in(std::get<Off>(c), std::get<Off + 1>(c)) {}
    SAFEARRAY** ComArg() { return &m_in; }
    ViStatus CopyOut() { return VI_SUCCESS; }
    CInParam<SAFEARRAY*> m_in;
};

// Bytes read: a null count pointer is refused first; a negative size, or a null buffer with room
// to fill, is refused before anything is read, so that no instrument data is consumed and lost.
template <size_t Off, class Cs>
struct OutBytesChecks {
    static_assert(std::is_same_v<std::tuple_element_t<Off, Cs>, ViInt32> &&
                      std::is_same_v<std::tuple_element_t<Off + 1, Cs>, ViByte*> &&
                      std::is_same_v<std::tuple_element_t<Off + 2, Cs>, ViInt32*>,
                  "bytes out are a ViInt32 size, a ViByte buffer and a ViInt32 count");
    static ViStatus CheckPointers(ViSession vi, std::string_view names, const Cs& c)
    {
        return std::get<Off + 2>(c) ? VI_SUCCESS : RefuseNull(vi, names, Off + 2);
    }
    static ViStatus CheckValues(ViSession vi, std::string_view names, const Cs& c)
    {
        const ViInt32 size = std::get<Off>(c);
        if (size < 0) return RefuseValue(vi, names, Off, size, "a buffer size cannot be negative.");
        if (size > 0 && std::get<Off + 1>(c) == nullptr) return RefuseNull(vi, names, Off + 1);
        return VI_SUCCESS;
    }
};

template <class P, size_t Off, class Cs>
struct Slot<Kind::OutBytes, P, Off, Cs> : OutBytesChecks<Off, Cs> {
    explicit Slot(const Cs& c) : m_size(std::get<Off>(c)), m_buffer(std::get<Off + 1>(c)), m_count(std::get<Off + 2>(c))
    {
    }
    SAFEARRAY** ComArg() { return &m_out; }
    ViStatus CopyOut() { return m_out.CopySafeArrayToViBuffer(m_size, m_buffer, m_count); }
    ViInt32 m_size;
    ViByte* m_buffer;
    ViInt32* m_count;
    COutParam<SAFEARRAY*> m_out;
};

// Bytes read straight into the caller's buffer: refused as an array out is, and counted as its
// copy counts (what fits of the whole response; a null buffer fails after the read).
template <class P, size_t Off, class Cs>
struct Slot<Kind::OutBytesInPlace, P, Off, Cs> : OutBytesChecks<Off, Cs> {
    explicit Slot(const Cs& c) : m_target(std::get<Off>(c), std::get<Off + 1>(c)), m_count(std::get<Off + 2>(c)) {}
    CDirectBytes* ComArg() { return &m_target; }
    ViStatus CopyOut()
    {
        if (m_target.buffer == nullptr) return kViStatusGenericFailure;
        if (m_count != nullptr) *m_count = static_cast<ViInt32>(m_target.Copied());
        return VI_SUCCESS;
    }
    CDirectBytes m_target;
    ViInt32* m_count;
};

template <auto Member>
struct MemberOf;
template <class I, class... P, HRESULT (I::*M)(P...)>
struct MemberOf<M> {
    using Interface = I;
    using Params = std::tuple<P...>;
};

// What differs between the functions of the frame's one family.
struct Options {
    // False lets VI_NULL reach a fresh, uninitialized root object (identity attributes).
    bool sessionPath = true;
    // Outputs are written after an HRESULT that is not negative (the inherent functions), else
    // after a converted status that is not negative.
    bool outputsByHResult = false;
    // The string copy's result is the result, also after a warning (the string attributes).
    bool copyReplacesWarning = false;
};

// I is the interface asked for: the member's own, or one that inherits it.
template <auto Member, Options Opt, class I, class... C>
struct Frame {
    using Ps = typename MemberOf<Member>::Params;
    using Cs = std::tuple<C...>;
    static constexpr size_t kParams = std::tuple_size_v<Ps>;

    template <size_t k>
    using SlotAt = Slot<KindOf<std::tuple_element_t<k, Ps>, std::tuple_element_t<OffsetOf<k, Ps, Cs>(), Cs>>(),
                        std::tuple_element_t<k, Ps>, OffsetOf<k, Ps, Cs>(), Cs>;
    template <size_t... k>
    static auto SlotsOf(std::index_sequence<k...>) -> std::tuple<SlotAt<k>...>;
    using Slots = decltype(SlotsOf(std::make_index_sequence<kParams>{}));

    static constexpr size_t Consumed()
    {
        if constexpr (kParams == 0) {
            return 0;
        } else {
            constexpr size_t last = OffsetOf<kParams - 1, Ps, Cs>();
            return last + ArityOf(KindOf<std::tuple_element_t<kParams - 1, Ps>, std::tuple_element_t<last, Cs>>());
        }
    }
    static_assert(Consumed() == sizeof...(C), "the C parameters do not match the COM member's");

    // Pointers first, in parameter order, then values; nothing touches the session before.
    static ViStatus Check(ViSession vi, std::string_view names, const Cs& c)
    {
        return [&]<size_t... k>(std::index_sequence<k...>) {
            ViStatus status = VI_SUCCESS;
            ((status = status ? status : SlotAt<k>::CheckPointers(vi, names, c)), ...);
            ((status = status ? status : SlotAt<k>::CheckValues(vi, names, c)), ...);
            return status;
        }(std::make_index_sequence<kParams>{});
    }

    // One call of the member with fresh converters; outputs only after a call that did not fail.
    static ViStatus Call(ViSession vi, I* object, const Cs& c)
    {
        return [&]<size_t... k>(std::index_sequence<k...>) {
            Slots slots{(static_cast<void>(k), c)...};
            const HRESULT hr = (object->*Member)(std::get<k>(slots).ComArg()...);
            const ViStatus status = ConvertHResultToViStatus(vi, hr);
            if (Opt.outputsByHResult ? FAILED(hr) : status < 0) return status;
            // Every output is written; the first copy that needs more room decides.
            ViStatus copied = VI_SUCCESS;
            const auto copy = [&copied](auto& slot) {
                const ViStatus result = slot.CopyOut();
                if (copied == VI_SUCCESS) copied = result;
            };
            (copy(std::get<k>(slots)), ...);
            static_cast<void>(copy);
            if (Opt.copyReplacesWarning) return copied;
            return status ? status : copied;
        }(std::make_index_sequence<kParams>{});
    }
};

// The root shape: the session's root object asked for the member's interface.
template <auto Member, Options Opt = Options{}, class I = typename MemberOf<Member>::Interface, class... C>
ViStatus OnRoot(ViSession vi, std::string_view names, C... c) noexcept
{
    using F = Frame<Member, Opt, I, C...>;
    return IviCCall(vi, [&]() -> ViStatus {
        const typename F::Cs args(c...);
        ViStatus status = F::Check(vi, names, args);
        if (status != VI_SUCCESS) return status;
        CComPtr<I> object;
        status = GetDriverInterface(vi, &object, Opt.sessionPath);
        if (status != VI_SUCCESS) return status;
        return F::Call(vi, object, args);
    });
}

// The channel shapes. A setting (each) resolves the whole selector first, ranges allowed, then
// calls the member on each channel in order until a status other than 0; what was set before stays
// set. A query resolves the selector without ranges, every name looked up, and asks the first
// channel; a selector that names no channel at all is refused.
template <bool each, auto Member, Options Opt, class I, class... C>
ViStatus OnChannels(ViSession vi, ViConstString selector, std::string_view names, C... c) noexcept
{
    using F = Frame<Member, Opt, I, C...>;
    return IviCCall(vi, [&]() -> ViStatus {
        const typename F::Cs args(c...);
        ViStatus status = F::Check(vi, names, args);
        if (status != VI_SUCCESS) return status;
        CChannelList<I> channels;
        status = ResolveChannelInterfacesInto<I>(vi, selector, each ? VI_TRUE : VI_FALSE, &channels);
        if constexpr (each) {
            for (size_t i = 0; status == VI_SUCCESS && i < channels.size(); ++i)
                status = F::Call(vi, channels[i], args);
            return status;
        } else {
            if (status != VI_SUCCESS) return status;
            if (channels.empty())
                return SetIviCError(vi, kViErrorChannelNameRequired, GetStatusMessage(kViErrorChannelNameRequired));
            return F::Call(vi, channels[0], args);
        }
    });
}

template <auto Member, Options Opt = Options{}, class I = typename MemberOf<Member>::Interface, class... C>
ViStatus OnEachChannel(ViSession vi, ViConstString selector, std::string_view names, C... c) noexcept
{
    return OnChannels<true, Member, Opt, I>(vi, selector, names, c...);
}

template <auto Member, Options Opt = Options{}, class I = typename MemberOf<Member>::Interface, class... C>
ViStatus OnFirstChannel(ViSession vi, ViConstString selector, std::string_view names, C... c) noexcept
{
    return OnChannels<false, Member, Opt, I>(vi, selector, names, c...);
}

}  // namespace ivicframe

// One exported function, one statement: its name, the COM member by member pointer, its C
// parameters after vi (and the selector) as written, and the same names as arguments.
#define TDC_IVIC_PARAMS(...) __VA_OPT__(, ) __VA_ARGS__
#define TDC_IVIC_ROOT(Name, Member, Params, Args)                                                 \
    ViStatus Name(ViSession vi TDC_IVIC_PARAMS Params)                                            \
    {                                                                                             \
        return ivicframe::OnRoot<Member>(vi, #Params TDC_IVIC_PARAMS Args);                       \
    }
#define TDC_IVIC_EACH(Name, Member, Params, Args)                                                 \
    ViStatus Name(ViSession vi, ViConstString ChannelName TDC_IVIC_PARAMS Params)                 \
    {                                                                                             \
        return ivicframe::OnEachChannel<Member>(vi, ChannelName, #Params TDC_IVIC_PARAMS Args);   \
    }
#define TDC_IVIC_ONE(Name, Member, Params, Args)                                                  \
    ViStatus Name(ViSession vi, ViConstString ChannelName TDC_IVIC_PARAMS Params)                 \
    {                                                                                             \
        return ivicframe::OnFirstChannel<Member>(vi, ChannelName, #Params TDC_IVIC_PARAMS Args);  \
    }
// An inherent function: outputs are written after any HRESULT that is not negative.
#define TDC_IVIC_INHERENT(Name, Member, Params, Args)                                                   \
    ViStatus Name(ViSession vi TDC_IVIC_PARAMS Params)                                                  \
    {                                                                                                   \
        return ivicframe::OnRoot<Member, ivicframe::Options{.outputsByHResult = true}>(                 \
            vi, #Params TDC_IVIC_PARAMS Args);                                                          \
    }
