#pragma once
// Small COM objects for the class-table tests: a thing with a value, its class factory, and a
// count of live objects so that tests can check who holds references.
#include <atomic>

#include "platform/com/classtable.h"
#include "platform/com/classtable_objects.h"

struct ITestThing : IUnknown {
    virtual int Value() = 0;

protected:
    ~ITestThing() = default;
};
TDC_DECLARE_IID(ITestThing, "{6B1E0D4A-93C2-4F1B-A7E5-2C8D9F0A1B31}");

inline std::atomic<int> g_liveTestObjects{0};

template <class Interface>
class TestObject : public tdc::com::RefCountedObject<Interface> {
public:
    TestObject() { ++g_liveTestObjects; }
    ~TestObject() override { --g_liveTestObjects; }
};

class Thing final : public TestObject<ITestThing> {
public:
    explicit Thing(int value) : value_(value) {}
    int Value() override { return value_; }

private:
    int value_;
};

class ThingFactory final : public TestObject<IClassFactory> {
public:
    explicit ThingFactory(int value) : value_(value) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Thing* thing = new Thing(value_);
        HRESULT hr = thing->QueryInterface(riid, ppv);
        thing->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    int value_;
};
