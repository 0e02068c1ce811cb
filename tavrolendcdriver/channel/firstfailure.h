#pragma once
// The outcome of a sequence of inner calls that goes on after a failed step: the first failure,
// with its own error object, or the last step's result when every step succeeded. Each inner call
// clears the thread's error object as it starts, so the first failure's object is taken off the
// thread right after its step and put back when the sequence returns.
//
// A step names its member's row: a step whose member the model gate refuses for the instrument's
// model does not apply to that model, so it is not called (nothing is sent for it) and is no
// failure of the sequence.
#include "dfw/core/dfwmemberrow.h"
#include "dfw/core/dfwnode.h"
#include "platform/atl/comptr.h"
#include "platform/com/errorinfo.h"

class CFirstFailure {
public:
    explicit CFirstFailure(CNode& node) : m_node(node) {}

    bool Applies(const MemberRow& row) const { return row.gate == nullptr || row.gate->allows(m_node); }

    // Runs one step when it applies and records its result; true when it ran and succeeded.
    template <class Call>
    bool Step(const MemberRow& row, Call call)
    {
        if (!Applies(row)) return false;
        return SUCCEEDED(Record(call()));
    }
    bool Failed() const { return FAILED(m_first); }
    // The sequence's result, with the first failure's error object back on the thread.
    HRESULT Result()
    {
        if (!Failed()) return m_last;
        SetErrorInfo(0, m_errorInfo);
        return m_first;
    }

private:
    HRESULT Record(HRESULT hr)
    {
        m_last = hr;
        if (FAILED(hr) && SUCCEEDED(m_first)) {
            m_first = hr;
            GetErrorInfo(0, &m_errorInfo);
        }
        return hr;
    }

    CNode& m_node;
    HRESULT m_first = S_OK;
    HRESULT m_last = S_OK;
    CComPtr<IErrorInfo> m_errorInfo;
};
