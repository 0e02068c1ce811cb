#pragma once
// IVI-C status codes: the conversion of the driver's HRESULTs into ViStatus codes and the layer's
// own message texts. Both tables are constant data, complete before any thread runs.
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/ivi/ivictypes.h"

constexpr ViStatus kViStatusGenericFailure = static_cast<ViStatus>(0x80000000);
constexpr ViStatus kViErrorCannotRecover = static_cast<ViStatus>(0xBFFA0000);
constexpr ViStatus kViErrorInvalidValue = static_cast<ViStatus>(0xBFFA0010);
constexpr ViStatus kViErrorOutOfMemory = static_cast<ViStatus>(0xBFFA0056);
constexpr ViStatus kViErrorNullPointer = static_cast<ViStatus>(0xBFFA0058);
constexpr ViStatus kViErrorInconsistentLevels = static_cast<ViStatus>(0xBFFA0063);
constexpr ViStatus kViErrorInvalidRange = static_cast<ViStatus>(0xBFFA0064);
constexpr ViStatus kViErrorBadlyFormedSelector = static_cast<ViStatus>(0xBFFA0066);
constexpr ViStatus kViErrorInvalidSession = static_cast<ViStatus>(0xBFFA1190);
constexpr ViStatus kViErrorIoTimeout = static_cast<ViStatus>(0xBFFA4215);

struct HResultStatusRow {
    HRESULT hr;
    ViStatus status;
};
struct StatusMessageRow {
    ViStatus status;
    std::string_view message;
};

// The ViStatus of a driver HRESULT: by the table, the I/O library's time-out as the driver's I/O
// time-out, and 0x80000000 for any other (S_FALSE among them).
ViStatus ViStatusFromHResult(HRESULT hr) noexcept;
// The message of a status as stored ("%1".."%3" unfilled); empty for a status without one.
std::string_view GetStatusMessage(ViStatus status) noexcept;

// The rows themselves, for tests and reviewers.
const HResultStatusRow* HResultStatusRowsBegin() noexcept;
const HResultStatusRow* HResultStatusRowsEnd() noexcept;
const StatusMessageRow* StatusMessageRowsBegin() noexcept;
const StatusMessageRow* StatusMessageRowsEnd() noexcept;
