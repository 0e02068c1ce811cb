/*
 * Compiles a pattern into a small instruction program and runs it over text with an explicit
 * backtracking stack. Parse builds a node tree, flattens it into instructions, then derives two
 * tables from them: the characters that can begin each branch, and the points where paths can
 * join. Match starts one Run per candidate position; Run uses the first table to skip hopeless
 * branches and the second to avoid exploring a state twice. Matching only reads the program and
 * keeps its changing state in the caller's context. Until Parse has succeeded, Match returns
 * false.
 */
#include "platform/atl/regexp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Nesting of groups is bounded so that compiling a hostile pattern cannot exhaust the stack.
constexpr int kMaxNesting = 200;

// Cat holds zero or more children, Alt two or more, and the repeats and Group exactly one, which
// Emit reads as kids[0]. The other kinds are leaves.
struct Node {
    enum Kind { Empty, Char, Any, Class, Cat, Alt, Star, Plus, Quest, Group, Eol } kind = Empty;
    unsigned char ch = 0;
    uint32_t index = 0;     // Class: class index; Group: capture number
    bool capture = false;   // Group
    std::vector<std::unique_ptr<Node>> kids;
};
using NodePtr = std::unique_ptr<Node>;

NodePtr MakeNode(Node::Kind kind)
{
    auto n = std::make_unique<Node>();
    n->kind = kind;
    return n;
}

}  // namespace

// Parses the ATL syntax into a tree and emits the backtracking program.
class CReCompiler {
public:
    using CharSet = CAtlRegExp::CharSet;

    CReCompiler(const char* pattern, bool caseSensitive) : m_p(pattern), m_caseSensitive(caseSensitive) {}

    REParseError Compile(CAtlRegExp& re)
    {
        re.m_anchored = false;
        // Only a leading '^' is the anchor; a later one outside brackets falls to ParseAtom's
        // default case and matches a literal '^'.
        if (*m_p == '^') {
            re.m_anchored = true;
            ++m_p;
        }
        NodePtr root = ParseSequence(0);
        if (m_error != REPARSE_ERROR_OK) return m_error;
        // ParseSequence stops at a closer without consuming it, so what is left here is a '}' or
        // ')' that no group opened, as in "a)".
        if (*m_p != '\0') return UnmatchedCloser();
        Emit(*root);
        // The closing Match gives even an empty pattern one instruction, and it keeps the step to
        // pc + 1 in Run and ComputeFirstSets inside the program.
        m_prog.push_back({CAtlRegExp::Op::Match, 0, 0, 0});
        re.m_prog = std::move(m_prog);
        re.m_classes = std::move(m_classes);
        re.m_groups = m_groups;
        return REPARSE_ERROR_OK;
    }

private:
    const char* m_p;
    bool m_caseSensitive;
    REParseError m_error = REPARSE_ERROR_OK;
    uint32_t m_groups = 0;
    std::vector<CAtlRegExp::Inst> m_prog;
    std::vector<CharSet> m_classes;

    REParseError UnmatchedCloser() const
    {
        switch (*m_p) {
        case '}': return REPARSE_ERROR_BRACE_EXPECTED;
        case ')': return REPARSE_ERROR_PAREN_EXPECTED;
        default: return REPARSE_ERROR_UNEXPECTED;
        }
    }

    NodePtr Fail(REParseError e)
    {
        // The first error wins. The Empty node gives callers a valid pointer to carry until they
        // look at m_error.
        if (m_error == REPARSE_ERROR_OK) m_error = e;
        return MakeNode(Node::Empty);
    }

    // sequence := alternation* ; ends at the end of the pattern or at a closing "}" or ")".
    NodePtr ParseSequence(int depth)
    {
        auto cat = MakeNode(Node::Cat);
        // Either closer ends the sequence, whichever group is open. ParseGroup compares it with
        // its own, so "(a}" ends in REPARSE_ERROR_PAREN_EXPECTED.
        while (m_error == REPARSE_ERROR_OK && *m_p != '\0' && *m_p != '}' && *m_p != ')') {
            cat->kids.push_back(ParseAlternation(depth));
        }
        return cat;
    }

