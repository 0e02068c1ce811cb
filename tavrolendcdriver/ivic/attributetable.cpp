// The attribute table: its rows into the attribute map, checked at compile time, and the engine's
// dispatch operations.
#include <algorithm>
#include <array>

#include "platform/ivi/ivibufferrule.h"
#include "platform/ivi/ividcpwr.h"
#include "platform/ivi/ividriver.h"
#include "tavrolendc/itavrolendcchannelcalibration.h"
#include "tavrolendc/itavrolendcchannelcalibrationinitial.h"
#include "tavrolendc/itavrolendcchannelcalibrationmeasurecurrent.h"
#include "tavrolendc/itavrolendcchannelcalibrationmeasurevoltage.h"
#include "tavrolendc/itavrolendcchannelcalibrationmodel.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputcurrent.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltage.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltageprotection.h"
#include "tavrolendc/itavrolendcchannelmeasure.h"
#include "tavrolendc/itavrolendcchannelouputdelay.h"
#include "tavrolendc/itavrolendcchanneloutput.h"
#include "tavrolendc/itavrolendcchannelprogram.h"
#include "tavrolendc/itavrolendcchannelsource.h"
#include "tavrolendc/itavrolendcchannelsourcecurrent.h"
#include "tavrolendc/itavrolendcchannelsourcevoltage.h"
#include "tavrolendc/itavrolendcchannelstatus.h"
#include "tavrolendc/itavrolendcchannelsystem.h"
#include "tavrolendc/itavrolendcsystem.h"
#include "tavrolendc/itavrolendcsystemnet.h"
#include "tavrolendcdriver/ivic/attributecallbacks.h"
#include "tavrolendcdriver/ivic/attributetable.h"

