#pragma once
// Regular expressions in the ATL syntax, for narrow text.
//
//   {...}    capture group (numbered from 0 in the order of the opening braces)
//   (...)    group without capture
//   [...]    character class, negated by a leading "^", ranges "a-z"
//   * + ?    greedy repeats of the element before them
//   a|b      alternation of the single elements on either side: it binds tighter than
//            juxtaposition, so "ab|cd" matches "abd" and "acd"
//   .        any character
//   \b       one blank (space or tab)         \z  a run of decimal digits
//   \x       any other escaped character stands for itself
//   ^        at the very start: anchors the match at the start of the text
//   $        end of the text
//
// Matching is leftmost-first backtracking: alternatives are tried from left to right and the first
// that lets the whole expression match wins. The matcher keeps its own stack and remembers the
// (instruction, position) states that failed, so a match costs at most program size times text
// length steps and never recurses per input character. A compiled expression is read-only: any
// number of threads may match it at once, each with its own match context.
#include <cstdint>
#include <vector>

#include "platform/com/types.h"

enum REParseError {
    REPARSE_ERROR_OK = 0,
    REPARSE_ERROR_OUTOFMEMORY,
    REPARSE_ERROR_BRACE_EXPECTED,
    REPARSE_ERROR_PAREN_EXPECTED,
    REPARSE_ERROR_BRACKET_EXPECTED,
    REPARSE_ERROR_UNEXPECTED,
    REPARSE_ERROR_EMPTY_RANGE,
    REPARSE_ERROR_INVALID_GROUP,
    REPARSE_ERROR_INVALID_RANGE,
    REPARSE_ERROR_EMPTY_REPEATOP,
    REPARSE_ERROR_INVALID_INPUT,
};

class CAtlRegExp;

// The groups of one match, and the matcher's working memory (kept between matches, of this or any
// other expression, so that repeated matching allocates nothing once warm).
class CAtlREMatchContext {
public:
    struct MatchGroup {
        const char* szStart = nullptr;
        const char* szEnd = nullptr;
    };

    UINT m_uNumGroups = 0;
    MatchGroup m_Match{};  // the whole match

    // Start and end of group n; both null when the group took no part in the match.
    void GetMatch(UINT n, const char** pszStart, const char** pszEnd) const;

private:
    friend class CAtlRegExp;
    struct Frame {
        uint32_t pc;
        uint32_t pos;
        int32_t slot;         // >= 0: restore capture slot to `saved` instead of exploring
        const char* saved;
    };
    std::vector<const char*> m_slots;   // 2 per group
    std::vector<Frame> m_stack;
    std::vector<uint64_t> m_visited;    // bit per (position, instruction)
    // The part of m_visited the last match set, in that expression's words per position: the next
    // match may come from an expression of another width.
    size_t m_visitedPositions = 0;
    size_t m_visitedWords = 0;
};

class CAtlRegExp {
public:
    CAtlRegExp() = default;

    // Compiles the pattern; the previous program is dropped. On failure nothing stays compiled.
    REParseError Parse(const char* pattern, bool bCaseSensitive = true);

    // Matches against the zero-terminated text: anchored at the start when the pattern begins with
    // "^", else tried at each position from left to right. On success fills the context and, when
    // ppszEnd is given, stores the end of the whole match there.
    bool Match(const char* text, CAtlREMatchContext* pContext, const char** ppszEnd = nullptr) const;

    UINT GetGroupCount() const { return m_groups; }
    bool IsCompiled() const { return !m_prog.empty(); }

    enum class Op : uint8_t { Char, Any, Class, Split, Jmp, Save, Eol, Match };
    struct Inst {
        Op op;
        uint8_t ch;        // Char
        uint32_t x;        // Split: preferred branch; Jmp: target; Class: class index; Save: slot
        uint32_t y;        // Split: other branch
    };

private:
    struct CharSet {
        uint64_t bits[4];
        bool Has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1u; }
    };
    friend class CReCompiler;
    std::vector<Inst> m_prog;
    std::vector<CharSet> m_classes;
    // Per branch target of a Split: the characters that can begin a match from there (all of them,
    // the end of the text included, when the branch can succeed without consuming). A branch whose
    // set lacks the current character is never tried.
    std::vector<CharSet> m_first;
    // Dense index of the instructions that can be reached along more than one edge (branch and jump
    // targets, and the start); only those can meet a state twice. -1 for the others.
    std::vector<int32_t> m_joinIndex;
    size_t m_joinWords = 0;
    UINT m_groups = 0;
    bool m_anchored = false;
    bool m_caseSensitive = true;

    bool Run(const char* text, size_t start, CAtlREMatchContext& ctx) const;
    void ComputeFirstSets();
};