    // alternation := repeat ("|" repeat)*
    NodePtr ParseAlternation(int depth)
    {
        NodePtr first = ParseRepeat(depth);
        if (*m_p != '|' || m_error != REPARSE_ERROR_OK) return first;
        // Each side is one repeat, not a sequence: "ab|cd" becomes a Cat of a, Alt(b, c) and d,
        // and in "a*|b" the star belongs to the left side alone.
        auto alt = MakeNode(Node::Alt);
        alt->kids.push_back(std::move(first));
        while (*m_p == '|' && m_error == REPARSE_ERROR_OK) {
            ++m_p;
            // An alternative may not be empty, so "a|", "a||b" and "(a|)" are refused.
            if (*m_p == '\0' || *m_p == '|' || *m_p == '}' || *m_p == ')') return Fail(REPARSE_ERROR_UNEXPECTED);
            alt->kids.push_back(ParseRepeat(depth));
        }
        return alt;
    }

    // repeat := atom ("*" | "+" | "?")*
    NodePtr ParseRepeat(int depth)
    {
        NodePtr atom = ParseAtom(depth);
        while (m_error == REPARSE_ERROR_OK && (*m_p == '*' || *m_p == '+' || *m_p == '?')) {
            auto rep = MakeNode(*m_p == '*' ? Node::Star : *m_p == '+' ? Node::Plus : Node::Quest);
            ++m_p;
            // Each operator wraps what stands before it. "a+?" is therefore an optional "a+", not
            // a lazy repeat.
            rep->kids.push_back(std::move(atom));
            atom = std::move(rep);
        }
        return atom;
    }

    NodePtr ParseAtom(int depth)
    {
        const char c = *m_p;
        switch (c) {
        case '*':
        case '+':
        case '?': return Fail(REPARSE_ERROR_EMPTY_REPEATOP);
        case '|': return Fail(REPARSE_ERROR_UNEXPECTED);
        case '.': ++m_p; return MakeNode(Node::Any);
        case '$': ++m_p; return MakeNode(Node::Eol);
        case '[': return ParseClass();
        case '{':
        case '(': return ParseGroup(depth, c == '{');
        case '\\': return ParseEscape();
        default: ++m_p; return MakeChar(static_cast<unsigned char>(c));
        }
    }

    NodePtr ParseGroup(int depth, bool capture)
    {
        // depth is the number of groups already open, so 200 nested groups pass and the 201st is
        // refused.
        if (depth >= kMaxNesting) return Fail(REPARSE_ERROR_INVALID_GROUP);
        const char closer = capture ? '}' : ')';
        ++m_p;
        auto group = MakeNode(Node::Group);
        group->capture = capture;
        // The number is taken before the contents are parsed: in "{a{b}}" the outer group gets 0
        // and the inner one 1.
        if (capture) group->index = m_groups++;
        group->kids.push_back(ParseSequence(depth + 1));
        if (m_error != REPARSE_ERROR_OK) return group;
        if (*m_p != closer) return Fail(capture ? REPARSE_ERROR_BRACE_EXPECTED : REPARSE_ERROR_PAREN_EXPECTED);
        ++m_p;
        return group;
    }

    NodePtr ParseEscape()
    {
        ++m_p;
        const char c = *m_p;
        if (c == '\0') return Fail(REPARSE_ERROR_UNEXPECTED);
        ++m_p;
        // The letters b and z are special only outside brackets; in "[\b]" ClassChar yields a
        // plain 'b'.
        if (c == 'b') {
            CharSet set{};
            Add(set, ' ');
            Add(set, '\t');
            return MakeClass(set);
        }
        if (c == 'z') {
            CharSet set{};
            for (char d = '0'; d <= '9'; ++d) Add(set, static_cast<unsigned char>(d));
            auto plus = MakeNode(Node::Plus);
            plus->kids.push_back(MakeClass(set));
            return plus;
        }
        return MakeChar(static_cast<unsigned char>(c));
    }

