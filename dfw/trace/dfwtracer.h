#pragma once
// The driver's tracer: trace options, the trace file's life, its XML writer and the trace
// listeners that receive the text of each outermost traced call.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dfw/trace/dfwtracefile.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct IDispatch;

enum TraceState : int32_t {
    TraceStateRunning = 0,
    TraceStateStopped = 1,
    TraceStateHalted = 2,
};

// The component category whose classes are the trace listeners.
extern const GUID CATID_TavrolenDCTraceListeners;

class CTracer {
public:
    CTracer();
    CTracer(const CTracer&) = delete;
    CTracer& operator=(const CTracer&) = delete;
    // A tracer destroyed while a trace file is open still ends every open element, so the
    // file stays well-formed.
    ~CTracer();

    // Options (the DriverSetup keys "Trace", "TraceName", ...). Switching tracing off ends a
    // running or halted trace first.
    HRESULT SetTraceEnabled(bool enabled);
    HRESULT SetTraceName(std::string_view name) { return Store(m_strTraceName, std::string(name)); }
    HRESULT SetTraceSizeMax(LONG bytes) { return Store(m_nTraceSizeMax, bytes); }
    HRESULT SetTraceArray(bool enabled) { return Store(m_bTraceArray, enabled); }
    HRESULT SetTraceArraySizeMax(LONG count) { return Store(m_nTraceArraySizeMax, count); }
    HRESULT SetTraceSaveInterval(LONG minutes) { return Store(m_nTraceSaveInterval, minutes); }
    HRESULT SetTraceTransform(std::string_view path) { return Store(m_strTransform, std::string(path)); }
    bool GetTraceEnabled() const { return m_bTraceEnabled; }
    bool GetTraceArray() const { return m_bTraceArray; }
    LONG GetTraceArraySizeMax() const { return m_nTraceArraySizeMax; }
    LONG GetTraceSizeMax() const { return m_nTraceSizeMax; }
    LONG GetTraceSaveInterval() const { return m_nTraceSaveInterval; }
    const std::string& GetTraceName() const { return m_strTraceName; }
    const std::string& GetTraceTransform() const { return m_strTransform; }

    // The state is read without the driver's lock too, by callers that skip work no trace sees.
    bool IsEnabled() const { return m_eTraceState.load(std::memory_order_acquire) == TraceStateRunning; }
    TraceState GetTraceState() const { return m_eTraceState.load(std::memory_order_acquire); }
    HRESULT SetTraceState(TraceState state);
    HRESULT SetDriverIdentifier(std::string_view identifier)
    {
        return Store(m_strDriverIdentifier, std::string(identifier));
    }
    const std::string& GetDriverIdentifier() const { return m_strDriverIdentifier; }

    // Replaces the listener list with the classes registered in the listener category.
    HRESULT LoadTraceListeners();
    size_t GetListenerCount() const { return m_listeners.size(); }
    // Begins a new trace file and moves to running.
    HRESULT Start();
    HRESULT RequestStop();
    bool IsStopPending() const { return m_bStopPending; }
    // Ends every open element, closes the file and moves to stopped. Also used when an
    // Initialize that started tracing fails, so that the next Initialize can start again.
    HRESULT CloseTrace();
    HRESULT CheckTraceSave();
    // The file of the current (or last) trace.
    const std::string& GetTraceFilePath() const { return m_strFilePath; }

    // XML writer. Text goes to the file and, for elements written with the events flag while
    // listeners exist, to the event buffer. Without an open file these write nothing.
    HRESULT StartElement(std::string_view name, bool events);
    HRESULT WriteAttribute(std::string_view name, std::string_view value);
    HRESULT EndElement(bool events);
    // Open elements, the root included.
    LONG GetDepth() const { return m_nDepth; }

    HRESULT FlushTraceToEvent();
    HRESULT FireTraceEvent(LONG kind, std::string_view text);

private:
    struct StartElementEntry {
        std::string name;
        bool hasChildren;
    };

    template <typename T>
    static HRESULT Store(T& field, T value)
    {
        field = std::move(value);
        return S_OK;
    }
    std::string ResolveTransform() const;
    HRESULT WriteHeader();
    void Write(std::string_view text, bool events);
    void ReleaseListeners();

    std::string m_strTraceName;
    std::string m_strDriverIdentifier;
    std::string m_strTransform;
    bool m_bStopPending = false;
    int64_t m_startTime = 0;
    // Seconds on the monotonic clock; a save is due before the first one.
    int64_t m_lastSaveTime = 0;
    bool m_bSaved = false;
    DWORD m_dwProcessId = 0;
    std::atomic<TraceState> m_eTraceState{TraceStateStopped};
    bool m_bTraceEnabled = false;
    LONG m_nTraceSizeMax = 1000000;
    bool m_bTraceArray = false;
    LONG m_nTraceArraySizeMax = 10;
    LONG m_nTraceSaveInterval = 1;
    LONG m_nDepth = 0;
    bool m_bStartElementPending = false;
    CTraceFile m_file;
    std::string m_strFilePath;
    std::string m_strEventBuffer;
    std::vector<StartElementEntry> m_stackStartElements;
    std::vector<IDispatch*> m_listeners;
};
