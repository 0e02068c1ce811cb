// The session's QueryString into a new string each call, against the bare query of the same reply
// on a loopback raw socket from the same simulated instrument in the same run: a 4 MB
// definite-length block over the raw socket and a 256 KB one over VXI-11. The instrument runs as a
// program of its own, so that the processor time the goals are held on is the client's alone and
// none of its replies are made in this process; nothing tunes the heap. Each row's FLOOR line
// is the query written by hand into a new string, as any implementation over that line has to
// make it. The session is the framework's own, not a face a user takes, so this program links the
// framework and the runtime's test copy (the VXI-11 row points the portmapper look-up at the
// instrument's own).
// Goals (bench/README.md): the raw socket 1.3 times the bare query, VXI-11 2.2 times.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
#include "bench/benchsides.h"
#include "platform/visa/vxi11transport.h"

namespace {

using benchratio::Goal;

struct Reply {
    const char* query;
    size_t size;  // without the terminator
};

struct Rig {
    explicit Rig(const benchinstrument::InstrumentProcess& instrument)
        : socketDriver(instrument.SocketResource()), bare(instrument.tcpPort), bareVxi11(instrument.vxi11Port)
    {
        visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.vxi11Port);
        vxi11Driver = std::make_unique<benchsides::DriverSide>(instrument.Vxi11Resource());
        visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    }

    benchsides::DriverSide socketDriver;
    std::unique_ptr<benchsides::DriverSide> vxi11Driver;
    benchsides::BareSide bare;
    benchsides::BareVxi11Side bareVxi11;
    std::string freshReply;
    std::string bareReply;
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
        {{r4.query, "block:" + std::to_string(4u << 20)}, {r256.query, "block:" + std::to_string(256u << 10)}});
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<Goal> {
        if (!instrument.ok) return {};
        auto rig = std::make_shared<Rig>(instrument);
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
        return goals;
    });
}