    // A ']' closes the class even in first place, so "[]" and "[^]" fail as empty; a literal one
    // is written "\]".
    NodePtr ParseClass()
    {
        ++m_p;
        bool negate = false;
        if (*m_p == '^') {
            negate = true;
            ++m_p;
        }
        CharSet set{};
        bool any = false;
        while (*m_p != ']') {
            if (*m_p == '\0') return Fail(REPARSE_ERROR_BRACKET_EXPECTED);
            unsigned char lo = ClassChar();
            if (m_error != REPARSE_ERROR_OK) return MakeNode(Node::Empty);
            unsigned char hi = lo;
            // A '-' just before ']' is an ordinary member: "[a-]" holds 'a' and '-'. Before the
            // end of the pattern it is left to the loop, which then reports the missing bracket.
            if (m_p[0] == '-' && m_p[1] != ']' && m_p[1] != '\0') {
                ++m_p;
                hi = ClassChar();
                if (m_error != REPARSE_ERROR_OK) return MakeNode(Node::Empty);
                if (hi < lo) return Fail(REPARSE_ERROR_INVALID_RANGE);
            }
            // The counter is wider than a byte, because an unsigned char could never exceed a hi
            // of 255 and the loop would not end.
            for (unsigned v = lo; v <= hi; ++v) Add(set, static_cast<unsigned char>(v));
            any = true;
        }
        ++m_p;
        if (!any) return Fail(REPARSE_ERROR_EMPTY_RANGE);
        // Inversion has to follow the last Add, which has already put in both cases of a letter;
        // that way "[^a]" without case sensitivity excludes 'A' as well.
        if (negate) {
            for (auto& w : set.bits) w = ~w;
        }
        // The end of the text is never a character of any class.
        set.bits[0] &= ~uint64_t{1};
        return MakeClass(set);
    }

    unsigned char ClassChar()
    {
        if (*m_p == '\\') {
            ++m_p;
            if (*m_p == '\0') {
                Fail(REPARSE_ERROR_BRACKET_EXPECTED);
                return 0;
            }
        }
        return static_cast<unsigned char>(*m_p++);
    }

    void Add(CharSet& set, unsigned char c) const
    {
        // The set is 256 bits in four words: 'a' is 97, so it lands in word 97 >> 6 = 1 at bit 97
        // & 63 = 33. Its other case, 'A' (65), goes to word 1, bit 1.
        set.bits[c >> 6] |= uint64_t{1} << (c & 63);
        if (!m_caseSensitive && std::isalpha(c)) {
            const unsigned char other = std::islower(c) ? static_cast<unsigned char>(std::toupper(c))
                                                        : static_cast<unsigned char>(std::tolower(c));
            set.bits[other >> 6] |= uint64_t{1} << (other & 63);
        }
    }

    NodePtr MakeClass(const CharSet& set)
    {
        auto n = MakeNode(Node::Class);
        n->index = static_cast<uint32_t>(m_classes.size());
        m_classes.push_back(set);
        return n;
    }

    NodePtr MakeChar(unsigned char c)
    {
        // A letter whose case is ignored becomes a class of two, which lets the Char instruction
        // stay an exact byte comparison.
        if (!m_caseSensitive && std::isalpha(c)) {
            CharSet set{};
            Add(set, c);
            return MakeClass(set);
        }
        auto n = MakeNode(Node::Char);
        n->ch = c;
        return n;
    }

    uint32_t Here() const { return static_cast<uint32_t>(m_prog.size()); }
    // Returns the new instruction's index, which Emit keeps to fill in jump targets that are not
    // known yet.
    uint32_t Push(CAtlRegExp::Op op, uint32_t x = 0, uint32_t y = 0, uint8_t ch = 0)
    {
        m_prog.push_back({op, ch, x, y});
        return Here() - 1;
    }

