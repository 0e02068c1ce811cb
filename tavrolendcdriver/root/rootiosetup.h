#pragma once
// The root's adaptation of Initialize to these supplies: the set-up of a freshly opened session for
// the interface it is on (LAN, serial or GPIB), the carriage-return rule of identification on a
// serial line, and the model pattern that accepts the composite model names the model table lacks.
#include <string>
#include <string_view>

#include "dfw/session/dfwvisacomsession.h"

class CDriver;

// The I/O time-out of every opened session, in milliseconds.
inline constexpr LONG kRootIoTimeout = 10000;
// The serial line's baud rate without a DriverSetup "BaudRate" item.
inline constexpr LONG kDefaultBaudRate = 115200;

// Sets up an opened session: the interface kind (stored in `kind` as soon as it is known), the
// time-out, then the settings of its kind. The first failure is the result; settings made before it
// stay made. A serial session gets carriage-return terminators even when its line refused a setting.
HRESULT SetUpOpenedSession(CDriver& driver, IVisaComSession& session, VisaInterfaceType& kind);

// The baud rate that a DriverSetup "BaudRate" text selects: its leading decimal integer, 0 without
// digits; blank or empty text selects the default.
LONG BaudRateFromDriverSetup(std::string_view text);

// After identification on a serial line, the PKR and TVN families answer with carriage returns.
void ApplySerialTerminatorRule(CDriver& driver, VisaInterfaceType kind);

// Longer model names never match the pattern.
inline constexpr size_t kMaxPatternModelLength = 256;

// Whether the whole model name matches the composite RW names or begins with BKV (any letter case).
bool MatchesModelPattern(const std::string& model);
