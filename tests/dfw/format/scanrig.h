#pragma once
// A device that sends one response in pieces of chosen sizes, behind the session's real byte
// buffer, and notices any read past the end of that response.
#include <algorithm>
#include <string>
#include <vector>

#include "dfw/format/dfwinstrbuffer.h"
#include "tests/dfw/session/fakelowlevelio.h"

class SplitDevice : public FakeLowLevelIo {
public:
    std::string message;         // the whole response as the device sends it
    std::vector<size_t> pieces;  // sizes of the successive transfers (cycled; empty: as asked)
    bool overRead = false;       // a read came after the response had ended
    bool quiet = false;          // answer such reads with an empty response instead

    HRESULT LowLevelReadNoPoll(char* pBuf, LONG count, LONG* pActual, LONG) override
    {
        if (pActual) *pActual = 0;
        // A read that stopped at the termination character left the rest of the response with
        // the device: a reader that switches the character off to go on (through a binary
        // payload) gets it; one that reads on with it still on has read past its response.
        if (m_ended && m_pos < message.size() && !termCharEnabled) m_ended = false;
        if (m_ended && quiet) return S_OK;
        if (m_ended) {
            overRead = true;
            return E_FAKE_IO;  // a real device would time out
        }
        size_t n = std::min<size_t>(static_cast<size_t>(std::max<LONG>(count, 0)), message.size() - m_pos);
        if (!pieces.empty()) n = std::min(n, std::max<size_t>(pieces[m_piece++ % pieces.size()], 1));
        if (termCharEnabled) {
            size_t lf = message.find('\n', m_pos);
            if (lf != std::string::npos && lf < m_pos + n) n = lf + 1 - m_pos;
        }
        std::copy_n(message.data() + m_pos, n, pBuf);
        m_pos += n;
        if (pActual) *pActual = static_cast<LONG>(n);
        bool atTermChar = termCharEnabled && n > 0 && pBuf[n - 1] == '\n';
        m_ended = m_pos == message.size() || atTermChar;
        return m_ended ? S_OK : S_IO_MORE_DATA;
    }
    HRESULT LowLevelReadStringNoPoll(BSTR* pbstr, LONG count, LONG timeout) override
    {
        std::string chunk(static_cast<size_t>(std::max<LONG>(count, 0)), '\0');
        LONG got = 0;
        HRESULT hr = LowLevelReadNoPoll(chunk.data(), count, &got, timeout);
        chunk.resize(static_cast<size_t>(got));
        *pbstr = BstrFromNarrow(chunk);
        return hr;
    }
    // The device's next message: allowed only once the buffer has been told the last one ended.
    void NextMessage(std::string text)
    {
        message = std::move(text);
        Rewind();
    }
    // The same message once more.
    void Rewind()
    {
        m_pos = 0;
        m_piece = 0;
        m_ended = false;
    }

private:
    size_t m_pos = 0;
    size_t m_piece = 0;
    bool m_ended = true;
};

// One response in the session's byte buffer, for the input engine.
struct ScanRig {
    SplitDevice device;
    FakeReporter reporter;
    CInstrBuffer buffer;
    explicit ScanRig(std::string response, std::vector<size_t> pieces = {}, LONG capacity = 4096)
        : buffer(&device, &reporter, "\n", 1, "\n", 1)
    {
        device.termCharEnabled = false;
        device.pieces = std::move(pieces);
        device.NextMessage(std::move(response));
        if (capacity != CInstrBuffer::kDefaultCapacity) buffer.SetBufferSize(IO_BUFFER_READ, capacity);
    }
    // What the engine left of the response (the hidden terminator excepted).
    std::string Rest()
    {
        if (device.overRead) return "<read past the end>";
        device.quiet = true;
        std::string rest;
        char chunk[256];
        HRESULT hr = S_IO_MORE_DATA;
        while (hr == S_IO_MORE_DATA) {
            LONG got = 0;
            hr = buffer.Read(chunk, sizeof chunk, &got, false);
            rest.append(chunk, static_cast<size_t>(std::max<LONG>(got, 0)));
            if (got == 0) break;
        }
        device.quiet = false;
        return rest;
    }
};
