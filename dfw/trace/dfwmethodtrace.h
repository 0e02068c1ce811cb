#pragma once
// The trace of one traced COM call: a scope built by the method body after it has checked its
// outputs and destroyed as the body's last step before it pops its call context. It writes one
// "Method" element: the In values at entry, the calls made meanwhile, the Out values, the result
// and the time taken. Tracing never changes the call's result.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "dfw/trace/dfwmethodtraceparameter.h"
#include "platform/com/hresult.h"

class CTracer;

class CMethodTrace {
public:
    static constexpr size_t kMaxParameters = 25;

    // The names and the records are the body's own (string literals, the method identity's
    // strings, records declared before the scope) and must outlive the scope; at most
    // kMaxParameters records are kept. A null tracer, or one that is not running now, makes the scope silent for its
    // whole life.
    CMethodTrace(CTracer* tracer, std::string_view interfaceName, std::string_view methodName, HRESULT* result,
                 std::initializer_list<CMethodTraceParameter*> records = {});
    virtual ~CMethodTrace();
    CMethodTrace(const CMethodTrace&) = delete;
    CMethodTrace& operator=(const CMethodTrace&) = delete;

    bool IsActive() const { return m_bActive; }

protected:
    virtual HRESULT OnEnter();
    virtual HRESULT OnExit();

private:
    HRESULT WriteParameters(bool entry);
    HRESULT WriteResult();

    bool m_bActive = false;
    CTracer* m_pTracer;
    std::string_view m_strInterfaceName;
    std::string_view m_strMethodName;
    HRESULT* m_pResult;
    std::array<CMethodTraceParameter*, kMaxParameters> m_records{};
    LONG m_nRecords = 0;
    uint64_t m_startCounter = 0;
};
