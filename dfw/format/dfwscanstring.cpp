#include "dfw/format/dfwscanstring.h"

#include <algorithm>
#include <cstring>

#include "dfw/format/dfwscannumber.h"

CScanCharSet::CScanCharSet(const char* directive)
{
    const char* p = directive ? std::strchr(directive, '[') : nullptr;
    if (!p) return;
    ++p;
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    bool in[256] = {};
    // The grammar lets no "]" stand inside a set, so the first one closes it.
    for (; *p && *p != ']'; ++p) {
        unsigned char lo = static_cast<unsigned char>(*p);
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char hi = static_cast<unsigned char>(p[2]);
            for (unsigned c = lo; c <= hi; ++c) in[c] = true;
            p += 2;
        } else {
            in[lo] = true;
        }
    }
    for (int c = 0; c < 256; ++c) m_in[c] = negate ? !in[c] : in[c];
    // NUL never takes part in a set match: a field never stops at it here.
    m_in[0] = true;
}

bool IsStopChar(char ch, const char* pszStopSet, const CScanCharSet* pSet)
{
    if (pszStopSet) return ch == '\0' || std::strchr(pszStopSet, ch) != nullptr;
    if (pSet) return !pSet->Contains(ch);
    return false;
}

namespace {

// Where the reader puts the characters of a field.
struct CharSink {
    char* p;
    void Put(LONG index, char ch) { p[index] = ch; }
    void Unput() {}
    void End(LONG index) { p[index] = '\0'; }
};
struct StringSink {
    std::string* p;
    void Put(LONG, char ch) { p->push_back(ch); }
    void Unput() { p->pop_back(); }
    void End(LONG) {}
};

template <class Sink>
HRESULT ScanToken(IIoBuffer* pBuffer, LONG max, LONG* pcStored, const char* pszStopSet, const CScanCharSet* pSet,
                  uint32_t flags, Sink* pSink, char* pchLast)
{
    LONG counted = 0, stored = 0;
    bool inDouble = false, inSingle = false, started = false, atStop = false, lastStored = false;
    char ch = 0;
    HRESULT hr = S_IO_MORE_DATA;
    while (counted != max && hr == S_IO_MORE_DATA) {
        bool got = false;
        lastStored = false;
        hr = ReadScanByte(pBuffer, &ch, &got);
        if (FAILED(hr) || !got) break;
        if (!started) {
            if ((flags & SCAN_SKIP_LEADING_WS) && IsScanSpace(ch)) continue;
            started = true;
        }
        if (!inDouble && !inSingle && IsStopChar(ch, pszStopSet, pSet)) {
            atStop = true;
            break;
        }
        bool isQuote = ch == '"' || ch == '\'';
        bool store = !(flags & SCAN_QUOTE_AWARE) || (inDouble && ch != '"') || (inSingle && ch != '\'') ||
                     (isQuote && !(flags & SCAN_DROP_QUOTES));
        if (store && pSink && stored != max) {
            pSink->Put(stored++, ch);
            lastStored = true;
        }
        if (flags & SCAN_QUOTE_AWARE) {
            if (ch == '"' && !inSingle)
                inDouble = !inDouble;
            else if (ch == '\'' && !inDouble)
                inSingle = !inSingle;
        }
        ++counted;
    }
    if (FAILED(hr)) return hr;

    if (pSink) {
        // An instrument that ends its lines with CR LF: the CR belongs to the line's end, as the
        // hidden terminator does, whichever field the response ends in.
        if (lastStored && hr == S_OK && ch == '\r') {
            pSink->Unput();
            --stored;
        }
        if (atStop && hr == S_IO_MORE_DATA && (flags & SCAN_KEEP_STOP)) pSink->Put(stored++, ch);
        if (flags & SCAN_TERMINATE) pSink->End(stored);
    }
    if (pcStored) *pcStored = stored;

    if (hr == S_IO_MORE_DATA && counted == max && !atStop) {
        if (flags & SCAN_DROP_REST) {
            bool got = true;
            while (hr == S_IO_MORE_DATA) {
                hr = ReadScanByte(pBuffer, &ch, &got);
                if (FAILED(hr) || !got || IsStopChar(ch, pszStopSet, pSet)) break;
            }
            if (FAILED(hr)) return hr;
            if (hr == S_IO_MORE_DATA && got && pszStopSet && std::strcmp(pszStopSet, " ") == 0) {
                hr = CFormattedIo::SkipWhitespace(pBuffer, &ch, &got);
                if (FAILED(hr)) return hr;
                if (got && !(flags & SCAN_CONSUME_STOP)) {
                    HRESULT hrBack = pBuffer->UngetChar();
                    if (FAILED(hrBack)) return hrBack;
                    hr = S_IO_MORE_DATA;  // the byte given back is still to be read
                }
            }
        }
    } else if (atStop && !(flags & (SCAN_KEEP_STOP | SCAN_CONSUME_STOP))) {
        // Given back even when it was the response's last byte, so that the caller sees it: the
        // response then goes on with it.
        HRESULT hrBack = pBuffer->UngetChar();
        if (FAILED(hrBack)) return hrBack;
        hr = S_IO_MORE_DATA;
    }
    if (hr == S_IO_MORE_DATA && pchLast) *pchLast = ch;
    return hr;
}

}  // namespace

HRESULT ScanStringToken(IIoBuffer* pBuffer, LONG max, LONG* pcStored, const char* pszStopSet,
                        const CScanCharSet* pSet, uint32_t flags, char* pDest, char* pchLast)
{
    // A caller's character buffer is bounded only by max: without one it would be overrun.
    if (pDest && max < 0) return E_INVALIDARG;
    CharSink sink{pDest};
    return ScanToken(pBuffer, max, pcStored, pszStopSet, pSet, flags, pDest ? &sink : nullptr, pchLast);
}

HRESULT ScanStringToken(IIoBuffer* pBuffer, LONG max, LONG* pcStored, const char* pszStopSet,
                        const CScanCharSet* pSet, uint32_t flags, std::string* pDest, char* pchLast)
{
    StringSink sink{pDest};
    return ScanToken(pBuffer, max, pcStored, pszStopSet, pSet, flags, pDest ? &sink : nullptr, pchLast);
}
