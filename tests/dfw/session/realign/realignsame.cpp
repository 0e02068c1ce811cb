/*
 * Plays one fixed round of calls on a fresh model session, keeps each call's shape under that
 * line's settings, and plays the same round on a used session to find the first call that differs.
 * Both sides make the lead-in query first and take their calls from RoundCalls, so shapes pair up
 * by index.
 */
#include "tests/dfw/session/realign/realignsame.h"

#include <map>
#include <tuple>

#include "tests/dfw/session/realign/realignrun.h"

namespace tdcmodel {

CallShape ShapeOf(const CallResult& result)
{
    return {SUCCEEDED(result.hr), result.right, result.messages, result.took};
}

std::string ShapeText(const CallShape& shape)
{
    return std::string(shape.succeeded ? (shape.right ? "right" : "succeeded, not right") : "failed") + ", " +
           std::to_string(shape.messages) + " messages, " + Ms(shape.took);
}

bool FreshLine::operator<(const FreshLine& other) const
{
    // Every setting FreshRound builds its session from belongs in this key; with one left out, two
    // different lines would share a round.
    return std::make_tuple(kind, serial, timeoutMs, answerTime.count(), readBufferSize) <
           std::make_tuple(other.kind, other.serial, other.timeoutMs, other.answerTime.count(), other.readBufferSize);
}

std::vector<CallSpec> RoundCalls()
{
    std::vector<CallSpec> calls = MixedCalls();
    calls.push_back({CallKind::Clear, 64, false});
    calls.push_back({CallKind::QueryString, 64, false});
    return calls;
}

namespace {

const CallSpec kLeadIn{CallKind::QueryString, 64, false};

}  // namespace

const std::vector<CallShape>& FreshRound(const FreshLine& line)
{
    static std::map<FreshLine, std::vector<CallShape>> rounds;
    const auto found = rounds.find(line);
    if (found != rounds.end()) return found->second;
    // The entry is made before the open, so a failed open or lead-in leaves an empty round, which
    // later calls get without another try. Map references stay valid as more lines are added.
    std::vector<CallShape>& round = rounds[line];
    ModelLine model(line.kind);
    model.Instrument().SetAnswerTime(line.answerTime);
    RealignClient client(model, line.serial, line.timeoutMs);
    if (FAILED(client.Open(line.readBufferSize)) || !client.Call(kLeadIn).right) return round;
    for (const CallSpec& spec : RoundCalls()) round.push_back(ShapeOf(client.Call(spec)));
    return round;
}

std::string RoundDiffers(RealignClient& client, const std::vector<CallShape>& fresh)
{
    if (fresh.empty()) return {};
    // The lead-in must be right, but its messages and time are not compared.
    if (!client.Call(kLeadIn).right) return "the query before the round had no answer of its own";
    const std::vector<CallSpec> calls = RoundCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const CallShape shape = ShapeOf(client.Call(calls[i]));
        if (!(shape == fresh[i]))
            return "round call " + std::to_string(i) + " (" + CallKindName(calls[i].kind) + "): " + ShapeText(shape) +
                   "; a fresh session: " + ShapeText(fresh[i]);
    }
    return {};
}

}  // namespace tdcmodel
