/* A vendor's visa.h in miniature: it includes the visatype.h beside it, so that a client reaches the
   standard types through this folder, not through its include path. */
#ifndef VENDOR_VISA_H
#define VENDOR_VISA_H

#include "visatype.h"

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
ViStatus _VI_FUNC viOpen(ViSession sesn, ViRsrc name, ViUInt32 mode, ViUInt32 timeout, ViPSession vi);
ViStatus _VI_FUNC viClose(ViObject vi);
ViStatus _VI_FUNC viWrite(ViSession vi, ViBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);

#endif