    // Appends the code for n so that control enters at its first instruction and leaves by running
    // on to whatever is emitted next. Nodes can thus be placed one after another without knowing
    // their neighbours.
    void Emit(const Node& n)
    {
        using Op = CAtlRegExp::Op;
        switch (n.kind) {
        case Node::Empty: break;
        case Node::Char: Push(Op::Char, 0, 0, n.ch); break;
        case Node::Any: Push(Op::Any); break;
        case Node::Eol: Push(Op::Eol); break;
        case Node::Class: Push(Op::Class, n.index); break;
        case Node::Cat:
            for (const auto& k : n.kids) Emit(*k);
            break;
        case Node::Group:
            // Slot 2n takes the start of group n and slot 2n + 1 its end, the layout that GetMatch
            // reads.
            if (n.capture) Push(Op::Save, 2 * n.index);
            Emit(*n.kids[0]);
            if (n.capture) Push(Op::Save, 2 * n.index + 1);
            break;
        // All but the last alternative get a Split before them and a Jmp after them. "ab|cd" gives
        // 0 Char a, 1 Split 2,4, 2 Char b, 3 Jmp 5, 4 Char c, 5 Char d, 6 Match; the 4 and the 5
        // are patched in once those places are reached.
        case Node::Alt: {
            std::vector<uint32_t> jumps;
            for (size_t i = 0; i < n.kids.size(); ++i) {
                if (i + 1 < n.kids.size()) {
                    const uint32_t split = Push(Op::Split, Here() + 1);
                    Emit(*n.kids[i]);
                    jumps.push_back(Push(Op::Jmp));
                    m_prog[split].y = Here();
                } else {
                    Emit(*n.kids[i]);
                }
            }
            for (uint32_t j : jumps) m_prog[j].x = Here();
            break;
        }
        // "a*" gives 0 Split 1,3, 1 Char a, 2 Jmp 0, 3 Match. The body is the preferred branch x,
        // which makes the repeat greedy.
        case Node::Star: {
            const uint32_t split = Push(Op::Split, Here() + 1);
            Emit(*n.kids[0]);
            Push(Op::Jmp, split);
            m_prog[split].y = Here();
            break;
        }
        // "a+" gives 0 Char a, 1 Split 0,2, 2 Match: the body runs once before the choice to
        // repeat it.
        case Node::Plus: {
            const uint32_t body = Here();
            Emit(*n.kids[0]);
            Push(Op::Split, body, Here() + 1);
            break;
        }
        case Node::Quest: {
            const uint32_t split = Push(Op::Split, Here() + 1);
            Emit(*n.kids[0]);
            m_prog[split].y = Here();
            break;
        }
        }
    }
};

// An n out of range also yields nulls, and either out pointer may be null. A group under a repeat
// reports its last pass: "{a}*" on "aa" gives the second 'a'.
void CAtlREMatchContext::GetMatch(UINT n, const char** pszStart, const char** pszEnd) const
{
    const char* start = nullptr;
    const char* end = nullptr;
    if (n < m_uNumGroups && 2 * n + 1 < m_slots.size()) {
        start = m_slots[2 * n];
        end = m_slots[2 * n + 1];
        if (start == nullptr || end == nullptr) start = end = nullptr;
    }
    if (pszStart) *pszStart = start;
    if (pszEnd) *pszEnd = end;
}

REParseError CAtlRegExp::Parse(const char* pattern, bool bCaseSensitive)
{
    m_prog.clear();
    m_classes.clear();
    m_first.clear();
    m_groups = 0;
    m_anchored = false;
    m_caseSensitive = bCaseSensitive;
    if (pattern == nullptr) return REPARSE_ERROR_INVALID_INPUT;
    try {
        // Compiling into a separate object means that a syntax error leaves this one with the
        // empty program set above.
        CAtlRegExp compiled;
        CReCompiler compiler(pattern, bCaseSensitive);
        const REParseError e = compiler.Compile(compiled);
        if (e != REPARSE_ERROR_OK) return e;
        m_prog = std::move(compiled.m_prog);
        m_classes = std::move(compiled.m_classes);
        m_groups = compiled.m_groups;
        m_anchored = compiled.m_anchored;
        ComputeFirstSets();
        return REPARSE_ERROR_OK;
    } catch (const std::bad_alloc&) {
        m_prog.clear();
        m_classes.clear();
        m_first.clear();
        m_joinIndex.clear();
        m_groups = 0;
        return REPARSE_ERROR_OUTOFMEMORY;
    }
}

