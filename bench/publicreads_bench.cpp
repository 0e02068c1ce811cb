// Large replies through the faces a caller takes, each read into a fresh result, against a bare
// raw-socket read of the same bytes from the same simulated instrument in the same run: COM
// System.ReadString of a 4 MB and a 16 MB definite-length block, System.ReadBytes and the IVI-C
// TavrolenDC_viRead of the 4 MB block, each timed alone after its own write and the 100 ms pause
// that follows it (the bare side sends and waits as long before its timed read); and the session's
// QueryString of the 4 MB block over the raw socket and of a 256 KB one over VXI-11, into a new
// string each call, against the bare query. The instrument runs in a process of its own, so that
// the processor time the goals are held on is the client's alone; nothing tunes the heap. Each
// row's FLOOR line reads the bare way into a new result of the row's own kind.
// Goals (bench/README.md): ReadString at most 3 times the bare read (a BSTR holds two bytes per
// reply byte), ReadBytes, viRead and QueryString 1.3 times, QueryString over VXI-11 2.2 times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
#include "bench/benchsides.h"
#include "bench/privateregistry.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/visa/vxi11transport.h"
#include "tavrolendc/itavrolendcsystem.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"
// Last: its status macros would otherwise stand in the VISA layer's own names.
#include "TavrolenDC.h"

namespace {

using benchratio::Goal;

constexpr auto kPostWritePause = std::chrono::milliseconds(100);
// Each of a direct read's five ratios spans a few of its writes and pauses.
constexpr double kDirectReadSeconds = 1.5;

// The driver's root as a client holds it, created through COM and initialized on the resource.
// A result lives until the next write, so that freeing it is not part of the read.
class ComRoot {
public:
    explicit ComRoot(const std::string& resource)
    {
        ivictesting::RegisterRootClass();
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

private:
    void Drop()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        SafeArrayDestroy(m_bytes);
        m_bytes = nullptr;
    }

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
        ivictesting::RegisterRootClass();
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

// Everything the goals share: the connections close before the registry goes.
struct Rig {
    explicit Rig(const benchinstrument::InstrumentProcess& instrument)
        : root(instrument.SocketResource()), c(instrument.SocketResource()), socketDriver(instrument.SocketResource()),
          bare(instrument.tcpPort), bareVxi11(instrument.vxi11Port)
    {
        visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.vxi11Port);
        vxi11Driver = std::make_unique<benchsides::DriverSide>(instrument.Vxi11Resource());
        visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    }

    benchregistry::PrivateRegistry registry;
    ComRoot root;
    CSession c;
    benchsides::DriverSide socketDriver;
    std::unique_ptr<benchsides::DriverSide> vxi11Driver;
    benchsides::BareSide bare;
    benchsides::BareVxi11Side bareVxi11;
    // The bare side's reads into a new result of each kind, dropped before its next write.
    bool FreshBytes(size_t size)
    {
        freshBytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        void* data = nullptr;
        const bool ok = freshBytes != nullptr && SUCCEEDED(SafeArrayAccessData(freshBytes, &data)) &&
                        bare.ReceiveInto(data, size);
        SafeArrayUnaccessData(freshBytes);
        return ok;
    }
    bool FreshText(size_t size)
    {
        std::string bytes;
        if (!bare.Receive(size, bytes)) return false;
        freshText = SysAllocStringLen(nullptr, static_cast<UINT>(size));
        for (size_t i = 0; freshText != nullptr && i < size; ++i) freshText[i] = static_cast<unsigned char>(bytes[i]);
        return freshText != nullptr;
    }
    bool FreshString(size_t size)
    {
        std::string fresh;
        const bool ok = bare.Receive(size, fresh);
        freshReply = std::move(fresh);
        return ok;
    }
    void DropFresh()
    {
        SafeArrayDestroy(freshBytes);
        freshBytes = nullptr;
        SysFreeString(freshText);
        freshText = nullptr;
        std::string().swap(freshReply);
    }
    ~Rig() { DropFresh(); }

