// The session's QueryString into a new string each call, against the bare query of the same reply
// on a loopback raw socket from the same simulated instrument in the same run: a 4 MB
// definite-length block over the raw socket and a 256 KB one over VXI-11. The instrument runs as a
// program of its own, so that the processor time the goals are held on is the client's alone and
// none of its replies are made in this process; nothing tunes the heap. Each row's FLOOR line
// is the query written by hand into a new string, as any implementation over that line has to
// make it. The session is the framework's own, not a face a user takes, so this program links the
// framework and the runtime's test copy (the VXI-11 row points the portmapper look-up at the
// instrument's own).
// "querystring_256kb_vxi11_<sequence>" reads the replies of a sequence of lengths
// (bench/benchsequences.h) around the 256 KB block over VXI-11, each on a session of its own,
// against the VXI-11 query written by hand into a new string of each reply's size.
// "querystring_short_after_64mb" is a 10-byte query on a session whose last reply was 64,000,000
// bytes (read untimed before each), against the same query on a session that reads only short
// replies. Much of that ratio is the processor's, not the session's: a hand-written client pays
// it too, after reading 64 MB itself. "querystring_short_after_64mb_client" holds the same query
// against the hand-written client's short query right after its own read of the same reply into
// a new string (untimed), so that both sides meet caches as cold; the FLOOR line of
// "querystring_short_after_64mb" is the hand-written client's own ratio, its short query after the
// huge read against its short query alone.
// Goals (bench/README.md): the raw socket 1.3 times the bare query, VXI-11 2.2 times; the short
// query after 64 MB twice the short session's, and 1.6 times the client's, as a sequence's.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <string>

#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
#include "bench/benchsequences.h"
#include "bench/benchsides.h"
#include "platform/visa/vxi11transport.h"

namespace {

using benchratio::Goal;

struct Reply {
    const char* query;
    size_t size;  // without the terminator
};

constexpr size_t kHugeReply = 64000000;

struct Rig {
    explicit Rig(const benchinstrument::InstrumentProcess& instrument)
        : socketDriver(instrument.SocketResource()),
          shortDriver(instrument.SocketResource()),
          bare(instrument.tcpPort),
          bareVxi11(instrument.vxi11Port)
    {
        visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.vxi11Port);
        vxi11Driver = std::make_unique<benchsides::DriverSide>(instrument.Vxi11Resource());
        for (auto& driver : sequenceDrivers) driver = std::make_unique<benchsides::DriverSide>(instrument.Vxi11Resource());
        visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    }

    benchsides::DriverSide socketDriver;
    // Reads only short replies.
    benchsides::DriverSide shortDriver;
    std::unique_ptr<benchsides::DriverSide> vxi11Driver;
    // One for each sequence row, so that each reads its own sequence alone.
    std::unique_ptr<benchsides::DriverSide> sequenceDrivers[std::size(benchsequences::kSequences)];
    benchsides::BareSide bare;
    benchsides::BareVxi11Side bareVxi11;
    std::string freshReply;
    std::string bareReply;
    std::vector<std::string> names;
};

// A query into a new string each call, against the bare query; the last result is dropped before
// the next call, untimed. Its FLOOR line is `freshQuery`.
void AddFreshQuery(std::vector<Goal>& goals, const std::shared_ptr<Rig>& rig, const char* name, const Reply& reply,
                   benchsides::DriverSide* driver, int batch, std::function<bool()> freshQuery)
{
    auto bareQuery = [rig, reply] {
        return rig->bare.ok && rig->bare.Query(std::string(reply.query) + "\n", reply.size + 1, rig->bareReply);
    };
    auto drop = [rig] { return std::string().swap(rig->freshReply), true; };
    goals.push_back(Goal{.name = name,
                         .measured =
                             [rig, reply, driver] {
                                 std::string fresh;
                                 const bool ok = driver->ok && driver->Query(reply.query, fresh) &&
                                                 fresh.size() == reply.size;
                                 rig->freshReply = std::move(fresh);
                                 return ok;
                             },
                         .anchor = bareQuery,
                         .batch = batch,
                         .beforeMeasured = drop,
                         .onCpu = true});
    goals.push_back(Goal{.name = name,
                         .measured = std::move(freshQuery),
                         .anchor = bareQuery,
                         .batch = batch,
                         .line = "FLOOR",
                         .beforeMeasured = drop,
                         .onCpu = true});
}

}  // namespace

