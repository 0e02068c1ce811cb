/*
 * Holds the operation interface as a table of rows, each giving a member's name, its typed
 * parameters, the bare argument names and the way the call is carried out. The table takes M as a
 * parameter, so whoever expands it decides what a row turns into. Every row here is a plain
 * Forward(), so no command text appears, and none lifts the check for an initialized driver. The
 * six flags have a getter and a setter each, while the logical name, resource descriptor and
 * driver setup can only be read.
 */
#pragma once
// IIviDriverOperation: the driver core's flags, names and records.
#include "platform/ivi/ividriver.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDriverOperation_MEMBERS(M)                                          \
    M(get_LogicalName, (BSTR* val), (val), Forward())                           \
    M(get_IoResourceDescriptor, (BSTR* val), (val), Forward())                  \
    M(get_Cache, (VARIANT_BOOL* val), (val), Forward())                         \
    M(put_Cache, (VARIANT_BOOL val), (val), Forward())                          \
    M(get_InterchangeCheck, (VARIANT_BOOL* val), (val), Forward())              \
    M(put_InterchangeCheck, (VARIANT_BOOL val), (val), Forward())               \
    M(get_QueryInstrumentStatus, (VARIANT_BOOL* val), (val), Forward())         \
    M(put_QueryInstrumentStatus, (VARIANT_BOOL val), (val), Forward())          \
    M(get_RangeCheck, (VARIANT_BOOL* val), (val), Forward())                    \
    M(put_RangeCheck, (VARIANT_BOOL val), (val), Forward())                     \
    M(get_RecordCoercions, (VARIANT_BOOL* val), (val), Forward())               \
    M(put_RecordCoercions, (VARIANT_BOOL val), (val), Forward())                \
    M(get_Simulate, (VARIANT_BOOL* val), (val), Forward())                      \
    M(put_Simulate, (VARIANT_BOOL val), (val), Forward())                       \
    M(get_DriverSetup, (BSTR* val), (val), Forward())                           \
    M(InvalidateAllAttributes, (), (), Forward())                               \
    M(ClearInterchangeWarnings, (), (), Forward())                              \
    M(GetNextInterchangeWarning, (BSTR* val), (val), Forward())                 \
    M(ResetInterchangeCheck, (), (), Forward())                                 \
    M(GetNextCoercionRecord, (BSTR* val), (val), Forward())
// clang-format on

#define TDC_INTERFACE IIviDriverOperation
// Has to be defined before the .inc is included, as the preprocessor works from top to bottom.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
