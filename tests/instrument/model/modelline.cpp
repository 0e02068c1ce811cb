/*
 * Puts a model instrument behind visa::Session by swapping two test hooks, the I/O clock and the
 * transport supplier, for as long as a ModelLine lives. A session opened on the line's resource
 * name gets a ModelTransport bound to that line.
 */
#include "tests/instrument/model/modelline.h"

#include <memory>

#include "platform/visa/visasession.h"
#include "tests/instrument/model/modeltransport.h"

namespace tdcmodel {

namespace {

constexpr const char* kHost = "model";
constexpr const char* kDevicePath = "/model";

}  // namespace

ModelLine::ModelLine(InstrumentKind kind) : m_instrument(kind)
{
    m_previousClock = visa::SetIoClockForTesting(&m_clock);
    visa::Session::SetTransportSupplierForTesting(
        [this](const visa::ResourceName& name) -> std::unique_ptr<visa::Transport> {
            const bool ours = name.interfaceType == visa::InterfaceType::Asrl ? name.devicePath == kDevicePath
                                                                                : name.host == kHost;
            if (!ours) return nullptr;
            return std::make_unique<ModelTransport>(*this);
        });
}

ModelLine::~ModelLine()
{
    // The supplier captured `this`, so it must not outlive the line.
    visa::Session::SetTransportSupplierForTesting(nullptr);
    visa::SetIoClockForTesting(m_previousClock);
}

void ModelLine::PauseUntil(Time at)
{
    // The clock moves first, since Deliver emits only what is due at its present time.
    m_clock.AdvanceTo(at);
    if (m_transport != nullptr) m_transport->Deliver();
}

std::string ModelLine::ResourceName(bool serial)
{
    return serial ? std::string("ASRL") + kDevicePath + "::INSTR" : std::string("TCPIP::") + kHost + "::5025::SOCKET";
}

}  // namespace tdcmodel
