/*
 * CountedVisaComSession overrides GetIMessagePointer so that the driver's session works through
 * the CountingMessage it contains. Wrap has to come before any other call, because the forwarding
 * methods use the wrapped pointers without checking them. Reads pass through Note, which appends
 * to the public list that a test inspects; writes, clears and attribute calls leave no entry.
 * Nothing here empties that list, so entries from several exchanges add up until the test clears
 * it.
 */
#pragma once
// A session's IMessage seen through a counter: every call goes on to the real interface of the
// session's VISA library, and each read is written down with the count it asked for and the status
// it ended with. The in-place reads can be hidden, as from a library that has none.
#include <algorithm>
#include <vector>

#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/comptr.h"

class CountingMessage : public IMessage, public IMessageInPlace {
public:
    struct DeviceRead {
        LONG count;
        HRESULT status;
    };

    // Holds its own references, so the caller may let go of real afterwards. The result of the
    // query is not needed: if the library has no in-place interface, m_realInPlace stays empty,
    // and that is what QueryInterface tests.
    void Wrap(IMessage* real, bool offerInPlace)
    {
        m_real = real;
        // Without this, wrapping again with offerInPlace false would go on offering the earlier
        // in-place interface.
        m_realInPlace.Release();
        if (offerInPlace && real != nullptr)
            real->QueryInterface(IID_OF(IMessageInPlace), reinterpret_cast<void**>(&m_realInPlace));
    }
    std::vector<DeviceRead> reads;

    // Lives as long as the test's session; the references the session takes are not counted.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // The class has two interface bases, so each answer is cast to the base that was asked
        // for, and IUnknown goes through IMessage to keep one identity. An interface not named
        // here comes from the real object, and calls made through it bypass the counter.
        if (riid == IID_IUnknown || riid == IID_OF(IVisaSession) || riid == IID_OF(IBaseMessage) ||
            riid == IID_OF(IMessage))
            *ppv = static_cast<IMessage*>(this);
        else if (riid == IID_OF(IMessageInPlace))
            *ppv = m_realInPlace ? static_cast<IMessageInPlace*>(this) : nullptr;
        else
            return m_real->QueryInterface(riid, ppv);
        // Reached with null only for IMessageInPlace, when it is hidden or the library lacks it.
        if (*ppv == nullptr) return E_NOINTERFACE;
        return S_OK;
    }
    // The counter is a plain member of its session, so Release must not delete it however the
    // calls balance.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // The real read runs while Note's arguments are evaluated, so the entry is added after the
    // read has ended. It holds the count asked for, not the count received.
    HRESULT Read(LONG count, SAFEARRAY** pBuffer) override { return Note(count, m_real->Read(count, pBuffer)); }
    HRESULT ReadString(LONG count, BSTR* pBuffer) override
    {
        return Note(count, m_real->ReadString(count, pBuffer));
    }
    // Needs m_realInPlace to be set, which holds for callers that got this interface from
    // QueryInterface.
    HRESULT ReadInto(BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) override
    {
        return Note(count, m_realInPlace->ReadInto(pBuffer, count, pActual, deadline));
    }
    // Each read of the run is written down as it ends, as if made alone.
    HRESULT ReadChunksInto(BYTE* pBuffer, LONG count, LONG chunk, LONG* pActual, const IoDeadline& deadline,
                           IChunkSink* sink) override
    {
        struct Noting final : IChunkSink {
            Noting(CountingMessage& m, IChunkSink* s, LONG c, LONG n) : message(m), sink(s), chunk(c), left(n) {}
            bool ChunkRead(HRESULT status, const BYTE* bytes, LONG got) override
            {
                // The request size is worked out again from what is left. With count 10 and chunk
                // 4, full chunks are noted as 4, 4 and 2; if the first brings only 3 bytes, 7
                // remain and the next is noted as 4.
                const LONG asked = std::min(chunk, left);
                // Noted before the caller's sink sees the chunk, so the read is on record whatever
                // the sink answers.
                message.Note(asked, status);
                left -= got;
                return sink->ChunkRead(status, bytes, got);
            }
            CountingMessage& message;
            IChunkSink* sink;
            LONG chunk;
            LONG left;
        } noting(*this, sink, chunk, count);
        // The wrapper lives on this stack frame, so the library may call it only until
        // ReadChunksInto returns.
        return m_realInPlace->ReadChunksInto(pBuffer, count, chunk, pActual, deadline, &noting);
    }
    HRESULT WriteFrom(const BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) override
    {
        return m_realInPlace->WriteFrom(pBuffer, count, pActual, deadline);
    }
    HRESULT ClearBy(const IoDeadline& deadline) override { return m_realInPlace->ClearBy(deadline); }

