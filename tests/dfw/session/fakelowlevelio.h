/*
 * Plays a device from queued replies in memory and logs the transfers, so that a test can check
 * what went out and in what order. Both read paths cut their bytes off the front response through
 * Take, which notes whether that message is finished; Status turns the note into S_OK or
 * S_IO_MORE_DATA, so it has to be asked after Take. A write sent with END moves the next answer
 * into the responses, which is how a query finds its reply. The failure codes and the short write
 * act once and then reset themselves. The exchange's transfers end in the same low-level methods.
 */
#pragma once
// A scripted device behind ILowLevelIo and a recording error reporter, for the byte buffer and
// the output engine. The device also serves the byte buffer as its exchange, one with no rules of
// its own: each transfer goes straight to the device under the session's time-out.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "dfw/shared/dfwiioexchange.h"
#include "dfw/shared/dfwlowlevelio.h"
#include "platform/com/bstr.h"
#include "tests/dfw/core/fakereporter.h"

constexpr HRESULT E_FAKE_IO = H_(0x80041234);

class FakeLowLevelIo : public ILowLevelIo, public IIoExchange {
public:
    struct Transfer {
        std::string bytes;
        bool end;
    };
    std::deque<std::string> responses;   // each one message from the device
    // Each entry caps one read and can't raise its count. With the response "12345" and a load of
    // 2, a read of 8 gets "12" and S_IO_MORE_DATA, and the next gets "345" and S_OK.
    std::deque<LONG> loads;              // when given, the most bytes each next read delivers
    std::deque<std::string> answers;     // each becomes a response when a write with END goes out
    std::vector<Transfer> transfers;      // what was sent
    // Setting send-END and the getters leave no entry here.
    std::vector<std::string> events;      // order of calls that matter
    std::vector<LONG> transferTimeouts;   // the time-out each read and write was given
    bool sendEnd = true;
    bool termCharEnabled = true;
    int reads = 0;
    // Tested with FAILED, so a success code put here has no effect and stays.
    HRESULT failNextRead = S_OK;
    HRESULT failNextWrite = S_OK;
    HRESULT failNextDrain = S_OK;
    // Zero is a short write too, hence -1 for none. Keep it within the next write's count, as that
    // many bytes are copied from the caller's buffer.
    LONG shortWrite = -1;  // >= 0: send only this many bytes once
    BYTE termChar = '\n';

    HRESULT SetTerminationCharacterEnabled(bool b) override
    {
        events.push_back(b ? "termchar on" : "termchar off");
        termCharEnabled = b;
        return S_OK;
    }
    HRESULT GetTerminationCharacterEnabled(bool* pb) override
    {
        *pb = termCharEnabled;
        return S_OK;
    }
    HRESULT SetSendEndEnabled(bool b) override
    {
        sendEnd = b;
        return S_OK;
    }
    HRESULT GetSendEndEnabled(bool* pb) override
    {
        *pb = sendEnd;
        return S_OK;
    }

