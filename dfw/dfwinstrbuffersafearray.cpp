#include "dfw/dfwinstrbuffer.h"
#include "platform/win32/debugassert.h"

// The SAFEARRAY forms of the buffer wait for the platform's SAFEARRAY functions.
HRESULT CInstrBuffer::Read(SAFEARRAY** /*ppsaBuf*/, LONG /*cElements*/, bool /*bFlush*/)
{
    TDC_ASSERT_MSG(false, "Not supported.");
    return E_NOTIMPL;
}

HRESULT CInstrBuffer::Write(SAFEARRAY* /*psa*/, LONG /*cbCount*/, LONG* /*pcbActual*/, bool /*bFlush*/)
{
    TDC_ASSERT_MSG(false, "Not supported.");
    return E_NOTIMPL;
}
