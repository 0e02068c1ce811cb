#pragma once
// The formatted I/O engine: printf- and scanf-style formatting of instrument commands and parsing
// of responses over an IIoBuffer, under a token grammar with IEEE 488.2 extensions.
// CFormattedIo is a namespace so that the output and input halves declare their members in
// their own headers.
#include "dfw/format/dfwformatdirective.h"
#include "dfw/format/dfwformattoken.h"
#include "dfw/shared/dfwiobuffer.h"
