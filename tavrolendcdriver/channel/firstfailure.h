#pragma once
// The outcome of a sequence of inner calls that goes on after a failed step: the first failure,
// with its own error object, or the last step's result when every step succeeded. Each inner call
// clears the thread's error object as it starts, so the first failure's object is taken off the
// thread right after its step and put back when the sequence returns.
#include "platform/atl/comptr.h"
#include "platform/com/errorinfo.h"

class CFirstFailure {
public:
    // Records one step's result; returns it.
    HRESULT Step(HRESULT hr)
    {
        m_last = hr;
        if (FAILED(hr) && SUCCEEDED(m_first)) {
            m_first = hr;
            GetErrorInfo(0, &m_errorInfo);
        }
        return hr;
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
    HRESULT m_first = S_OK;
    HRESULT m_last = S_OK;
    CComPtr<IErrorInfo> m_errorInfo;
};