    HRESULT LowLevelReadNoPoll(char* pBuf, LONG count, LONG* pActual, LONG timeout) override
    {
        // Counted and logged before the failure test, so a failing read shows up as well.
        ++reads;
        transferTimeouts.push_back(timeout);
        events.push_back("read " + std::to_string(count));
        if (FAILED(failNextRead)) {
            const HRESULT hr = failNextRead;
            failNextRead = S_OK;
            return hr;
        }
        // With no response queued this is an empty chunk and the read returns S_OK with zero
        // bytes; a time-out has to be scripted through failNextRead.
        std::string chunk = Take(count);
        chunk.copy(pBuf, chunk.size());
        if (pActual) *pActual = static_cast<LONG>(chunk.size());
        return Status();
    }
    HRESULT LowLevelReadStringNoPoll(BSTR* pbstr, LONG count, LONG) override
    {
        // Logged under its own word and left out of the read count and the time-outs, so that a
        // test can tell draining from reading.
        events.push_back("drain " + std::to_string(count));
        if (FAILED(failNextDrain)) {
            const HRESULT hr = failNextDrain;
            failNextDrain = S_OK;
            return hr;
        }
        *pbstr = BstrFromNarrow(Take(count));
        return Status();
    }
    HRESULT LowLevelWriteNoPoll(const char* pBuf, LONG count, LONG* pActual, LONG timeout) override
    {
        transferTimeouts.push_back(timeout);
        events.push_back("write " + std::to_string(count));
        // A failed write sends nothing: it returns before the transfer is recorded, takes no
        // answer and leaves a pending short write for the next one.
        if (FAILED(failNextWrite)) {
            const HRESULT hr = failNextWrite;
            failNextWrite = S_OK;
            return hr;
        }
        LONG sent = count;
        if (shortWrite >= 0) {
            sent = shortWrite;
            shortWrite = -1;
        }
        transfers.push_back({std::string(pBuf, static_cast<size_t>(sent)), sendEnd});
        // The answer is released even when the write was cut short, since only the END setting is
        // looked at.
        if (sendEnd && !answers.empty()) {
            responses.push_back(answers.front());
            answers.pop_front();
        }
        if (pActual) *pActual = sent;
        return S_OK;
    }

    // The exchange's part.
    HRESULT BeginCommand(bool bResponseUnfinished) override { return bResponseUnfinished ? DiscardResponse() : S_OK; }
    HRESULT ReadResponse(char* pBuf, LONG count, LONG* pArrived) override
    {
        return LowLevelReadArrivedNoPoll(pBuf, count, pArrived, IoDeadline::Never());
    }
    void ContinueResponse() override {}
    int64_t ResponseRoom() const override { return INT32_MAX; }
    HRESULT DiscardResponse() override
    {
        HRESULT hr;
        // Drains to the end of the current message: 2,500 bytes take three rounds of 1000, 1000
        // and 500. An empty device costs one round, and a failure ends the loop and is returned.
        do {
            BSTR discarded = nullptr;
            hr = LowLevelReadStringNoPoll(&discarded, 1000, kIoKeepTimeout);
            SysFreeString(discarded);
        } while (hr == S_IO_MORE_DATA);
        return hr;
    }
    HRESULT WriteCommand(const char* pBuf, LONG count, LONG* pSent) override
    {
        return LowLevelWriteNoPoll(pBuf, count, pSent, kIoKeepTimeout);
    }
    HRESULT GetTerminationCharacter(BYTE* p) override
    {
        *p = termChar;
        return S_OK;
    }

    // Forms the buffer never uses.
    HRESULT LowLevelRead(SAFEARRAY**, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelRead(char*, LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelReadNoPoll(SAFEARRAY**, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelReadString(BSTR*, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelReadString(std::string&, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelReadStringNoPoll(std::string&, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWrite(SAFEARRAY*, LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWrite(const char*, LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWriteNoPoll(SAFEARRAY*, LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWriteString(BSTR, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWriteString(const std::string&, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWriteStringNoPoll(BSTR, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT LowLevelWriteStringNoPoll(const std::string&, LONG*, LONG) override { return E_NOTIMPL; }

private:
    bool m_ended = true;
    std::string Take(LONG count)
    {
        if (responses.empty()) {
            m_ended = true;
            return {};
        }
        if (!loads.empty()) {
            count = std::min(count, loads.front());
            loads.pop_front();
        }
        std::string& msg = responses.front();
        std::string chunk = msg.substr(0, static_cast<size_t>(count));
        msg.erase(0, chunk.size());
        // Noted before the pop, which destroys the string that msg refers to; the chunk is a copy
        // and outlives it.
        m_ended = msg.empty();
        if (m_ended) responses.pop_front();
        return chunk;
    }
    HRESULT Status() const { return m_ended ? S_OK : S_IO_MORE_DATA; }
};