// Fills the tables Run depends on, so it must follow each change of m_prog. The sets may hold too
// many characters but never too few: a surplus one costs a failed attempt, a missing one would
// lose a match.
void CAtlRegExp::ComputeFirstSets()
{
    const size_t n = m_prog.size();
    m_first.assign(n, CharSet{});
    std::vector<bool> isTarget(n, false);
    m_joinIndex.assign(n, -1);
    int32_t joins = 0;
    // Instruction 0 is entered once per start position. For "a*" (Split 1,3, Char a, Jmp 0, Match)
    // instructions 0, 1 and 3 get the indexes 0, 1 and 2, so m_joinWords is (3 + 63) / 64 = 1.
    if (n > 0) m_joinIndex[0] = joins++;
    for (const Inst& in : m_prog) {
        if (in.op == Op::Split) isTarget[in.x] = isTarget[in.y] = true;
        if (in.op == Op::Split || in.op == Op::Jmp) {
            if (m_joinIndex[in.x] < 0) m_joinIndex[in.x] = joins++;
        }
        if (in.op == Op::Split && m_joinIndex[in.y] < 0) m_joinIndex[in.y] = joins++;
    }
    m_joinWords = (static_cast<size_t>(joins) + 63) / 64;
    std::vector<uint32_t> seen(n, 0);
    std::vector<uint32_t> work;
    uint32_t stamp = 0;
    for (size_t target = 0; target < n; ++target) {
        if (!isTarget[target]) continue;
        CharSet& set = m_first[target];
        // A new stamp per target makes all earlier marks in seen stale without clearing the
        // vector. It also ends the walk round loops such as that of "a*".
        ++stamp;
        work.assign(1, static_cast<uint32_t>(target));
        while (!work.empty()) {
            const uint32_t pc = work.back();
            work.pop_back();
            if (seen[pc] == stamp) continue;
            seen[pc] = stamp;
            const Inst& in = m_prog[pc];
            switch (in.op) {
            case Op::Char: set.bits[in.ch >> 6] |= uint64_t{1} << (in.ch & 63); break;
            case Op::Any:
                for (auto& w : set.bits) w = ~uint64_t{0};
                // Clearing bit 0 loses nothing: only Eol and Match set it, and they end the walk
                // at once.
                set.bits[0] &= ~uint64_t{1};
                break;
            case Op::Class:
                for (int i = 0; i < 4; ++i) set.bits[i] |= m_classes[in.x].bits[i];
                break;
            case Op::Split:
                work.push_back(in.x);
                work.push_back(in.y);
                break;
            case Op::Jmp: work.push_back(in.x); break;
            case Op::Save: work.push_back(pc + 1); break;
            // From here the branch may succeed without consuming a character, so the set becomes
            // full, bit 0 for the end of the text included. Nothing further can be added, hence
            // the emptied work list.
            case Op::Eol:
            case Op::Match:
                for (auto& w : set.bits) w = ~uint64_t{0};
                work.clear();
                break;
            }
        }
    }
}

bool CAtlRegExp::Match(const char* text, CAtlREMatchContext* pContext, const char** ppszEnd) const
{
    if (text == nullptr || pContext == nullptr || m_prog.empty()) return false;
    CAtlREMatchContext& ctx = *pContext;
    try {
        // Forget the states of the previous match (only the part it touched, in its own layout).
        const size_t used = std::min(ctx.m_visitedPositions * ctx.m_visitedWords, ctx.m_visited.size());
        // Words beyond the used part are still zero, so clearing just that part leaves the whole
        // vector blank, even when the context last served an expression with another m_joinWords.
        std::fill(ctx.m_visited.begin(), ctx.m_visited.begin() + static_cast<ptrdiff_t>(used), 0);
        ctx.m_visitedPositions = 0;
        ctx.m_visitedWords = m_joinWords;
        ctx.m_uNumGroups = m_groups;
        ctx.m_Match = {};
        // The visited bits are kept from one start to the next: a state that failed for an earlier
        // start fails for this one too, as the outcome depends only on instruction and position.
        // The terminator's position is tried as well, which is how "$" matches at the end.
        for (size_t start = 0;; ++start) {
            if (Run(text, start, ctx)) {
                if (ppszEnd) *ppszEnd = ctx.m_Match.szEnd;
                return true;
            }
            if (m_anchored || text[start] == '\0') break;
        }
    } catch (const std::bad_alloc&) {
    }
    ctx.m_slots.assign(2 * static_cast<size_t>(m_groups), nullptr);
    return false;
}

