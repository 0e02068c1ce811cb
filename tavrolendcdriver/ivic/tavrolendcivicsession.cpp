// The IVI-C session and error functions: each hands its arguments to the layer, naming the root
// class that a session binds to.
#include "TavrolenDC.h"
#include "dfw/ivic/dfwivicdriverbase.h"
#include "tavrolendcdriver/tavrolendcids.h"

extern "C" {

// Forwards the C session calls to the shared IviC functions and returns their status unchanged,
// keeping no state here. The two init functions take the address of a session handle; the other
// functions take the handle itself, so a caller starts with one of the two and ends with close.
ViStatus TavrolenDC_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset, ViSession* Vi)
{
    return IviCInit(CLSID_TavrolenDC, ResourceName, IdQuery, Reset, Vi);
}

ViStatus TavrolenDC_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                    ViConstString OptionString, ViSession* Vi)
{
    return IviCInitWithOptions(CLSID_TavrolenDC, ResourceName, IdQuery, Reset, OptionString, Vi);
}

ViStatus TavrolenDC_close(ViSession Vi) { return IviCClose(Vi); }

ViStatus TavrolenDC_LockSession(ViSession Vi, ViBoolean* CallerHasLock) { return IviCLockSession(Vi, CallerHasLock); }

ViStatus TavrolenDC_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock)
{
    return IviCUnlockSession(Vi, CallerHasLock);
}

ViStatus TavrolenDC_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize, ViChar Description[])
{
    return IviCGetError(Vi, ErrorCode, BufferSize, Description);
}

ViStatus TavrolenDC_ClearError(ViSession Vi) { return IviCClearError(Vi); }

ViStatus TavrolenDC_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[])
{
    // Unlike the other calls that take an existing session, this one also passes the class id, so
    // a copy for another driver must change it here as well as in both init functions.
    return IviCErrorQuery(CLSID_TavrolenDC, Vi, ErrorCode, ErrorMessage);
}

ViStatus TavrolenDC_error_message(ViSession Vi, ViStatus ErrorCode, ViChar ErrorMessage[])
{
    return IviCErrorMessage(Vi, ErrorCode, ErrorMessage);
}

}  // extern "C"
