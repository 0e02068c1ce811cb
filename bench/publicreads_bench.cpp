// Large replies through the faces a caller takes, as a user's program takes them: it links only the
// installed driver library and runtime, registers the driver in a private registry, and reads from
// the simulated instrument, which runs as a program of its own (nothing of it is made in this
// process). COM System.ReadString of a 4 MB and a 16 MB definite-length block, System.ReadBytes and
// the IVI-C TavrolenDC_viRead of the 4 MB block, each timed alone after its own write and the 100 ms
// pause that follows it (the bare side sends and waits as long before its timed read), against a
// bare raw-socket read of the same bytes into a kept buffer in the same run.
// Each row's FLOOR line is the least work any implementation of the face has to do on top of the
// bare read: a new byte array from SafeArrayCreateVector read into (ReadBytes); a new string of two
// bytes per character, not cleared, each received piece widened into it once (ReadString); nothing
// (viRead, whose caller keeps its buffer).
// Beside the ratios, "FAULTS <row> <n>" gives the page faults of one call after the first two (the
// read and the freeing of its result), each row in a process of its own forked before anything else
// ran in it, so that no row's blocks shape another's heap; "FAULTS handwritten_<size>_socket" is a
// hand-written client that makes a buffer of the reply's size, receives into it and frees it, every
// call ("_text_": the reply widened into a buffer of two bytes a character, as ReadString's result
// is).
// The sequence rows "<face>_<size>_socket_<sequence>" read the replies of a sequence of lengths
// through a face, against a hand-written client of the same sequence: the same length again and
// again ("same"), lengths that vary by 0-64 bytes ("vary64"), a long and a 10-byte reply in turn
// ("alternate"), and a reply one byte longer each call ("grow1"). The client of ReadString and
// ReadBytes makes a new buffer of each reply's size (two bytes a character for ReadString, widened
// from a kept chunk), as their results are new, and frees it before its next write; viRead's
// client reads into the caller's kept buffer. Each row runs in processes of its own: its RATIO (on
// the processor time) in one, "FAULTS <row> <driver's faults per call> <client's>" in one per
// side. Goals (bench/README.md).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchbare.h"
#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
#include "bench/benchsequences.h"
#include "bench/privateregistry.h"
#include "tavrolendc/tavrolendccom.h"
// Last: its status macros would otherwise stand in the COM headers' own names.
#include "TavrolenDC.h"

extern "C" HRESULT DllRegisterServer();

namespace {

using benchratio::Goal;

constexpr auto kPostWritePause = std::chrono::milliseconds(100);
// Each of a direct read's five ratios spans a few of its writes and pauses.
constexpr double kDirectReadSeconds = 1.5;
// Calls a fault count is taken over, after two that are not: the C library maps a large block of
// its own until the first such block is freed, and takes the next one from its heap, which grows
// once to hold it.
constexpr int kFaultWarmUp = 2;
constexpr int kFaultCalls = 6;

// The driver's root as a client holds it, created through COM and initialized on the resource.
// A result lives until the next write, so that freeing it is not part of the read.
class ComRoot {
public:
    explicit ComRoot(const std::string& resource)
    {
        CoCreateInstance(CLSID_TavrolenDC, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITavrolenDC),
                         reinterpret_cast<void**>(&m_root));
        if (!m_root || FAILED(m_root->Initialize(CComBSTR(resource.c_str()), VARIANT_FALSE, VARIANT_FALSE,
                                                 CComBSTR(""))))
            return;
        m_root->QueryInterface(IID_OF(ITavrolenDCSystem), reinterpret_cast<void**>(&m_system));
    }
    ~ComRoot()
    {
        Drop();
        if (m_system) m_root->Close();
    }
    bool ok() const { return m_system != nullptr; }
    // The command as it stands (direct I/O adds no terminator), then the member's own pause.
    bool Write(const std::string& command)
    {
        Drop();
        return ok() && SUCCEEDED(m_system->WriteString(CComBSTR(command.c_str())));
    }
    bool ReadString(size_t characters)
    {
        return SUCCEEDED(m_system->ReadString(&m_text)) && SysStringLen(m_text) == characters;
    }
    bool ReadBytes(size_t bytes)
    {
        LONG upper = -1;
        return SUCCEEDED(m_system->ReadBytes(&m_bytes)) && SUCCEEDED(SafeArrayGetUBound(m_bytes, 1, &upper)) &&
               static_cast<size_t>(upper) + 1 == bytes;
    }
    void Drop()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        SafeArrayDestroy(m_bytes);
        m_bytes = nullptr;
    }

