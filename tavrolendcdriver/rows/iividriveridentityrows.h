/*
 * Adds the instrument and driver identity rows to those of the parent interface. The four rows
 * marked NoInitializedCheck() skip the test for an initialized driver; manufacturer, model,
 * firmware revision and group capabilities keep it.
 */
#pragma once
// IIviDriverIdentity, after the members of IIviComponentIdentity.
#include "tavrolendcdriver/rows/iivicomponentidentityrows.h"

// clang-format off
#define IIviDriverIdentity_MEMBERS(M)                                                    \
    M(get_InstrumentManufacturer, (BSTR* val), (val), Forward())                         \
    M(get_InstrumentModel, (BSTR* val), (val), Forward())                                \
    M(get_InstrumentFirmwareRevision, (BSTR* val), (val), Forward())                     \
    M(get_Identifier, (BSTR* val), (val), Forward().NoInitializedCheck())                \
    M(get_SupportedInstrumentModels, (BSTR* val), (val), Forward().NoInitializedCheck()) \
    M(get_SpecificationMajorVersion, (LONG* val), (val), Forward().NoInitializedCheck()) \
    M(get_SpecificationMinorVersion, (LONG* val), (val), Forward().NoInitializedCheck()) \
    M(get_GroupCapabilities, (BSTR* val), (val), Forward())
// clang-format on

#define TDC_INTERFACE IIviDriverIdentity
// The rows header included at the top supplies this parent's member list, so that include has to
// stay ahead of the .inc below.
#define TDC_INTERFACE_PARENT IIviComponentIdentity
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
