#pragma once
// Sequences of reply lengths, as a user's replies come: the same length again and again ("same"),
// lengths that vary by 0-64 bytes ("vary64"), a long and a 10-byte reply in turn ("alternate"), a
// reply one byte longer each call ("grow1"). The instrument program lengthens a long reply by the
// number after its query (bench/instrument/tdc_benchinstrument.cpp); each side of a comparison
// keeps its own calls, so that both meet the same lengths in the same order.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace benchsequences {

enum class Sequence { Same, Vary64, Alternate, Grow1 };
inline constexpr std::pair<Sequence, const char*> kSequences[] = {
    {Sequence::Same, "same"}, {Sequence::Vary64, "vary64"}, {Sequence::Alternate, "alternate"}, {Sequence::Grow1, "grow1"}};

// The short reply of "alternate": nine characters of numbers and the terminator, as a number
// query's answer; the instrument program scripts it as "SHORT?=numbers:9".
inline constexpr const char* kShortQuery = "SHORT?";
inline constexpr size_t kShortReply = 10;
// The most a long reply grows past its size; a "grow1" sequence starts again there.
inline constexpr size_t kMostGrowth = size_t{1} << 16;

// One call: the command as a client writes it (with its line feed), and its reply's bytes, the
// terminator included.
struct Call {
    std::string command;
    size_t size = 0;
    bool isLong = false;
};

class CallsOf {
public:
    // `replySize(more)`: the bytes of the long reply lengthened by `more`, terminator included.
    CallsOf(Sequence sequence, std::string query, std::function<size_t(size_t more)> replySize)
        : m_sequence(sequence), m_query(std::move(query)), m_replySize(std::move(replySize))
    {
    }
    const Call& Next()
    {
        const size_t i = m_next++;
        size_t more = 0;
        switch (m_sequence) {
        case Sequence::Same: break;
        case Sequence::Vary64: more = i * 37 % 65; break;
        case Sequence::Alternate:
            if (i % 2 == 1) return m_call = Call{std::string(kShortQuery) + "\n", kShortReply, false};
            break;
        case Sequence::Grow1: more = i % kMostGrowth; break;
        }
        std::string command = m_query;
        if (more > 0) command.append(1, ' ').append(std::to_string(more));
        return m_call = Call{command.append(1, '\n'), m_replySize(more), true};
    }
    const Call& Current() const { return m_call; }

private:
    Sequence m_sequence;
    std::string m_query;
    std::function<size_t(size_t)> m_replySize;
    size_t m_next = 0;
    Call m_call;
};

}  // namespace benchsequences