private:
    CComPtr<ITavrolenDC> m_root;
    CComPtr<ITavrolenDCSystem> m_system;
    BSTR m_text = nullptr;
    SAFEARRAY* m_bytes = nullptr;
};

// An IVI-C session on the resource; reads go into the caller's buffer, as a C client keeps one.
class CSession {
public:
    explicit CSession(const std::string& resource)
    {
        std::string name = resource;
        ok = TavrolenDC_InitWithOptions(name.data(), VI_FALSE, VI_FALSE, "", &m_vi) == VI_SUCCESS;
    }
    ~CSession()
    {
        if (m_vi != VI_NULL) TavrolenDC_close(m_vi);
    }
    bool Write(const std::string& command)
    {
        ViInt64 written = 0;
        return ok &&
               TavrolenDC_viWrite(m_vi, reinterpret_cast<const ViByte*>(command.data()),
                                  static_cast<ViInt32>(command.size()), &written) >= VI_SUCCESS &&
               written == static_cast<ViInt64>(command.size());
    }
    bool Read(std::vector<ViByte>& buffer, size_t bytes)
    {
        ViInt32 got = 0;
        return TavrolenDC_viRead(m_vi, static_cast<ViInt32>(buffer.size()), buffer.data(), &got) >= VI_SUCCESS &&
               static_cast<size_t>(got) == bytes;
    }

    bool ok = false;

private:
    ViSession m_vi = VI_NULL;
};

// The hand-written reads: into a kept buffer (the anchor), and the least work of each face.
class Bare {
public:
    explicit Bare(uint16_t port) : m_side(port) {}
    bool ok() const { return m_side.ok; }
    bool Ask(const std::string& query)
    {
        Drop();
        if (!m_side.ok || !m_side.Send(query + "\n")) return false;
        std::this_thread::sleep_for(kPostWritePause);
        return true;
    }
    // A kept buffer, as a caller that keeps one for its longest reply.
    bool IntoKept(size_t size)
    {
        if (m_kept.size() < size) m_kept.resize(size);
        return m_side.ReceiveInto(m_kept.data(), size);
    }
    bool IntoNewArray(size_t size)
    {
        m_array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        void* data = nullptr;
        const bool ok = m_array != nullptr && SUCCEEDED(SafeArrayAccessData(m_array, &data)) &&
                        m_side.ReceiveInto(data, size);
        if (m_array != nullptr) SafeArrayUnaccessData(m_array);
        return ok;
    }
    // Each piece as it comes, received into a kept chunk and widened once into a new string that
    // nothing clears.
    bool IntoNewText(size_t size)
    {
        m_text = AllocBstrToFill(static_cast<UINT>(size));
        return m_text != nullptr && WidenInto(m_text, size);
    }
    // What a hand-written client does that keeps nothing between calls: a buffer of the reply's
    // size that the reply is received into or, for text, one of two bytes a character that it is
    // widened into; made every call and freed with the next write, as a result is.
    bool IntoMadeAndFreed(size_t size, bool text)
    {
        std::free(m_made);
        m_made = std::malloc(text ? size * sizeof(OLECHAR) : size);
        return m_made != nullptr &&
               (text ? WidenInto(static_cast<OLECHAR*>(m_made), size) : m_side.ReceiveInto(m_made, size));
    }
    void Drop()
    {
        std::free(m_made);
        m_made = nullptr;
        SafeArrayDestroy(m_array);
        m_array = nullptr;
        SysFreeString(m_text);
        m_text = nullptr;
    }
    ~Bare() { Drop(); }

private:
    bool WidenInto(OLECHAR* text, size_t size)
    {
        m_chunk.resize(kChunk);
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::recv(m_side.Descriptor(), m_chunk.data(), std::min(kChunk, size - at), 0);
            if (n <= 0) return false;
            const unsigned char* __restrict from = m_chunk.data();
            OLECHAR* __restrict to = text + at;
            for (ssize_t i = 0; i < n; ++i) to[i] = from[i];
            at += static_cast<size_t>(n);
        }
        return true;
    }

    static constexpr size_t kChunk = size_t{256} << 10;
    benchsides::BareSide m_side;
    std::vector<unsigned char> m_kept;
    std::vector<unsigned char> m_chunk;
    SAFEARRAY* m_array = nullptr;
    BSTR m_text = nullptr;
    void* m_made = nullptr;
};

struct Reply {
    const char* query;
    size_t size;  // without the terminator
};

