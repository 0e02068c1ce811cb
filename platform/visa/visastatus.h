/*
 * Gives the VISA layer its status numbers and the rule for reading them: zero is plain success, a
 * positive value is a success with something to add, and a negative one is an error. Callers test
 * with VisaFailed rather than against VI_SUCCESS, and HResultFromVisa makes the COM form at the
 * boundary.
 */
#pragma once
// VISA completion and error codes, and their VISA-COM HRESULT form (same low word, 0x8004xxxx
// for errors, 0x0004xxxx for completion codes).
#include <cstdint>
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace visa {

using ViStatus = int32_t;

// Error codes have the top bit set and do not fit a positive int32_t, so the cast turns them
// negative: 0xBFFF0015 becomes -1073807339.
constexpr ViStatus VisaCode(uint32_t v) { return static_cast<ViStatus>(v); }

constexpr ViStatus VI_SUCCESS = 0;
// The 0x3FFF codes stay positive, so a read that stopped at its count or termination character
// does not count as failed.
constexpr ViStatus VI_SUCCESS_TERM_CHAR = VisaCode(0x3FFF0005);
constexpr ViStatus VI_SUCCESS_MAX_CNT = VisaCode(0x3FFF0006);
constexpr ViStatus VI_SUCCESS_EVENT_DIS = VisaCode(0x3FFF0003);
constexpr ViStatus VI_SUCCESS_QUEUE_EMPTY = VisaCode(0x3FFF0004);
constexpr ViStatus VI_SUCCESS_NESTED_SHARED = VisaCode(0x3FFF0099);
constexpr ViStatus VI_SUCCESS_NESTED_EXCLUSIVE = VisaCode(0x3FFF009A);
constexpr ViStatus VI_ERROR_SYSTEM_ERROR = VisaCode(0xBFFF0000);
constexpr ViStatus VI_ERROR_INV_OBJECT = VisaCode(0xBFFF000E);
constexpr ViStatus VI_ERROR_RSRC_LOCKED = VisaCode(0xBFFF000F);
constexpr ViStatus VI_ERROR_RSRC_NFOUND = VisaCode(0xBFFF0011);
constexpr ViStatus VI_ERROR_INV_RSRC_NAME = VisaCode(0xBFFF0012);
constexpr ViStatus VI_ERROR_INV_ACC_MODE = VisaCode(0xBFFF0013);
constexpr ViStatus VI_ERROR_TMO = VisaCode(0xBFFF0015);
constexpr ViStatus VI_ERROR_NSUP_ATTR = VisaCode(0xBFFF001D);
constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = VisaCode(0xBFFF001E);
constexpr ViStatus VI_ERROR_ATTR_READONLY = VisaCode(0xBFFF001F);
constexpr ViStatus VI_ERROR_INV_LOCK_TYPE = VisaCode(0xBFFF0020);
constexpr ViStatus VI_ERROR_INV_EVENT = VisaCode(0xBFFF0026);
constexpr ViStatus VI_ERROR_INV_MECH = VisaCode(0xBFFF0027);
constexpr ViStatus VI_ERROR_HNDLR_NINSTALLED = VisaCode(0xBFFF0028);
constexpr ViStatus VI_ERROR_ABORT = VisaCode(0xBFFF0030);
constexpr ViStatus VI_ERROR_INV_SETUP = VisaCode(0xBFFF003A);
constexpr ViStatus VI_ERROR_ALLOC = VisaCode(0xBFFF003C);
constexpr ViStatus VI_ERROR_INV_MASK = VisaCode(0xBFFF003D);
constexpr ViStatus VI_ERROR_IO = VisaCode(0xBFFF003E);
constexpr ViStatus VI_ERROR_NSUP_OPER = VisaCode(0xBFFF0067);
constexpr ViStatus VI_ERROR_ASRL_PARITY = VisaCode(0xBFFF006A);
constexpr ViStatus VI_ERROR_ASRL_FRAMING = VisaCode(0xBFFF006B);
constexpr ViStatus VI_ERROR_ASRL_OVERRUN = VisaCode(0xBFFF006C);
constexpr ViStatus VI_ERROR_INV_PROT = VisaCode(0xBFFF0079);
constexpr ViStatus VI_ERROR_RSRC_BUSY = VisaCode(0xBFFF0072);
constexpr ViStatus VI_ERROR_SESN_NLOCKED = VisaCode(0xBFFF009C);
constexpr ViStatus VI_ERROR_INV_PARAMETER = VisaCode(0xBFFF0078);
constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = VisaCode(0xBFFF009E);
constexpr ViStatus VI_ERROR_CONN_LOST = VisaCode(0xBFFF00A6);

// The sign alone decides, so a new error code must keep its top bit set.
constexpr bool VisaFailed(ViStatus s) { return s < 0; }

// The VISA-COM HRESULT of a VISA status.
constexpr int32_t HResultFromVisa(ViStatus s)
{
    // Without this, success would come out as 0x00040000 instead of S_OK.
    if (s == VI_SUCCESS) return 0;
    uint32_t low = static_cast<uint32_t>(s) & 0xFFFFu;
    // VI_ERROR_TMO, 0xBFFF0015, becomes 0x80040015, and VI_SUCCESS_TERM_CHAR becomes 0x00040005.
    return static_cast<int32_t>((s < 0 ? 0x80040000u : 0x00040000u) | low);
}

}  // namespace visa

TDC_PLATFORM_API_END
