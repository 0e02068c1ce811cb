#pragma once
// The formatted I/O component: it holds the message interface it was given (IO) and carries out
// the string members over it. Writes go out at once, so the flush members have nothing to do.
// The number, list and block members are not provided (E_NOTIMPL with a description).
#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "platform/visa/visacom.h"

namespace visa {

class FormattedIO488 : public CComObjectRootEx<CComMultiThreadModel>, public IFormattedIO488 {
public:
    BEGIN_COM_MAP(FormattedIO488)
    COM_INTERFACE_ENTRY(IFormattedIO488)
    END_COM_MAP()

    HRESULT get_IO(IMessage** pVal) override;
    HRESULT putref_IO(IMessage* val) override;
    HRESULT get_InstrumentBigEndian(VARIANT_BOOL* pVal) override;
    HRESULT put_InstrumentBigEndian(VARIANT_BOOL val) override;
    HRESULT WriteString(BSTR data, VARIANT_BOOL flushAndEND) override;
    HRESULT WriteNumber(VARIANT, BSTR, VARIANT_BOOL) override { return NotProvided("WriteNumber"); }
    HRESULT WriteList(VARIANT*, IEEEASCIIType, BSTR, VARIANT_BOOL) override { return NotProvided("WriteList"); }
    HRESULT WriteIEEEBlock(BSTR, VARIANT, VARIANT_BOOL) override { return NotProvided("WriteIEEEBlock"); }
    // One whole response: reads until the message ends.
    HRESULT ReadString(BSTR* pData) override;
    HRESULT ReadNumber(IEEEASCIIType, VARIANT_BOOL, VARIANT*) override { return NotProvided("ReadNumber"); }
    HRESULT ReadList(IEEEASCIIType, BSTR, VARIANT*) override { return NotProvided("ReadList"); }
    HRESULT ReadIEEEBlock(IEEEBinaryType, VARIANT_BOOL, VARIANT_BOOL, VARIANT*) override
    {
        return NotProvided("ReadIEEEBlock");
    }
    HRESULT FlushWrite(VARIANT_BOOL) override { return S_OK; }
    HRESULT FlushRead() override { return S_OK; }
    HRESULT SetBufferSize(BufferMask, LONG size) override;

private:
    HRESULT NotProvided(const char* member);
    // The attached message interface with a reference, or a failure with a description.
    HRESULT Io(CComPtr<IMessage>& io);

    CComPtr<IMessage> m_io;
    bool m_bigEndian = true;
};

}  // namespace visa