// One direct-read row: its write (with the pause) and its read; the read's result is freed with
// the next write.
struct DirectRow {
    const char* name;
    Reply reply;
    std::function<bool()> write;
    std::function<bool()> read;
    std::function<bool()> leastWork;
};

long MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The page faults of one call after the first two, in a process of its own that does nothing else:
// the read, and the freeing of its result before the next write. Negative when a call failed.
double FaultsPerCall(const std::function<bool()>& write, const std::function<bool()>& read,
                     const std::function<void()>& drop)
{
    long faults = 0;
    for (int call = 0; call < kFaultWarmUp + kFaultCalls; ++call) {
        if (!write()) return -1;
        const long before = MinorFaults();
        if (!read()) return -1;
        drop();
        if (call >= kFaultWarmUp) faults += MinorFaults() - before;
    }
    return static_cast<double>(faults) / kFaultCalls;
}

// Runs `measure` in a forked copy of this process, before it has made anything of its own, and
// gives its `Count` figures back (-1 each when it failed).
template <size_t Count>
std::array<double, Count> InChildFigures(const std::function<std::array<double, Count>()>& measure)
{
    std::array<double, Count> figures;
    figures.fill(-1);
    int pipe[2];
    if (::pipe(pipe) != 0) return figures;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const std::array<double, Count> measured = measure();
        const bool told = ::write(pipe[1], measured.data(), sizeof measured) == static_cast<ssize_t>(sizeof measured);
        ::_exit(told ? 0 : 1);
    }
    ::close(pipe[1]);
    if (child < 0 || ::read(pipe[0], figures.data(), sizeof figures) != static_cast<ssize_t>(sizeof figures))
        figures.fill(-1);
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return figures;
}

double InChild(const std::function<double()>& measure)
{
    return InChildFigures<1>([&] { return std::array<double, 1>{measure()}; })[0];
}

// ---------------------------------------------------------------- sequences of reply lengths

using benchsequences::Call;
using benchsequences::CallsOf;
using benchsequences::kShortQuery;
using benchsequences::kShortReply;
using benchsequences::Sequence;

// One side of a sequence row, as made in the process that measures it: the write of the next call
// (with the pause after it), the read of its reply, and the freeing of the result.
struct SequenceSide {
    std::function<bool()> write;
    std::function<bool()> read;
    std::function<void()> drop;
};
using MakeSide = std::function<SequenceSide(CallsOf&)>;

struct SequenceRow {
    std::string name;
    Sequence sequence;
    Reply reply;
    size_t payload;
    MakeSide driver;
    MakeSide client;

    CallsOf Calls() const
    {
        return CallsOf(sequence, reply.query, [payload = payload](size_t more) {
            return benchreplies::BlockLength(payload + more) + 1;
        });
    }
};

// A row's figures, each in a process of its own: the processor-time and wall-time ratios of the
// driver's reads to the client's, and the page faults per call of each.
struct SequenceFigures {
    std::array<double, 2> ratio;
    double driverFaults;
    double clientFaults;
};

SequenceFigures MeasureSequence(const SequenceRow& row)
{
    auto faultsOf = [&row](const MakeSide& make) {
        return InChild([&] {
            CallsOf calls = row.Calls();
            const SequenceSide side = make(calls);
            return FaultsPerCall(side.write, side.read, side.drop);
        });
    };
    SequenceFigures figures{};
    figures.ratio = InChildFigures<2>([&]() -> std::array<double, 2> {
        CallsOf driverCalls = row.Calls();
        CallsOf clientCalls = row.Calls();
        const SequenceSide driver = row.driver(driverCalls);
        const SequenceSide client = row.client(clientCalls);
        const benchratio::Ratios ratios = benchratio::MedianRatio(Goal{.name = row.name.c_str(),
                                                                       .measured = driver.read,
                                                                       .anchor = client.read,
                                                                       .batch = 1,
                                                                       .beforeMeasured = driver.write,
                                                                       .beforeAnchor = client.write,
                                                                       .onCpu = true,
                                                                       .seconds = kDirectReadSeconds});
        return {ratios.cpu, ratios.wall};
    });
    figures.driverFaults = faultsOf(row.driver);
    figures.clientFaults = faultsOf(row.client);
    return figures;
}

