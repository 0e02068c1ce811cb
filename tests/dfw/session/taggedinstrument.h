#pragma once
// The simulated instrument on VXI-11 or a raw socket, its replies tagged with the last word of
// their query, and the scripted query "TAG? <n>" whose answer "<n>|0" tells whose answer it is.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa/vxi11transport.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

// One simulated instrument on one transport, with tagged replies.
class TaggedInstrument {
public:
    explicit TaggedInstrument(bool vxi11)
    {
        if (vxi11) {
            m_vxi11 = std::make_unique<tdcsim::Vxi11Instrument>();
            visa::Vxi11Transport::SetPortmapperPortForTesting(m_vxi11->Port());
        } else {
            m_tcp = std::make_unique<tdcsim::TcpInstrument>();
        }
        Replies().TagReplies(true);
        // The query whose tagged answers tell the replies apart.
        Logic().ScriptReply("TAG?", "0");
    }
    ~TaggedInstrument()
    {
        if (m_vxi11) visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    }
    bool Vxi11() const { return m_vxi11 != nullptr; }
    std::string ResourceName() const { return m_vxi11 ? m_vxi11->ResourceName() : m_tcp->ResourceName(); }
    tdcsim::ReplyFaults& Replies() { return m_vxi11 ? m_vxi11->Replies() : m_tcp->Replies(); }
    tdcsim::InstrumentLogic& Logic() { return m_vxi11 ? m_vxi11->Logic() : m_tcp->Logic(); }
    // Every reply handed to the wire (a late one included), or given up by a device clear.
    bool AllRepliesOut()
    {
        for (int i = 0; i < 300 && Replies().Pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Replies().Pending() == 0;
    }
    // Messages the instrument received, in order.
    std::vector<std::string> Received() { return Logic().Received(); }
    void QueueFault(tdcsim::Fault fault)
    {
        if (m_vxi11)
            m_vxi11->QueueFault(std::move(fault));
        else
            m_tcp->QueueFault(std::move(fault));
    }

private:
    std::unique_ptr<tdcsim::Vxi11Instrument> m_vxi11;
    std::unique_ptr<tdcsim::TcpInstrument> m_tcp;
};
