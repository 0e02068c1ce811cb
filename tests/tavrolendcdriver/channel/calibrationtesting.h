#pragma once
// The ten calibration interfaces of one channel as a client holds them, and a call of one member
// written as a value: a step runs the member and shows what it read, so that tables of calls can
// name the member, its arguments and the answer they expect side by side.
#include <cstdio>
#include <functional>
#include <tuple>
#include <string>
#include <type_traits>

#include "tests/tavrolendcdriver/rootobject.h"

namespace calibrationtesting {

using namespace roottesting;

struct Calibration {
    CComPtr<ITavrolenDCChannelCalibration> root;
    CComPtr<ITavrolenDCChannelCalibrationMeasureCurrent> measureCurrent;
    CComPtr<ITavrolenDCChannelCalibrationMeasureVoltage> measureVoltage;
    CComPtr<ITavrolenDCChannelCalibrationOutputCurrent> outputCurrent;
    CComPtr<ITavrolenDCChannelCalibrationOutputVoltage> outputVoltage;
    CComPtr<ITavrolenDCChannelCalibrationOutputVoltageProtection> protection;
    CComPtr<ITavrolenDCChannelCalibrationModel> model;
    CComPtr<ITavrolenDCChannelCalibrationInitial> initial;
};

// The interfaces of a channel object, asked for by QueryInterface.
inline Calibration CalibrationOf(IUnknown* channel)
{
    Calibration c;
    c.root = QueryAs<ITavrolenDCChannelCalibration>(channel);
    c.measureCurrent = QueryAs<ITavrolenDCChannelCalibrationMeasureCurrent>(channel);
    c.measureVoltage = QueryAs<ITavrolenDCChannelCalibrationMeasureVoltage>(channel);
    c.outputCurrent = QueryAs<ITavrolenDCChannelCalibrationOutputCurrent>(channel);
    c.outputVoltage = QueryAs<ITavrolenDCChannelCalibrationOutputVoltage>(channel);
    c.protection = QueryAs<ITavrolenDCChannelCalibrationOutputVoltageProtection>(channel);
    c.model = QueryAs<ITavrolenDCChannelCalibrationModel>(channel);
    c.initial = QueryAs<ITavrolenDCChannelCalibrationInitial>(channel);
    return c;
}

// One member call; what a query read goes to the text, shown as Show shows it.
using Step = std::function<HRESULT(Calibration&, std::string& read)>;

inline std::string Show(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}
inline std::string Show(LONG value) { return std::to_string(value); }
inline std::string Show(VARIANT_BOOL value) { return std::to_string(value); }
inline std::string Show(TavrolenDCFoldbackModeEnum value) { return std::to_string(static_cast<LONG>(value)); }
inline std::string Show(BSTR value) { return value == nullptr ? "(null)" : Text(value); }

template <class I>
using Member = CComPtr<I> Calibration::*;

// A getter or query with one output.
template <class I, class V>
Step Read(Member<I> which, HRESULT (I::*member)(V*))
{
    return [=](Calibration& c, std::string& read) {
        V value{};
        HRESULT hr = ((c.*which).p->*member)(&value);
        read = Show(value);
        if constexpr (std::is_same_v<V, BSTR>) SysFreeString(value);
        return hr;
    };
}

template <class P, class A>
auto Argument(A value)
{
    if constexpr (std::is_same_v<P, BSTR>)
        return CComBSTR(value);
    else
        return static_cast<P>(value);
}

// A setter or method with inputs only; text inputs are given as narrow strings.
template <class I, class... P, class... A>
Step Call(Member<I> which, HRESULT (I::*member)(P...), A... args)
{
    return [=](Calibration& c, std::string&) {
        auto converted = std::make_tuple(Argument<P>(args)...);
        return std::apply([&](auto&... values) { return ((c.*which).p->*member)(values...); }, converted);
    };
}

}  // namespace calibrationtesting
