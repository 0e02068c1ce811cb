#pragma once
// CRepCapSelector: a repeated-capability selector ("Channel1", "Channel1-Channel3",
// "Channel1,Channel3", "A:[B,C]") parsed into an ordered list of identifiers, each a list of level
// names. The layer never decides whether a name exists; it only reads the selector's grammar. In
// single-channel mode (listMode false) ranges are refused; lists are accepted in both modes.
#include <string>
#include <vector>

#include "platform/ivi/ivictypes.h"

class CRepCapSelector {
public:
    // A range names at most this many channels, and a whole selector as many identifiers.
    static constexpr size_t kMaxNames = 1000;

    explicit CRepCapSelector(ViConstString selector);

    // Each parses on first use and answers the parse's status (recorded with vi) until then.
    ViStatus GetIdentifierCount(ViSession vi, ViBoolean listMode, ViInt32* count);
    ViStatus GetIdentifier(ViSession vi, ViBoolean listMode, ViInt32 identifier, ViInt32 level, std::string* name);
    // 0 or a selector error; a second call answers 0 whatever the first one answered.
    ViStatus Parse(ViSession vi, ViBoolean listMode);

private:
    using Level = std::vector<std::string>;
    ViStatus ParseItem(ViSession vi, std::string_view item, bool bracketed, size_t itemNumber,
                       std::vector<Level>& levels, bool listMode);
    ViStatus AddIdentifiers(ViSession vi, std::vector<Level>& levels);

    std::string m_text;
    bool m_parsed = false;
    std::vector<std::vector<std::string>> m_identifiers;
};
