#pragma once
// A whole-response byte read into the caller's own buffer, for the driver's C clients in the same
// process: the driver answers IDirectByteRead by QueryInterface, outside its type library, and runs
// ReadBytesInto under ReadBytes' own row, so that both trace, report and consume alike.
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

// Where the read goes. The whole response is consumed; its first `size` bytes land in `buffer`
// and `held` counts all of them, as the array ReadBytes hands out would hold them. While a trace
// runs the whole response is kept in `whole` as well, for the trace to show what ReadBytes shows.
struct CDirectBytes {
    CDirectBytes(LONG bufferSize, BYTE* into) : size(bufferSize < 0 ? 0 : static_cast<ULONG>(bufferSize)), buffer(into) {}
    ~CDirectBytes() { SafeArrayDestroy(whole); }
    CDirectBytes(const CDirectBytes&) = delete;
    CDirectBytes& operator=(const CDirectBytes&) = delete;

    // What a new call starts from, as an array output starts null.
    void Reset()
    {
        held = 0;
        SafeArrayDestroy(whole);
        whole = nullptr;
    }
    ULONG Copied() const { return held < size ? held : size; }

    ULONG size;
    BYTE* buffer;
    ULONG held = 0;
    bool keepWhole = false;
    SAFEARRAY* whole = nullptr;
};

struct IDirectByteRead : IUnknown {
    virtual HRESULT ReadBytesInto(CDirectBytes* target) = 0;

protected:
    ~IDirectByteRead() = default;
};
TDC_DECLARE_IID(IDirectByteRead, "{6C0D9E3A-41D2-4B57-A0C8-93E51F27B6D4}");
