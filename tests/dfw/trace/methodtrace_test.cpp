// Traced calls written as the generated method bodies write them, checked against golden files.
#include "dfw/trace/dfwmethodtrace.h"

#include <gtest/gtest.h>

#include "dfw/trace/dfwtracer.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "tests/dfw/trace/tracetesting.h"

namespace {

using tracetesting::TraceTest;

enum TestPolarityEnum { PolarityNormal = 0, PolarityReverse = 1 };

// An interface pointer to hand out; the trace never calls it.
struct FakeUnknown : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are fixed because the object lives on the test's stack and must never delete
    // itself.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// Builds an error object with the given description and makes it the current error of the thread.
// Both local references are released at the end; the thread's slot holds its own.
void SetError(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    // SetDescription takes a pointer to non-const text, hence the writable copy.
    std::u16string text(description);
    create->SetDescription(text.data());
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
}

class MethodTrace : public TraceTest {
protected:
    // The tracer is configured before Start, so the settings already hold for the first traced
    // call.
    void SetUp() override
    {
        TraceTest::SetUp();
        EnableTrace(tracer_);
        tracer_.SetTraceSaveInterval(60);
        ASSERT_EQ(tracer_.Start(), S_OK);
    }
    // Ends the trace the way Close does: its own traced call, then the stop.
    std::filesystem::path Close()
    {
        // The request alone does not end the trace here: the traced call that follows still
        // belongs to it, and the state is checked only once the inner scope has destroyed that
        // call's trace object.
        tracer_.RequestStop();
        {
            HRESULT hr = S_OK;
            CMethodTrace trace(&tracer_, "IIviDriver", "Close", &hr);
        }
        EXPECT_EQ(tracer_.GetTraceState(), TraceStateStopped);
        return tracer_.GetTraceFilePath();
    }

    // A channel setter: polarity by the sign of the level, then the amplitude.
    HRESULT PutPolarity(TestPolarityEnum polarity)
    {
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("val", polarity);
        // The trace gets the address of hr, not its value, so a result assigned later in the body
        // is the one it finds when it goes out of scope. The same holds for the other bodies here.
        CMethodTrace trace(&tracer_, "ITavrolenDCChannelOutput", "put_Polarity", &hr, {&p0});
        Advance(0.25);
        return hr;
    }
    // The nested call runs while this trace is still open. Advance gets 0.5 before it, 0.25 inside
    // it and 0.125 after it, 0.875 in all for the outer call. A level of -2.5 selects
    // PolarityReverse; zero counts as normal.
    HRESULT PutVoltageLevel(double level)
    {
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("val", level);
        CMethodTrace trace(&tracer_, "IIviDCPwrOutput", "put_VoltageLevel", &hr, {&p0});
        Advance(0.5);
        hr = PutPolarity(level < 0 ? PolarityReverse : PolarityNormal);
        Advance(0.125);
        return hr;
    }

