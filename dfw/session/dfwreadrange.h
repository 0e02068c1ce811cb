#pragma once
// The range check of the session's typed number reads: every number is read as a double and
// checked here before it is converted to the requested type.
#include "dfw/shared/dfwerrorreporting.h"
#include "platform/com/types.h"

// S_OK when the value fits the type (BYTE, SHORT, LONG, float, double); otherwise reports
// "Overflow or underflow reading value of '%e' into a <type>." through the I/O-error entry and
// returns that report's HRESULT.
template <class T> HRESULT CheckReadRange(double value, IErrorReporter* pReporter);
