#pragma once
// Text that goes into a trace file. The file is UTF-8 XML whatever the data: 8-bit strings from
// the driver are either UTF-8 already or single bytes of the ISO-8859-1 code page (the platform's
// BSTR conversion), and code points that XML 1.0 forbids must never reach the file.
#include <string>
#include <string_view>

#include "platform/com/types.h"


// Appends text as UTF-8 to out: valid UTF-8 sequences are kept, any other byte is read as an
// ISO-8859-1 character; characters XML 1.0 forbids become U+FFFD.
void AppendXmlSafeUtf8(std::string& out, std::string_view text);

// Appends text as the value of a double-quoted attribute: like AppendXmlSafeUtf8, with the
// markup characters and the white space that attribute normalisation would fold written as
// character references, so a parser hands back exactly the characters given.
void AppendXmlAttributeValue(std::string& out, std::string_view text);

// UTF-16 (a BSTR's text) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromOle(std::u16string_view text);

// UTF-8 (as AppendXmlSafeUtf8 reads it: other bytes as ISO-8859-1) to a new BSTR; null when out
// of memory.
BSTR BstrFromUtf8(std::string_view text);

// A file URL ("file:///...") for an absolute path, each byte outside the unreserved set and
// the path separator percent-encoded, so the URL holds no quote, space or markup character.
std::string FileUrlFromPath(std::string_view absolutePath);