    std::vector<ViByte> callerBuffer;
    std::string freshReply;
    std::string bareReply;
    SAFEARRAY* freshBytes = nullptr;
    BSTR freshText = nullptr;
};

struct Reply {
    std::string query;
    size_t size;  // without the terminator
};

// The bare side of a direct read: the query sent and the same pause waited, untimed; then the
// timed read of the reply and its terminator. Its FLOOR line reads the same way into a new result
// of the face's own kind (`freshRead`), which any implementation has to fill.
void AddDirectRead(std::vector<Goal>& goals, const std::shared_ptr<Rig>& rig, const char* name, const Reply& reply,
                   std::function<bool()> write, std::function<bool()> read, std::function<bool()> freshRead)
{
    auto bareWrite = [rig, reply] {
        rig->DropFresh();
        if (!rig->bare.ok || !rig->bare.Send(reply.query + "\n")) return false;
        std::this_thread::sleep_for(kPostWritePause);
        return true;
    };
    auto bareRead = [rig, reply] { return rig->bare.Receive(reply.size + 1, rig->bareReply); };
    goals.push_back(Goal{.name = name,
                         .measured = std::move(read),
                         .anchor = bareRead,
                         .batch = 1,
                         .beforeMeasured = std::move(write),
                         .beforeAnchor = bareWrite,
                         .onCpu = true,
                         .seconds = kDirectReadSeconds});
    goals.push_back(Goal{.name = name,
                         .measured = std::move(freshRead),
                         .anchor = bareRead,
                         .batch = 1,
                         .line = "FLOOR",
                         .beforeMeasured = bareWrite,
                         .beforeAnchor = bareWrite,
                         .onCpu = true,
                         .seconds = kDirectReadSeconds});
}

// A query into a new string each call, against the bare query; the last result is dropped before
// the next call, untimed. Its FLOOR line is `freshQuery`: the query written by hand into a new
// string, as any implementation over that line has to make it.
void AddFreshQuery(std::vector<Goal>& goals, const std::shared_ptr<Rig>& rig, const char* name, const Reply& reply,
                   benchsides::DriverSide* driver, int batch, std::function<bool()> freshQuery)
{
    auto bareQuery = [rig, reply] {
        return rig->bare.ok && rig->bare.Query(reply.query + "\n", reply.size + 1, rig->bareReply);
    };
    auto drop = [rig] { return rig->DropFresh(), true; };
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
    const std::string data4 = benchreplies::Block(4u << 20);
    const std::string data16 = benchreplies::Block(16u << 20);
    const std::string data256 = benchreplies::Block(256u << 10);
    // Before any thread: the child is forked.
    benchinstrument::InstrumentProcess instrument({{"DATA?", data4}, {"HUGE?", data16}, {"BLK256?", data256}});
    const Reply r4{"DATA?", data4.size()}, r16{"HUGE?", data16.size()}, r256{"BLK256?", data256.size()};
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<Goal> {
        if (!instrument.ok) return {};
        auto rig = std::make_shared<Rig>(instrument);
        std::vector<Goal> goals;
        for (const auto& [name, reply] : {std::pair{"readstring_4mb_socket", r4}, std::pair{"readstring_16mb_socket", r16}})
            AddDirectRead(
                goals, rig, name, reply, [rig, reply] { return rig->root.Write(reply.query + "\n"); },
                [rig, reply] { return rig->root.ReadString(reply.size + 1); },
                [rig, reply] { return rig->FreshText(reply.size + 1); });
        AddDirectRead(
            goals, rig, "readbytes_4mb_socket", r4, [rig] { return rig->root.Write("DATA?\n"); },
            [rig, r4] { return rig->root.ReadBytes(r4.size + 1); }, [rig, r4] { return rig->FreshBytes(r4.size + 1); });
        rig->callerBuffer.resize(r4.size + 1);
        AddDirectRead(
            goals, rig, "viread_4mb_socket", r4, [rig] { return rig->c.Write("DATA?\n"); },
            [rig, r4] { return rig->c.Read(rig->callerBuffer, r4.size + 1); },
            [rig, r4] { return rig->FreshBytes(r4.size + 1); });
        AddFreshQuery(goals, rig, "querystring_fresh_4mb_socket", r4, &rig->socketDriver, 5, [rig, r4] {
            return rig->bare.ok && rig->bare.Send(r4.query + "\n") && rig->FreshString(r4.size + 1);
        });
        AddFreshQuery(goals, rig, "querystring_fresh_256k_vxi11", r256, rig->vxi11Driver.get(), 3, [rig, r256] {
            std::string fresh;
            const bool ok = rig->bareVxi11.ok && rig->bareVxi11.Query(r256.query + "\n", r256.size + 1, fresh);
            rig->freshReply = std::move(fresh);
            return ok;
        });
        return goals;
    });
}