namespace {

// clang-format off
#define TDC_ROW(id, T, Access, Scope, I, P) \
    AttributeRow{id, kIviCAttributeType<T>, AttributeAccess::Access, AttributeScope::Scope, #I, #P},
// A constant text has no interface or property behind it, so its row carries empty names and
// counts below as a read-only, Inherent string. Both row macros end in a comma, which lets the
// list expand straight into an initializer.
#define TDC_TEXT_ROW(id, text) AttributeRow{id, IVIC_ATTR_STRING, AttributeAccess::R, AttributeScope::Inherent, "", ""},
// First of two expansions of the same list: this one yields plain data for the checks and for
// callers that walk the rows, the one in BuildAttributeTable yields the callbacks. A line added to
// the list therefore reaches both.
constexpr AttributeRow kRows[] = {TDC_IVIC_ATTRIBUTES(TDC_ROW, TDC_TEXT_ROW)};
#undef TDC_ROW
#undef TDC_TEXT_ROW
// clang-format on

constexpr size_t CountOf(auto predicate)
{
    return static_cast<size_t>(std::count_if(std::begin(kRows), std::end(kRows), predicate));
}

// Sorts a copy, because kRows is constant and its order is the documented one. After sorting,
// equal IDs are neighbours, so one pass finds them: 1050002, 1150003, 1050002 becomes 1050002,
// 1050002, 1150003.
constexpr bool IdsAreUnique()
{
    std::array<ViAttr, std::size(kRows)> ids{};
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = kRows[i].id;
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// These totals must change together with the list. Adding one ViReal64, RW, Channel line, for
// example, raises 147, 49, 101 and 110 by one each.
static_assert(std::size(kRows) == 147);
static_assert(IdsAreUnique(), "an attribute ID stands twice in the table");
// The four type counts add up to the whole table (49 + 40 + 37 + 21 = 147), so no row is of type
// ViSession.
static_assert(CountOf([](const AttributeRow& r) { return r.type == IVIC_ATTR_REAL64; }) == 49);
static_assert(CountOf([](const AttributeRow& r) { return r.type == IVIC_ATTR_STRING; }) == 40);
static_assert(CountOf([](const AttributeRow& r) { return r.type == IVIC_ATTR_INT32; }) == 37);
static_assert(CountOf([](const AttributeRow& r) { return r.type == IVIC_ATTR_BOOLEAN; }) == 21);
// 101 + 41 + 5 = 147, so the three kinds of access cover the table. Turning an RW line into an R
// line breaks two of these checks.
static_assert(CountOf([](const AttributeRow& r) { return r.access == AttributeAccess::RW; }) == 101);
static_assert(CountOf([](const AttributeRow& r) { return r.access == AttributeAccess::R; }) == 41);
static_assert(CountOf([](const AttributeRow& r) { return r.access == AttributeAccess::W; }) == 5);
// 110 + 17 = 127; the other 20 rows are Inherent or Identity, the constant text among them.
static_assert(CountOf([](const AttributeRow& r) { return r.scope == AttributeScope::Channel; }) == 110);
static_assert(CountOf([](const AttributeRow& r) { return r.scope == AttributeScope::Driver; }) == 17);

// The getter and the setter a line names, or a null callback of the row's type.
#define TDC_GETTER_RW(T, S, I, P) &AttributeCallbacks<T, AttributeScope::S, I>::template Read<&I::get_##P>
#define TDC_GETTER_R(T, S, I, P) TDC_GETTER_RW(T, S, I, P)
// The null still has the type IviCGetter<T>, so a write-only row is added under its own value type
// like the others.
#define TDC_GETTER_W(T, S, I, P) IviCGetter<T>{}
#define TDC_SETTER_RW(T, S, I, P) &AttributeCallbacks<T, AttributeScope::S, I>::template Write<&I::put_##P>
#define TDC_SETTER_W(T, S, I, P) TDC_SETTER_RW(T, S, I, P)
#define TDC_SETTER_R(T, S, I, P) IviCSetter<T>{}

// Pasting the access onto TDC_GETTER_ and TDC_SETTER_ picks the callbacks. Row 1150083 has access
// W: TDC_GETTER_W gives a null IviCGetter<ViInt32>, and TDC_SETTER_W gives
// Write<&ITavrolenDCChannelCalibrationOutputCurrent::put_DAC>.
void BuildAttributeTable(CIviCAttributeManager& map)
{
#define TDC_ADD(id, T, Access, S, I, P)                                    \
    map.AddAttribute(id, IviCGetter<T>(TDC_GETTER_##Access(T, S, I, P)), \
                     IviCSetter<T>(TDC_SETTER_##Access(T, S, I, P)));
#define TDC_ADD_TEXT(id, text)                                                                            \
    map.AddAttribute(                                                                                     \
        id, +[](ViSession, ViConstString, ViInt32 size, ViChar value[]) noexcept -> ViStatus {            \
            return IviCopyTextToBuffer(text, size, value);                                                \
        },                                                                                                \
        IviCSetter<ViString>{});
    TDC_IVIC_ATTRIBUTES(TDC_ADD, TDC_ADD_TEXT)
#undef TDC_ADD
#undef TDC_ADD_TEXT
}

// The pack lets one template serve both getter shapes: a single result pointer, or a buffer size
// followed by a buffer for strings.
template <class T, class... Value>
ViStatus Get(ViSession vi, ViConstString repCap, ViAttr id, Value... value) noexcept
{
    return IviCCall(vi, [&]() -> ViStatus {
        IviCGetter<T> getter = nullptr;
        const ViStatus status = GetAttributeMap().GetGetter<T>(vi, id, &getter);
        // Any status other than VI_SUCCESS, a positive one included, is returned as it is and the
        // getter is not called.
        return status != VI_SUCCESS ? status : getter(vi, repCap, value...);
    });
}

// T selects the setter's type and Value is what the caller passes. They differ for strings, where
// T is ViString but the argument is a ViConstString.
template <class T, class Value>
ViStatus Set(ViSession vi, ViConstString repCap, ViAttr id, Value value) noexcept
{
    return IviCCall(vi, [&]() -> ViStatus {
        IviCSetter<T> setter = nullptr;
        const ViStatus status = GetAttributeMap().GetSetter<T>(vi, id, &setter);
        return status != VI_SUCCESS ? status : setter(vi, repCap, value);
    });
}

}  // namespace

// Begin and End form a half-open range over static storage, so the pointers stay valid for the
// whole run and End must not be dereferenced.
const AttributeRow* AttributeRowsBegin() noexcept { return std::begin(kRows); }
const AttributeRow* AttributeRowsEnd() noexcept { return std::end(kRows); }

CIviCAttributeMap& GetAttributeMap()
{
    // Filled once, under the language's guard of a static's first use.
    static CIviCAttributeMap map;
    // Threads that arrive during the first call wait here until the lambda returns, so none gets a
    // half-filled map. Nothing called from the lambda may call GetAttributeMap, since re-entering
    // a static's initialization is undefined behaviour.
    static const bool filled = [] {
        BuildAttributeTable(map);
        // Comes after the last row has been added.
        map.SetFilled();
        return true;
    }();
    (void)filled;
    return map;
}

ViStatus IviCGetAttributeViInt32(ViSession vi, ViConstString repCap, ViAttr id, ViInt32* value) noexcept
{
    return Get<ViInt32>(vi, repCap, id, value);
}
ViStatus IviCGetAttributeViReal64(ViSession vi, ViConstString repCap, ViAttr id, ViReal64* value) noexcept
{
    return Get<ViReal64>(vi, repCap, id, value);
}
ViStatus IviCGetAttributeViBoolean(ViSession vi, ViConstString repCap, ViAttr id, ViBoolean* value) noexcept
{
    return Get<ViBoolean>(vi, repCap, id, value);
}
// No row has this type, so the result depends on what the map's GetGetter<ViSession> answers.
ViStatus IviCGetAttributeViSession(ViSession vi, ViConstString repCap, ViAttr id, ViSession* value) noexcept
{
    return Get<ViSession>(vi, repCap, id, value);
}
// The size comes before the buffer, the order in which the string getters take them.
ViStatus IviCGetAttributeViString(ViSession vi, ViConstString repCap, ViAttr id, ViInt32 bufferSize,
                                  ViChar value[]) noexcept
{
    return Get<ViString>(vi, repCap, id, bufferSize, value);
}
ViStatus IviCSetAttributeViInt32(ViSession vi, ViConstString repCap, ViAttr id, ViInt32 value) noexcept
{
    return Set<ViInt32>(vi, repCap, id, value);
}
ViStatus IviCSetAttributeViReal64(ViSession vi, ViConstString repCap, ViAttr id, ViReal64 value) noexcept
{
    return Set<ViReal64>(vi, repCap, id, value);
}
ViStatus IviCSetAttributeViBoolean(ViSession vi, ViConstString repCap, ViAttr id, ViBoolean value) noexcept
{
    return Set<ViBoolean>(vi, repCap, id, value);
}
ViStatus IviCSetAttributeViSession(ViSession vi, ViConstString repCap, ViAttr id, ViSession value) noexcept
{
    return Set<ViSession>(vi, repCap, id, value);
}
ViStatus IviCSetAttributeViString(ViSession vi, ViConstString repCap, ViAttr id, ViConstString value) noexcept
{
    return Set<ViString>(vi, repCap, id, value);
}
