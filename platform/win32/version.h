#pragma once
// Version information of a module file, read the way the Windows version functions read it.
//
// A module carries its version block as the text of the ELF section ".tdc_version": the magic
// line "TDCVERSIONINFO 1", then lines of the resource language
//     BLOCK 040904B0            (language and code page: one translation and its strings)
//     CompanyName = Tavrolen    (string entries of the latest BLOCK)
// Blank lines and lines starting with '#' are ignored. GetFileVersionInfoA hands back the
// parsed block, which VerQueryValueA answers for "\VarFileInfo\Translation" (the DWORDs,
// language in the low and code page in the high 16 bits) and "\StringFileInfo\<llllcccc>\<Name>"
// (a NUL-terminated string; names and the hexadecimal key without regard to case).
#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The section that carries a module's version block.
#define TDC_VERSION_SECTION ".tdc_version"

// The size of the parsed block, or 0 when the file has no readable version block.
// *handle (when given) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
// Fills data (length bytes) with the parsed block; FALSE when the file has none or it does not fit.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, void* data);
// Points *buffer into the block at the value of subBlock and sets *length (bytes for the
// translation table, characters with the NUL for strings); FALSE when the block has no such value.
BOOL VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length);

TDC_PLATFORM_API_END
