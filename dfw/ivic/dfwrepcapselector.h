#pragma once
// CRepCapSelector: a repeated-capability selector ("Channel1", "Channel1-Channel3",
// "Channel1,Channel3", "A:[B,C]") parsed into an ordered list of identifiers, each a list of level
// names. The layer never decides whether a name exists; it only reads the selector's grammar. In
// single-channel mode (listMode false) ranges are refused; lists are accepted in both modes.
//
// The identifiers are not spelled out: a path keeps its levels once, each level its names as
// places in the text (a range as its prefix and bounds), and an identifier is a path and the
// number of its combination. A name is spelled only when asked for, so memory and time grow with
// the selector's length, not with the number of identifiers times the number of levels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ivi/ivictypes.h"

class CRepCapSelector {
public:
    // A range names at most this many channels, and a whole selector as many identifiers.
    static constexpr size_t kMaxNames = 1000;

    explicit CRepCapSelector(ViConstString selector);

    // The length of a selector that is one plain name (letters, digits, "_" and "!", nothing else),
    // which parses, in either mode, into exactly one identifier of one level, the selector itself;
    // 0 for any other selector.
    static size_t PlainNameLength(ViConstString selector) noexcept;

    // Each parses on first use and answers the parse's status (recorded with vi) until then.
    ViStatus GetIdentifierCount(ViSession vi, ViBoolean listMode, ViInt32* count);
    ViStatus GetIdentifier(ViSession vi, ViBoolean listMode, ViInt32 identifier, ViInt32 level, std::string* name);
    // 0 or a selector error; a second call answers 0 whatever the first one answered.
    ViStatus Parse(ViSession vi, ViBoolean listMode);

private:
    // A plain name (first < 0) or a range of names: the prefix followed by each number from first
    // to last; the text is m_text's, at offset.
    struct Item {
        uint32_t offset;
        uint32_t length;
        int32_t first;
        int32_t last;
    };
    // A level's items are m_items[firstItem, the next level's firstItem); size is its number of
    // names, stride the number of combinations of the levels after it.
    struct Level {
        uint32_t firstItem;
        uint32_t size;
        uint32_t stride;
    };
    // A path's levels are m_levels[firstLevel, firstLevel + levelCount); its identifiers follow
    // those of the paths before it.
    struct Path {
        size_t firstLevel;
        size_t levelCount;
        size_t count;
    };

    ViStatus ParseItem(ViSession vi, std::string_view item, bool bracketed, size_t itemNumber, bool listMode);
    // Starts a path of one empty level.
    void BeginPath();
    // The path being read is complete: its identifiers join the list.
    ViStatus EndPath(ViSession vi);
    ViStatus CheckDuplicates(ViSession vi) const;
    size_t ItemCount(const Item& item) const;
    size_t LevelEnd(size_t level) const;
    // The name at `index` of a level.
    std::string NameAt(size_t level, size_t index) const;
    // The level's name of one combination of its path.
    size_t IndexIn(const Level& level, size_t combination) const;
    uint64_t ItemNameHash(const Item& item, int64_t index) const;
    bool SameIdentifier(const Path& a, size_t combinationA, const Path& b, size_t combinationB) const;

    std::string m_text;
    bool m_parsed = false;
    std::vector<Item> m_items;
    std::vector<Level> m_levels;
    std::vector<Path> m_paths;  // those with at least one identifier
    size_t m_pathStart = 0;     // the first level of the path being read
    size_t m_identifierCount = 0;
    size_t m_identifierLevels = 0;  // the number of levels of every identifier
};