// Parameters and arguments are passed in their own parentheses, which keeps their commas from
// splitting the macro's arguments.
#define TDC_FORWARD(name, params, args) \
    HRESULT name params override { return m_real->name args; }
    TDC_FORWARD(get_ComponentVersion, (LONG * p), (p))
    TDC_FORWARD(get_SpecVersion, (LONG * p), (p))
    TDC_FORWARD(get_HardwareInterfaceName, (BSTR * p), (p))
    TDC_FORWARD(get_HardwareInterfaceNumber, (SHORT * p), (p))
    TDC_FORWARD(get_HardwareInterfaceType, (SHORT * p), (p))
    TDC_FORWARD(get_LockState, (AccessMode * p), (p))
    TDC_FORWARD(get_OptionString, (BSTR * p), (p))
    TDC_FORWARD(get_ProgID, (BSTR * p), (p))
    TDC_FORWARD(get_ResourceName, (BSTR * p), (p))
    TDC_FORWARD(get_ResourceClass, (BSTR * p), (p))
    TDC_FORWARD(get_ResourceManufacturerID, (SHORT * p), (p))
    TDC_FORWARD(get_ResourceManufacturerName, (BSTR * p), (p))
    TDC_FORWARD(get_Timeout, (LONG * p), (p))
    TDC_FORWARD(put_Timeout, (LONG v), (v))
    TDC_FORWARD(get_LastStatus, (HRESULT * p), (p))
    TDC_FORWARD(GetAttribute, (LONG attribute, VARIANT* value), (attribute, value))
    TDC_FORWARD(SetAttribute, (LONG attribute, VARIANT value), (attribute, value))
    TDC_FORWARD(LockRsrc, (AccessMode type, LONG timeout, BSTR requested, BSTR* key), (type, timeout, requested, key))
    TDC_FORWARD(UnlockRsrc, (), ())
    TDC_FORWARD(Init, (BSTR name, AccessMode mode, LONG timeout, BSTR options), (name, mode, timeout, options))
    TDC_FORWARD(Close, (), ())
    TDC_FORWARD(get_IOProtocol, (IOProtocol * p), (p))
    TDC_FORWARD(put_IOProtocol, (IOProtocol v), (v))
    TDC_FORWARD(get_SendEndEnabled, (VARIANT_BOOL * p), (p))
    TDC_FORWARD(put_SendEndEnabled, (VARIANT_BOOL v), (v))
    TDC_FORWARD(get_TerminationCharacter, (BYTE * p), (p))
    TDC_FORWARD(put_TerminationCharacter, (BYTE v), (v))
    TDC_FORWARD(get_TerminationCharacterEnabled, (VARIANT_BOOL * p), (p))
    TDC_FORWARD(put_TerminationCharacterEnabled, (VARIANT_BOOL v), (v))
    TDC_FORWARD(AssertTrigger, (TriggerProtocol protocol), (protocol))
    TDC_FORWARD(Clear, (), ())
    TDC_FORWARD(ReadSTB, (SHORT * p), (p))
    TDC_FORWARD(Write, (SAFEARRAY * *buffer, LONG count, LONG* written), (buffer, count, written))
    TDC_FORWARD(WriteString, (BSTR buffer, LONG* written), (buffer, written))
#undef TDC_FORWARD

private:
    // Hands the status back unchanged, so a read can be noted and returned in one expression.
    HRESULT Note(LONG count, HRESULT status)
    {
        reads.push_back({count, status});
        return status;
    }

    CComPtr<IMessage> m_real;
    CComPtr<IMessageInPlace> m_realInPlace;
};

// The driver's session with its direct reads going through a CountingMessage.
class CountedVisaComSession : public CVisaComSession {
public:
    // If the base call fails or yields no interface, its status is passed on and *ppMessage is
    // left untouched. Otherwise each call wraps the pointer afresh and lends out the same counter.
    HRESULT GetIMessagePointer(IMessage** ppMessage) override
    {
        CComPtr<IMessage> real;
        const HRESULT hr = CVisaComSession::GetIMessagePointer(&real);
        if (FAILED(hr) || !real) return hr;
        message.Wrap(real, offerInPlace);
        *ppMessage = &message;
        return S_OK;
    }

    // Read only when the session asks for its pointer, so a test has to set it before then.
    bool offerInPlace = true;
    CountingMessage message;
};
