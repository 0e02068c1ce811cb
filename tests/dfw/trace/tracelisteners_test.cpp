// Trace listeners: classes in the listener category, told about each outermost call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dfw/trace/dfwmethodtrace.h"
#include "dfw/trace/dfwtracer.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "tests/dfw/trace/tracetesting.h"

namespace {

using tracetesting::ReadFile;
using tracetesting::TraceTest;

// One call as a listener received it. The types are in declared argument order, already turned
// round from the order in DISPPARAMS.
struct Event {
    std::string listener;
    VARTYPE types[4];
    DWORD processId;
    std::u16string identifier;
    LONG kind;
    std::u16string text;
};

enum class Behaviour { Listen, NoSuchMethod, FailingCall };

// Shared by reference between the factories and the listeners they make, so it has to outlive them
// all.
struct World {
    std::vector<Event> events;
    // Goes up in the listener's constructor and down on its last Release, so it shows whether
    // replaced listeners were really let go.
    int alive = 0;
    // Runs inside each event a listener gets, as a listener that calls the driver back would.
    std::function<void()> onEvent;
};

class FakeListener final : public IDispatch {
public:
    // The count starts at 0, so whoever creates a listener must call AddRef before handing it on.
    FakeListener(World& world, std::string name, Behaviour behaviour)
        : m_world(world), m_name(std::move(name)), m_behaviour(behaviour)
    {
        ++m_world.alive;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because members may not be read after delete this.
        ULONG n = --m_refs;
        if (n == 0) {
            --m_world.alive;
            delete this;
        }
        return n;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (m_behaviour == Behaviour::NoSuchMethod || count != 1 || std::u16string(names[0]) != u"OnTraceEvent")
            return DISP_E_UNKNOWNNAME;
        // An arbitrary id; Invoke checks that the same one comes back.
        ids[0] = 7;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // This listener resolves the method name but fails before recording, so it never appears
        // in the events.
        if (m_behaviour == Behaviour::FailingCall) return DISP_E_EXCEPTION;
        EXPECT_EQ(id, 7);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(params->cArgs, 4u);
        EXPECT_EQ(params->cNamedArgs, 0u);
        // COM passes arguments in reverse, so a[3] is the first one, the process id, and a[0] the
        // last, the text.
        const VARIANT* a = params->rgvarg;  // last argument first
        m_world.events.push_back({m_name,
                                  {a[3].vt, a[2].vt, a[1].vt, a[0].vt},
                                  a[3].ulVal,
                                  std::u16string(BstrView(a[2].bstrVal)),
                                  a[1].lVal,
                                  std::u16string(BstrView(a[0].bstrVal))});
        // Runs after the event is stored, so an event caused by the callback lands behind this one
        // in the list.
        if (m_world.onEvent) m_world.onEvent();
        return S_OK;
    }

private:
    World& m_world;
    std::string m_name;
    Behaviour m_behaviour;
    ULONG m_refs = 0;
};

// Makes listeners; creation can fail, or give an object without IDispatch.
class FakeFactory : public IClassFactory {
public:
    enum class Kind { Listener, CreationFails, NoDispatch };
    FakeFactory(World& world, std::string name, Kind kind, Behaviour behaviour = Behaviour::Listen)
        : m_world(world), m_name(std::move(name)), m_kind(kind), m_behaviour(behaviour)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            // No AddRef is needed: the factory is a fixture member with fixed counts, not a
            // counted heap object.
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (m_kind == Kind::CreationFails) return E_OUTOFMEMORY;
        if (m_kind == Kind::NoDispatch && riid == IID_IDispatch) return E_NOINTERFACE;
        auto* listener = new FakeListener(m_world, m_name, m_behaviour);
        // A temporary reference guards the object during QueryInterface. On success the count goes
        // 1, 2, 1 and the caller owns the last one; on failure the Release below deletes the
        // listener.
        listener->AddRef();
        HRESULT hr = listener->QueryInterface(riid, ppv);
        listener->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    World& m_world;
    std::string m_name;
    Kind m_kind;
    Behaviour m_behaviour;
};

// Replaces the last byte of a fixed id, so numbers from 0 to 255 give distinct classes.
CLSID ListenerClsid(int n)
{
    CLSID id = GuidFromString("{6A1F0C2E-7B41-4F0E-9C55-3D2B8E000000}");
    id.Data4[7] = static_cast<uint8_t>(n);
    return id;
}

class TraceListeners : public TraceTest {
protected:
    // The registration is kept in the fixture so that it lasts for the whole test. With inCategory
    // false the class is registered but does not carry the listener category.
    void Register(int n, FakeFactory& factory, bool inCategory = true)
    {
        ClassEntry entry;
        entry.clsid = ListenerClsid(n);
        if (inCategory) entry.implementedCategories.push_back(CATID_TavrolenDCTraceListeners);
        registrations_.push_back(std::make_unique<ClassRegistration>(entry, &factory));
        ASSERT_EQ(registrations_.back()->hr(), S_OK);
    }
    // Counts as an outermost call when a test calls it directly, and as a nested one when Outer
    // does.
    HRESULT Inner()
    {
        HRESULT hr = S_OK;
        CMethodTrace trace(&tracer_, "ITavrolenDCChannelOutput", "put_Polarity", &hr);
        return hr;
    }
    HRESULT Outer(LONG value)
    {
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("val", value);
        CMethodTrace trace(&tracer_, "IIviDCPwrOutput", "put_VoltageLevel", &hr, {&p0});
        hr = Inner();
        return hr;
    }

