/*
 * Creates channel nodes and supplies the answers the framework asks of them. Error reporter,
 * call-context stack and current call come from the base while it can give them, else from the
 * channel's own members.
 */
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

#include "tavrolendcdriver/tavrolendcids.h"

TavrolenDCOutputChannel::TavrolenDCOutputChannel() = default;

CNode* TavrolenDCOutputChannel::CreateOutputChannel()
{
    CComObject<TavrolenDCOutputChannel>* channel = nullptr;
    // The caller must take the first reference.
    return SUCCEEDED(CComObject<TavrolenDCOutputChannel>::CreateInstance(&channel)) ? channel : nullptr;
}

const CRepCapDescriptor* const* TavrolenDCOutputChannel::GetRepCapDescriptors()
{
    // Just the terminating null: a channel has no nested capabilities. Static, so the returned
    // pointer stays valid.
    static const CRepCapDescriptor* const none[] = {nullptr};
    return none;
}

IErrorReporter* TavrolenDCOutputChannel::GetErrorReporter()
{
    IErrorReporter* attached = CRepCap::GetErrorReporter();
    return attached != nullptr ? attached : &m_detachedReporter;
}

CCallContextStack* TavrolenDCOutputChannel::GetCallContextStack()
{
    CCallContextStack* attached = CRepCap::GetCallContextStack();
    return attached != nullptr ? attached : &m_detachedCallContext;
}

const CMethodIdentity* TavrolenDCOutputChannel::GetCallContext()
{
    // Top is asked only of a non-empty stack.
    return GetRootDriver() != nullptr ? CRepCap::GetCallContext()
                                      : (m_detachedCallContext.IsEmpty() ? nullptr : m_detachedCallContext.Top());
}
