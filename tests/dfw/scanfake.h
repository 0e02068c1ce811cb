/*
 * The scanning code under test takes its bytes from a string instead of a device. The byte reads
 * share one position, which UngetChar moves back and FlushRead moves to the end, so Rest shows
 * exactly what a scan left unread. The write overloads and the BSTR and SAFEARRAY reads answer
 * E_NOTIMPL.
 */
#pragma once
// INTERIM fake byte buffer: one scripted response, read byte by byte.
#include <cstring>
#include <string>

#include "dfw/dfwiobuffer.h"

class CFakeBuffer : public IIoBuffer {
public:
    explicit CFakeBuffer(std::string response) : m_data(std::move(response)) {}
    // No count is passed back, so at the end of the data *pch keeps its old value and the answer
    // is still S_OK.
    HRESULT Read(char* pch) override { return Read(pch, 1, nullptr, false); }
    HRESULT Read(BYTE* p, LONG n, LONG* pGot, bool f) override
    {
        return Read(reinterpret_cast<char*>(p), n, pGot, f);
    }
    HRESULT Read(char* p, LONG n, LONG* pGot, bool) override
    {
        LONG k = std::min<LONG>(n, static_cast<LONG>(m_data.size() - m_pos));
        std::memcpy(p, m_data.data() + m_pos, k);
        m_pos += k;
        if (pGot) *pGot = k;
        // Asking for 3 bytes of "12345" gives S_IO_MORE_DATA, as two remain; taking the last byte
        // gives S_OK.
        return m_pos < m_data.size() ? S_IO_MORE_DATA : S_OK;
    }
    HRESULT UngetChar() override
    {
        // Nothing has been read yet, so there is no byte to step back over.
        if (m_pos == 0) return E_OUTOFMEMORY;
        --m_pos;
        return S_OK;
    }
    HRESULT ReadBinaryBlockData(char* p, LONG n, LONG* pGot, bool f) override { return Read(p, n, pGot, f); }
    HRESULT FlushRead() override
    {
        m_pos = m_data.size();
        return S_OK;
    }
    HRESULT Read(BSTR*, LONG, bool) override { return E_NOTIMPL; }
    HRESULT Read(SAFEARRAY**, LONG, bool) override { return E_NOTIMPL; }
    HRESULT Write(char, bool) override { return E_NOTIMPL; }
    HRESULT Write(BSTR, LONG*, bool) override { return E_NOTIMPL; }
    HRESULT Write(SAFEARRAY*, LONG, LONG*, bool) override { return E_NOTIMPL; }
    HRESULT Write(const char*, LONG*, bool) override { return E_NOTIMPL; }
    HRESULT Write(const BYTE*, LONG, LONG*, bool) override { return E_NOTIMPL; }
    HRESULT FlushWrite(bool) override { return S_OK; }
    HRESULT SetBufferSize(LONG, LONG) override { return S_OK; }
    HRESULT GetReadBufferSize(LONG*) override { return S_OK; }
    HRESULT GetWriteBufferSize(LONG*) override { return S_OK; }
    bool GetBigEndian() override { return m_big; }
    void SetBigEndian(bool b) override { m_big = b; }
    std::string Rest() const { return m_data.substr(m_pos); }

private:
    std::string m_data;
    size_t m_pos = 0;
    bool m_big = true;
};