int main(int argc, char** argv)
{
    const Reply r4{"DATA?", benchreplies::BlockLength(4u << 20)};
    const Reply r256{"BLK256?", benchreplies::BlockLength(256u << 10)};
    // Before any thread: the instrument is forked.
    benchinstrument::InstrumentProcess instrument(
        {{r4.query, "block:" + std::to_string(4u << 20)},
         {r256.query, "block:" + std::to_string(256u << 10)},
         {"HUGE?", "numbers:" + std::to_string(kHugeReply)},
         {benchsequences::kShortQuery, "numbers:" + std::to_string(benchsequences::kShortReply - 1)}});
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<Goal> {
        if (!instrument.ok) return {};
        auto rig = std::make_shared<Rig>(instrument);
        rig->names.reserve(std::size(benchsequences::kSequences));
        std::vector<Goal> goals;
        AddFreshQuery(goals, rig, "querystring_fresh_4mb_socket", r4, &rig->socketDriver, 5, [rig, r4] {
            std::string fresh;
            const bool ok = rig->bare.ok && rig->bare.Query("DATA?\n", r4.size + 1, fresh);
            rig->freshReply = std::move(fresh);
            return ok;
        });
        AddFreshQuery(goals, rig, "querystring_fresh_256k_vxi11", r256, rig->vxi11Driver.get(), 3, [rig, r256] {
            std::string fresh;
            const bool ok = rig->bareVxi11.ok && rig->bareVxi11.Query("BLK256?\n", r256.size + 1, fresh);
            rig->freshReply = std::move(fresh);
            return ok;
        });
        // Each sequence's replies, on a session of its own and by hand, each side keeping its own
        // calls; a result lives until the side's next call.
        for (size_t i = 0; i < std::size(benchsequences::kSequences); ++i) {
            const auto [sequence, name] = benchsequences::kSequences[i];
            auto replySize = [](size_t more) { return benchreplies::BlockLength((256u << 10) + more) + 1; };
            auto driverCalls = std::make_shared<benchsequences::CallsOf>(sequence, r256.query, replySize);
            auto bareCalls = std::make_shared<benchsequences::CallsOf>(sequence, r256.query, replySize);
            auto query = [](const benchsequences::Call& call) { return call.command.substr(0, call.command.size() - 1); };
            benchsides::DriverSide* driver = rig->sequenceDrivers[i].get();
            rig->names.push_back(std::string("querystring_256kb_vxi11_") + name);
            goals.push_back(Goal{.name = rig->names.back().c_str(),
                                 .measured =
                                     [rig, driver, driverCalls, query] {
                                         const benchsequences::Call& call = driverCalls->Next();
                                         std::string fresh;
                                         const bool ok = driver->ok && driver->Query(query(call), fresh) &&
                                                         fresh.size() + 1 == call.size;
                                         rig->freshReply = std::move(fresh);
                                         return ok;
                                     },
                                 .anchor =
                                     [rig, bareCalls] {
                                         const benchsequences::Call& call = bareCalls->Next();
                                         std::string fresh;
                                         const bool ok = rig->bareVxi11.ok &&
                                                         rig->bareVxi11.Query(call.command, call.size, fresh);
                                         rig->bareReply = std::move(fresh);
                                         return ok;
                                     },
                                 .batch = 1,
                                 .onCpu = true});
        }
        // A short query after a huge reply, against the same query on a session of short replies,
        // and against the hand-written client's short query after its own huge read.
        auto shortQuery = [](benchsides::DriverSide& driver) {
            std::string reply;
            return driver.ok && driver.Query(benchsequences::kShortQuery, reply) &&
                   reply.size() + 1 == benchsequences::kShortReply;
        };
        auto driverShortQuery = [rig, shortQuery] { return shortQuery(rig->socketDriver); };
        auto driverHugeQuery = [rig] {
            std::string huge;
            return rig->socketDriver.ok && rig->socketDriver.Query("HUGE?", huge) && huge.size() == kHugeReply;
        };
        goals.push_back(Goal{.name = "querystring_short_after_64mb",
                             .measured = driverShortQuery,
                             .anchor = [rig, shortQuery] { return shortQuery(rig->shortDriver); },
                             .batch = 1,
                             .beforeMeasured = driverHugeQuery,
                             .beforeAnchor = [] { return true; },
                             .onCpu = true,
                             .seconds = 1.5});
        // The same ratio for the hand-written client: its short query after its own read of the
        // huge reply into a new string, against its short query alone.
        auto bareShortQuery = [rig] {
            std::string reply;
            return rig->bare.ok &&
                   rig->bare.Query(std::string(benchsequences::kShortQuery) + "\n", benchsequences::kShortReply, reply);
        };
        auto bareHugeQuery = [rig] {
            std::string huge;
            return rig->bare.ok && rig->bare.Query("HUGE?\n", kHugeReply + 1, huge);
        };
        goals.push_back(Goal{.name = "querystring_short_after_64mb",
                             .measured = bareShortQuery,
                             .anchor = bareShortQuery,
                             .batch = 1,
                             .line = "FLOOR",
                             .beforeMeasured = bareHugeQuery,
                             .beforeAnchor = [] { return true; },
                             .onCpu = true,
                             .seconds = 1.5});
        // Touching 64 MB leaves the processor's caches and TLB cold for whatever runs next, so the
        // client reads the same reply into a new string before its query too.
        goals.push_back(Goal{.name = "querystring_short_after_64mb_client",
                             .measured = driverShortQuery,
                             .anchor = bareShortQuery,
                             .batch = 1,
                             .beforeMeasured = driverHugeQuery,
                             .beforeAnchor = bareHugeQuery,
                             .onCpu = true,
                             // (Each pair of calls reads 128 MB untimed: a longer run gets enough
                             // of them for a steady figure.)
                             .seconds = 3});
        return goals;
    });
}