    CTracer tracer_;
};

TEST_F(MethodTrace, NestedCallAndParameterDirections)
{
    EXPECT_EQ(PutVoltageLevel(-2.5), S_OK);

    // In, Out and InOut of every scalar kind in one call.
    HRESULT hr = S_OK;
    // The starting values differ from those assigned inside the call, so the golden file can tell
    // a value on entry from one on exit, such as 7 and 200 for Register.
    BYTE inOut = 7;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    BSTR name = nullptr;
    LONGLONG count = 0;
    IUnknown* item = nullptr;
    FakeUnknown object;
    BSTR input = SysAllocString(u"Channel1");
    {
        CMethodTraceParameter p0("Name", input);
        CMethodTraceParameter p1("Index", LONG{3});
        CMethodTraceParameter p2("Flag", VARIANT_BOOL{VARIANT_TRUE});
        // Parameters that the call changes are built from a pointer as well as the current value,
        // because their results are assigned only after the trace has begun.
        CMethodTraceParameter p3("Register", &inOut, inOut, TraceDirectionInOut);
        CMethodTraceParameter p4("Enabled", &enabled, enabled);
        CMethodTraceParameter p5("Result", &name, name);
        CMethodTraceParameter p6("Count", &count, count);
        CMethodTraceParameter p7("Item", &item, item);
        CMethodTrace trace(&tracer_, "ITavrolenDCSystem", "Exchange", &hr, {&p0, &p1, &p2, &p3, &p4, &p5, &p6, &p7});
        inOut = 200;
        enabled = VARIANT_TRUE;
        name = SysAllocString(u"TVN40-15");
        // Does not fit in 32 bits, so a truncated value would show up in the golden file.
        count = -9000000000LL;
        item = &object;
        Advance(1e-3);
    }
    // The strings are freed only after the inner scope has ended, since the parameters and the
    // trace in it were built from them.
    SysFreeString(input);
    SysFreeString(name);
    EXPECT_EQ(hr, S_OK);
    ExpectGolden(Close(), "nested_call.xml");
}

// The arrays of one call: a BYTE vector of 20, a 2 x 3 matrix, floats, strings, a null input
// array and an output array that the call fills (or leaves null when it fails).
class ArrayTrace : public MethodTrace {
protected:
    void SetUp() override
    {
        MethodTrace::SetUp();
        bytes_ = SafeArrayCreateVector(VT_UI1, 0, 20);
        for (LONG i = 0; i < 20; ++i) {
            // Gives 0, 3, 6 up to 57, which all fit in a BYTE.
            BYTE b = static_cast<BYTE>(i * 3);
            SafeArrayPutElement(bytes_, &i, &b);
        }
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
        // No elements are stored, so the matrix keeps the zeros that SafeArrayCreate fills it
        // with.
        matrix_ = SafeArrayCreate(VT_R8, 2, bounds);
        reals_ = SafeArrayCreateVector(VT_R4, 0, 2);
        // SafeArrayPutElement takes the index by address, so constants need variables.
        LONG i0 = 0, i1 = 1;
        float f = 0.1f;
        SafeArrayPutElement(reals_, &i0, &f);
        f = 1e-20f;
        SafeArrayPutElement(reals_, &i1, &f);
        strings_ = SafeArrayCreateVector(VT_BSTR, 0, 2);
        // The '<' has to be escaped in the XML output.
        BSTR s = SysAllocString(u"a<b");
        SafeArrayPutElement(strings_, &i0, s);
        // SafeArrayPutElement stored a copy of the string, so this one is still ours to free.
        SysFreeString(s);
    }
    void TearDown() override
    {
        SafeArrayDestroy(bytes_);
        SafeArrayDestroy(matrix_);
        SafeArrayDestroy(reals_);
        SafeArrayDestroy(strings_);
        MethodTrace::TearDown();
    }
    // The caller must set *out to null or a live array beforehand, because its value is read when
    // the parameter is built. On failure *out is left as it was.
    HRESULT Exchange(bool succeed, SAFEARRAY** out)
    {
        SetErrorInfo(0, nullptr);  // as every body does before it traces
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("Data", bytes_);
        CMethodTraceParameter p1("Matrix", matrix_);
        CMethodTraceParameter p2("Reals", reals_);
        CMethodTraceParameter p3("Strings", strings_);
        CMethodTraceParameter p4("Missing", static_cast<SAFEARRAY*>(nullptr));
        CMethodTraceParameter p5("Readback", out, *out);
        CMethodTrace trace(&tracer_, "ITavrolenDCSystem", "ExchangeArrays", &hr, {&p0, &p1, &p2, &p3, &p4, &p5});
        if (succeed)
            hr = SafeArrayCopy(bytes_, out);
        else
            hr = E_FAIL;
        return hr;
    }
    SAFEARRAY* bytes_ = nullptr;
    SAFEARRAY* matrix_ = nullptr;
    SAFEARRAY* reals_ = nullptr;
    SAFEARRAY* strings_ = nullptr;
};

TEST_F(ArrayTrace, TraceArrayOnAndOff)
{
    // With a limit of 10 the 20 bytes exceed the maximum, while the 6 matrix elements stay below
    // it.
    tracer_.SetTraceArraySizeMax(10);
    tracer_.SetTraceArray(true);
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(Exchange(true, &out), S_OK);
    SafeArrayDestroy(out);
    // Without this reset the second call would hand the trace a pointer to the destroyed array.
    out = nullptr;
    tracer_.SetTraceArray(false);
    EXPECT_EQ(Exchange(false, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    ExpectGolden(Close(), "arrays.xml");
}

TEST_F(MethodTrace, FailuresKeepTheirResultAndErrorObject)
{
    const HRESULT kFailure = static_cast<HRESULT>(0x80044214);
    // A failure with an error object: its description is the "Message"; the caller still gets
    // the very same object afterwards.
    IErrorInfo* before = nullptr;
    // Running the body as a lambda ends the trace at its return, so the checks after it see what a
    // caller of the method would see.
    HRESULT returned = [&] {
        SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("val", 0.1);
        CMethodTrace trace(&tracer_, "ITavrolenDCChannelSourceVoltage", "put_Level", &hr, {&p0});
        SetError(u"Parameter out of range.\r\nval = 0.1");
        // GetErrorInfo takes the object out of the thread's slot, so it is put back at once. The
        // reference kept in before makes the later comparison of pointers meaningful.
        GetErrorInfo(0, &before);
        SetErrorInfo(0, before);
        hr = kFailure;
        return hr;
    }();
    EXPECT_EQ(returned, kFailure);
    IErrorInfo* after = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &after), S_OK);
    // The same pointer shows that the original object is back in place, not a copy with equal
    // text.
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();

    // A failure without an error object: "Value" only.
    returned = [&] {
        // Clears the slot so that no earlier error object can supply a message for this failure.
        SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        CMethodTrace trace(&tracer_, "IIviDriverUtility", "Reset", &hr);
        hr = E_FAIL;
        return hr;
    }();
    EXPECT_EQ(returned, E_FAIL);

    // Hostile text in values, names and the error description stays well-formed.
    const char16_t hostile[] = {u'<', u'/', u'M', u'>', u'&', u'"', u'\'', u'\t', u'\n', 0x01, 0xE9, 0x20AC,
                                0xD800, u']', u']', u'>', u'?', u'>', 0};
    // The copy runs up to the terminating 0 and so includes 0x01, which XML 1.0 forbids, and
    // 0xD800, a surrogate without its partner.
    BSTR text = SysAllocString(hostile);
    returned = [&] {
        HRESULT hr = S_OK;
        CMethodTraceParameter p0("\"><x a='", text);
        CMethodTrace trace(&tracer_, "ITavrolenDCSystem", "WriteString", &hr, {&p0});
        SetError(hostile);
        hr = kFailure;
        return hr;
    }();
    SysFreeString(text);
    EXPECT_EQ(returned, kFailure);
    // Otherwise the last error object would still be set during the traced Close call and in later
    // tests on this thread.
    SetErrorInfo(0, nullptr);
    ExpectGolden(Close(), "failures.xml");
}

}  // namespace