    World world_;
    // The class objects outlive their registrations.
    FakeFactory a{world_, "a", FakeFactory::Kind::Listener};
    FakeFactory b{world_, "b", FakeFactory::Kind::Listener};
    FakeFactory broken{world_, "broken", FakeFactory::Kind::CreationFails};
    FakeFactory plain{world_, "plain", FakeFactory::Kind::NoDispatch};
    FakeFactory deaf{world_, "deaf", FakeFactory::Kind::Listener, Behaviour::NoSuchMethod};
    FakeFactory failing{world_, "failing", FakeFactory::Kind::Listener, Behaviour::FailingCall};
    FakeFactory outside{world_, "outside", FakeFactory::Kind::Listener};
    std::vector<std::unique_ptr<ClassRegistration>> registrations_;
    // Members are destroyed in reverse order, so the tracer goes first, then the registrations,
    // the factories and finally the world they refer to.
    CTracer tracer_;
};

TEST_F(TraceListeners, EveryListenerGetsEachOutermostCallInOrder)
{
    Register(1, a);
    Register(2, broken);
    Register(3, plain);
    Register(4, deaf);
    Register(5, failing);
    Register(6, b);
    Register(7, outside, false);

    tracer_.SetDriverIdentifier("TavrolenDC");
    tracer_.SetTraceEnabled(true);
    ASSERT_EQ(tracer_.LoadTraceListeners(), S_OK);
    // The class that cannot be created, the one without IDispatch and the one outside the category
    // are left out. The deaf and failing listeners still count, since their faults show only when
    // an event is sent.
    EXPECT_EQ(tracer_.GetListenerCount(), 4u);  // a, b, deaf, failing
    // Loading again (the next Initialize) replaces the list.
    ASSERT_EQ(tracer_.LoadTraceListeners(), S_OK);
    EXPECT_EQ(tracer_.GetListenerCount(), 4u);
    // Two loads created two sets of listeners; four alive means the first set was released.
    EXPECT_EQ(world_.alive, 4);
    ASSERT_EQ(tracer_.Start(), S_OK);

    EXPECT_EQ(Outer(1), S_OK);
    EXPECT_EQ(Outer(2), S_OK);
    // The Inner call after the request is still traced and becomes the third and last record.
    tracer_.RequestStop();
    EXPECT_EQ(Inner(), S_OK);

    std::string file = ReadFile(tracer_.GetTraceFilePath());
    // The three outermost calls as the file has them, each from its '<' to its line end.
    std::vector<std::string> expected;
    // After the first match the search asks for a line end and exactly one tab, which skips nested
    // calls indented by two. Setting at to the end of one record lets the next search find the
    // line that follows it.
    for (size_t at = file.find("\t<Method"); at != std::string::npos; at = file.find("\n\t<Method", at)) {
        size_t start = file.find('<', at);
        size_t end = file.find("\r\n\t<Method", start);
        // The last record has no successor, so its end is the closing tag less the two characters
        // of CR LF. The + 2 below then puts that line end back into the text.
        if (end == std::string::npos) end = file.find("</TraceRecords>", start) - 2;
        expected.push_back(file.substr(start, end + 2 - start));
        at = end;
    }
    // Outer twice, then Inner once.
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_NE(expected[0].find("\t\t<Method Name=\"put_Polarity\""), std::string::npos);  // nested, not its own event

    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        std::vector<Event> mine;
        for (const Event& e : world_.events)
            if (e.listener == name) mine.push_back(e);
        ASSERT_EQ(mine.size(), 3u);
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i].types[0], VT_UI4);
            EXPECT_EQ(mine[i].types[1], VT_BSTR);
            EXPECT_EQ(mine[i].types[2], VT_I4);
            EXPECT_EQ(mine[i].types[3], VT_BSTR);
            EXPECT_EQ(mine[i].processId, static_cast<DWORD>(getpid()));
            EXPECT_EQ(mine[i].identifier, u"TavrolenDC");
            EXPECT_EQ(mine[i].kind, 1);
            EXPECT_EQ(NarrowFromOle(mine[i].text), expected[i]);
        }
    }
    // Two working listeners with three events each; the deaf and failing ones add none.
    EXPECT_EQ(world_.events.size(), 6u);
}

