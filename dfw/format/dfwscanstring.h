#pragma once
// The shared string reader of the input engine: reads one text field of a response up to a stop
// character, a width or the end of the response, with optional quote awareness.
#include <cstdint>
#include <string>

#include "dfw/shared/dfwiobuffer.h"

// Flags of ScanStringToken.
enum : uint32_t {
    SCAN_SKIP_LEADING_WS = 0x01,  // leading white space is skipped and does not count toward max
    SCAN_DROP_REST = 0x02,        // at max, drop the rest of the field up to and with its stop character
    SCAN_TERMINATE = 0x04,        // end a character destination with a NUL
    SCAN_QUOTE_AWARE = 0x08,      // stop characters inside quotes do not stop; text outside is not stored
    SCAN_DROP_QUOTES = 0x10,      // with SCAN_QUOTE_AWARE the quotes are not stored; lists strip one pair
    SCAN_SET_WIDTH = 0x20,        // the width rule of character sets
    SCAN_CONSUME_STOP = 0x40,     // the stop character is neither stored nor pushed back
    SCAN_KEEP_STOP = 0x80,        // the stop character is stored and not pushed back
};

// A scanf bracket expression ("[0-9.]", "[^,;]", "[]x]") as a set of bytes.
class CScanCharSet {
public:
    // From the set directive "%1[...]" (or any text holding the bracket expression).
    explicit CScanCharSet(const char* directive);
    bool Contains(char ch) const { return m_in[static_cast<unsigned char>(ch)]; }

private:
    bool m_in[256] = {};
};

// True when ch ends a field: it occurs in the stop set (a NUL byte always does), or, with no stop
// set, it lies outside the set directive's bracket expression (a NUL byte never does).
bool IsStopChar(char ch, const char* pszStopSet, const CScanCharSet* pSet);

// Reads one field. max -1 means no limit. pDest may be null (read without storing); a character
// destination must hold max characters and, with SCAN_TERMINATE, a NUL. *pcStored receives the
// number of characters stored and *pchLast the last byte read while the response goes on. A
// carriage return that ends the response is the end of an instrument's CR LF line, not text: it is
// read but not stored, whatever the field.
HRESULT ScanStringToken(IIoBuffer* pBuffer, LONG max, LONG* pcStored, const char* pszStopSet,
                        const CScanCharSet* pSet, uint32_t flags, char* pDest, char* pchLast);
HRESULT ScanStringToken(IIoBuffer* pBuffer, LONG max, LONG* pcStored, const char* pszStopSet,
                        const CScanCharSet* pSet, uint32_t flags, std::string* pDest, char* pchLast);