// Every face, size and sequence; the sides are made in the process that measures them.
std::vector<SequenceRow> SequenceRows(const std::string& resource, uint16_t port, const Reply& r4, const Reply& r16)
{
    struct Size {
        const char* name;
        Reply reply;
        size_t payload;
    };
    const Size sizes[] = {{"4mb", r4, 4u << 20}, {"16mb", r16, 16u << 20}};
    // The hand-written client of the same calls: a new buffer of each reply's size, or the kept one.
    auto client = [port](bool text, bool kept) {
        return [port, text, kept](CallsOf& calls) {
            auto bare = std::make_shared<Bare>(port);
            return SequenceSide{[bare, &calls] {
                                    const Call& call = calls.Next();
                                    return bare->Ask(call.command.substr(0, call.command.size() - 1));
                                },
                                [bare, &calls, text, kept] {
                                    const size_t size = calls.Current().size;
                                    return kept ? bare->IntoKept(size) : bare->IntoMadeAndFreed(size, text);
                                },
                                [bare] { bare->Drop(); }};
        };
    };
    auto comDriver = [resource](bool text) {
        return [resource, text](CallsOf& calls) {
            auto root = std::make_shared<ComRoot>(resource);
            return SequenceSide{[root, &calls] { return root->Write(calls.Next().command); },
                                [root, &calls, text] {
                                    const size_t size = calls.Current().size;
                                    return text ? root->ReadString(size) : root->ReadBytes(size);
                                },
                                [root] { root->Drop(); }};
        };
    };
    auto cDriver = [resource](size_t longest) {
        return [resource, longest](CallsOf& calls) {
            auto c = std::make_shared<CSession>(resource);
            auto buffer = std::make_shared<std::vector<ViByte>>(longest);
            return SequenceSide{[c, &calls] { return c->Write(calls.Next().command); },
                                [c, buffer, &calls] { return c->Read(*buffer, calls.Current().size); }, [] {}};
        };
    };
    std::vector<SequenceRow> rows;
    for (const char* face : {"readstring", "readbytes", "viread"}) {
        const std::string f = face;
        for (const Size& size : sizes) {
            const size_t longest = benchreplies::BlockLength(size.payload + benchsequences::kMostGrowth) + 1;
            for (const auto& [sequence, sequenceName] : benchsequences::kSequences) {
                SequenceRow row{f + "_" + size.name + "_socket_" + sequenceName, sequence, size.reply, size.payload, {}, {}};
                if (f == "viread") {
                    row.driver = cDriver(longest);
                    row.client = client(false, true);
                } else {
                    row.driver = comDriver(f == "readstring");
                    row.client = client(f == "readstring", false);
                }
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    const Reply r4{"DATA?", benchreplies::BlockLength(4u << 20)};
    const Reply r16{"HUGE?", benchreplies::BlockLength(16u << 20)};
    // Before any thread: the instrument is forked.
    benchinstrument::InstrumentProcess instrument({{r4.query, "block:" + std::to_string(4u << 20)},
                                                   {r16.query, "block:" + std::to_string(16u << 20)},
                                                   {kShortQuery, "numbers:" + std::to_string(kShortReply - 1)}});
    benchregistry::PrivateRegistry registry;
    const bool registered = instrument.ok && registry.ok() && SUCCEEDED(DllRegisterServer());
    if (registered) registry.Settle();
    const std::string resource = instrument.SocketResource();

    // The page faults of each row, each in a process of its own; "--goal=<text>" leaves them out,
    // and measures only the sequence rows whose name holds the text.
    std::optional<std::string> onlyGoal;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--goal=", 0) == 0) onlyGoal = std::string(argv[i]).substr(7);
    const bool oneGoal = onlyGoal.has_value();
    std::vector<std::pair<std::string, double>> faults;
    if (registered && !oneGoal) {
        for (const Reply& reply : {r4, r16}) {
            const std::string size = reply.size == r4.size ? "4mb" : "16mb";
            faults.emplace_back("readstring_" + size + "_socket", InChild([&] {
                                    ComRoot root(resource);
                                    return FaultsPerCall([&] { return root.Write(std::string(reply.query) + "\n"); },
                                                         [&] { return root.ReadString(reply.size + 1); },
                                                         [&] { root.Drop(); });
                                }));
            // The reply received into a buffer of its size, and widened into one of two bytes a
            // character.
            for (bool text : {false, true})
                faults.emplace_back("handwritten_" + size + (text ? "_text" : "") + "_socket", InChild([&] {
                                        Bare bare(instrument.tcpPort);
                                        return FaultsPerCall([&] { return bare.Ask(reply.query); },
                                                             [&] { return bare.IntoMadeAndFreed(reply.size + 1, text); },
                                                             [&] { bare.Drop(); });
                                    }));
        }
        faults.emplace_back("readbytes_4mb_socket", InChild([&] {
                                ComRoot root(resource);
                                return FaultsPerCall([&] { return root.Write("DATA?\n"); },
                                                     [&] { return root.ReadBytes(r4.size + 1); }, [&] { root.Drop(); });
                            }));
        faults.emplace_back("viread_4mb_socket", InChild([&] {
                                CSession c(resource);
                                std::vector<ViByte> buffer(r4.size + 1);
                                return FaultsPerCall([&] { return c.Write("DATA?\n"); },
                                                     [&] { return c.Read(buffer, r4.size + 1); }, [] {});
                            }));
    }
    // The sequence rows, each in processes of their own, before this process starts any thread.
    std::vector<std::pair<std::string, SequenceFigures>> sequences;
    if (registered)
        for (const SequenceRow& row : SequenceRows(resource, instrument.tcpPort, r4, r16))
            if (!onlyGoal || row.name.find(*onlyGoal) != std::string::npos)
                sequences.emplace_back(row.name, MeasureSequence(row));

    const int status = benchratio::RunAndReport(argc, argv, [&]() -> std::vector<Goal> {
        if (!registered) return {};
        struct Rig {
            explicit Rig(const std::string& resource, uint16_t port) : root(resource), c(resource), bare(port) {}
            ComRoot root;
            CSession c;
            Bare bare;
            std::vector<ViByte> callerBuffer;
        };
        auto rig = std::make_shared<Rig>(resource, instrument.tcpPort);
        rig->callerBuffer.resize(r4.size + 1);
        std::vector<DirectRow> rows;
        for (const auto& named : {std::pair{"readstring_4mb_socket", r4}, std::pair{"readstring_16mb_socket", r16}}) {
            const Reply reply = named.second;
            rows.push_back({named.first, reply, [rig, reply] { return rig->root.Write(std::string(reply.query) + "\n"); },
                            [rig, reply] { return rig->root.ReadString(reply.size + 1); },
                            [rig, reply] { return rig->bare.IntoNewText(reply.size + 1); }});
        }
        rows.push_back({"readbytes_4mb_socket", r4, [rig] { return rig->root.Write("DATA?\n"); },
                        [rig, r4] { return rig->root.ReadBytes(r4.size + 1); },
                        [rig, r4] { return rig->bare.IntoNewArray(r4.size + 1); }});
        rows.push_back({"viread_4mb_socket", r4, [rig] { return rig->c.Write("DATA?\n"); },
                        [rig, r4] { return rig->c.Read(rig->callerBuffer, r4.size + 1); },
                        [rig, r4] { return rig->bare.IntoKept(r4.size + 1); }});
        std::vector<Goal> goals;
        for (const DirectRow& row : rows) {
            const Reply reply = row.reply;
            auto bareWrite = [rig, reply] { return rig->bare.Ask(reply.query); };
            auto bareRead = [rig, reply] { return rig->bare.IntoKept(reply.size + 1); };
            for (bool floor : {false, true})
                goals.push_back(Goal{.name = row.name,
                                     .measured = floor ? row.leastWork : row.read,
                                     .anchor = bareRead,
                                     .batch = 1,
                                     .line = floor ? "FLOOR" : "RATIO",
                                     .beforeMeasured = floor ? std::function<bool()>(bareWrite) : row.write,
                                     .beforeAnchor = bareWrite,
                                     .onCpu = true,
                                     .seconds = kDirectReadSeconds});
        }
        return goals;
    });
    for (const auto& [name, perCall] : faults) {
        if (perCall < 0) std::printf("FAULTS %s failed\n", name.c_str());
        else std::printf("FAULTS %s %.1f\n", name.c_str(), perCall);
    }
    for (const auto& [name, figures] : sequences) {
        if (figures.ratio[0] < 0) std::printf("RATIO %s failed\n", name.c_str());
        else std::printf("RATIO %s %.3f\nWALL %s %.3f\n", name.c_str(), figures.ratio[0], name.c_str(), figures.ratio[1]);
        if (figures.driverFaults < 0 || figures.clientFaults < 0) std::printf("FAULTS %s failed\n", name.c_str());
        else std::printf("FAULTS %s %.1f %.1f\n", name.c_str(), figures.driverFaults, figures.clientFaults);
    }
    return status || std::any_of(sequences.begin(), sequences.end(), [](const auto& row) {
               return row.second.ratio[0] < 0 || row.second.driverFaults < 0 || row.second.clientFaults < 0;
           });
}