// Tries one start position, depth first. A frame on the stack is either an untried branch (slot
// -1) or a capture slot to put back, and popping in reverse order undoes captures before an older
// branch resumes.
bool CAtlRegExp::Run(const char* text, size_t start, CAtlREMatchContext& ctx) const
{
    using Frame = CAtlREMatchContext::Frame;
    const size_t words = m_joinWords;
    ctx.m_slots.assign(2 * static_cast<size_t>(m_groups), nullptr);
    ctx.m_stack.clear();
    ctx.m_stack.push_back(Frame{0, static_cast<uint32_t>(start), -1, nullptr});

    while (!ctx.m_stack.empty()) {
        const Frame f = ctx.m_stack.back();
        ctx.m_stack.pop_back();
        if (f.slot >= 0) {
            ctx.m_slots[static_cast<size_t>(f.slot)] = f.saved;
            continue;
        }
        uint32_t pc = f.pc;
        size_t pos = f.pos;
        for (;;) {
            // A state that was reached before has failed (or is being explored further up the
            // same path): exploring it again cannot give an earlier match.
            if (const int32_t join = m_joinIndex[pc]; join >= 0) {
                if (pos >= ctx.m_visitedPositions) {
                    const size_t need = (pos + 1) * words;
                    if (ctx.m_visited.size() < need) ctx.m_visited.resize(std::max(need, ctx.m_visited.size() * 2), 0);
                    // This mark tells the next Match how much to clear, so it has to cover pos
                    // before a bit is set there.
                    ctx.m_visitedPositions = pos + 1;
                }
                uint64_t& word = ctx.m_visited[pos * words + static_cast<size_t>(join) / 64];
                const uint64_t bit = uint64_t{1} << (join % 64);
                if (word & bit) break;
                word |= bit;
            }

            const Inst& in = m_prog[pc];
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            bool advance = false;
            switch (in.op) {
            // No consuming instruction accepts the zero terminator, so pos never moves past the
            // end of the text.
            case Op::Char: advance = c == in.ch && c != 0; break;
            case Op::Any: advance = c != 0; break;
            case Op::Class: advance = m_classes[in.x].Has(c); break;
            case Op::Eol:
                if (c != 0) break;
                ++pc;
                continue;
            case Op::Split: {
                const bool tryX = m_first[in.x].Has(c);
                const bool tryY = m_first[in.y].Has(c);
                // The other branch is stored only if both can begin with c. For "a*" before a 'b',
                // x is ruled out by its set and control goes straight to y with nothing pushed.
                if (tryX && tryY) ctx.m_stack.push_back(Frame{in.y, static_cast<uint32_t>(pos), -1, nullptr});
                if (tryX) {
                    pc = in.x;
                } else if (tryY) {
                    pc = in.y;
                } else {
                    break;
                }
                continue;
            }
            case Op::Jmp: pc = in.x; continue;
            case Op::Save:
                // The old slot value goes beneath the branches pushed from here on, so it is
                // restored only after they have all failed.
                ctx.m_stack.push_back(Frame{0, 0, static_cast<int32_t>(in.x), ctx.m_slots[in.x]});
                ctx.m_slots[in.x] = text + pos;
                ++pc;
                continue;
            case Op::Match:
                ctx.m_Match.szStart = text + start;
                ctx.m_Match.szEnd = text + pos;
                return true;
            }
            if (!advance) break;
            ++pc;
            ++pos;
        }
    }
    return false;
}