TEST_F(TraceListeners, WithoutListenersNothingIsBuffered)
{
    ASSERT_EQ(tracer_.LoadTraceListeners(), S_OK);
    EXPECT_EQ(tracer_.GetListenerCount(), 0u);
    tracer_.SetTraceEnabled(true);
    ASSERT_EQ(tracer_.Start(), S_OK);
    EXPECT_EQ(Outer(1), S_OK);
    // Firing an event with an empty listener list is a success, not an error.
    EXPECT_EQ(tracer_.FireTraceEvent(1, "<x/>"), S_OK);
    tracer_.CloseTrace();
}

TEST_F(TraceListeners, ListenerThatCallsTheDriverBackGetsItsOwnCallLater)
{
    Register(1, a);
    tracer_.SetTraceEnabled(true);
    ASSERT_EQ(tracer_.LoadTraceListeners(), S_OK);
    ASSERT_EQ(tracer_.Start(), S_OK);
    bool calledBack = false;
    world_.onEvent = [&] {
        if (calledBack) return;
        // Set before the call, because the event for Inner runs this same callback again and would
        // otherwise recurse without end.
        calledBack = true;
        EXPECT_EQ(Inner(), S_OK);  // an outermost call of its own, made while the event runs
    };
    EXPECT_EQ(Outer(1), S_OK);
    // Neither call is lost or merged: the outer call comes first and the one made from inside its
    // event second.
    ASSERT_EQ(world_.events.size(), 2u);
    // A position of 0 means that the event text begins with this element.
    EXPECT_EQ(NarrowFromOle(world_.events[0].text).find("<Method Name=\"put_VoltageLevel\""), 0u);
    EXPECT_EQ(NarrowFromOle(world_.events[1].text).find("<Method Name=\"put_Polarity\""), 0u);
    // The callback captures a local variable by reference, so it is removed before that variable
    // goes out of scope.
    world_.onEvent = nullptr;
    tracer_.CloseTrace();
    // The call made from within an event must also leave the file itself valid.
    tracetesting::ExpectValidTrace(tracer_.GetTraceFilePath());
}

}  // namespace
