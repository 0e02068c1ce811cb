/*
 * Writes a trace as one XML document whose elements nest under a single root, and moves the trace
 * between running, halted and stopped. Start opens the file, writes the header and leaves the root
 * element open; StartElement, WriteAttribute and EndElement then pass their text through Write to
 * the file and, for listeners, to the event buffer. The element stack, the depth and the pending
 * flag together describe one position in that text, so they must change together. CheckTraceSave
 * halts a trace that grows too large, and CloseTrace ends the open elements before it closes the
 * file.
 */
#include "dfw/trace/dfwtracer.h"

#include <filesystem>

#include "dfw/shared/dfwivifolders.h"
#include "dfw/trace/dfwtraceclock.h"
#include "dfw/trace/dfwxmltext.h"
#include "platform/win32/debugassert.h"

namespace {

constexpr std::string_view kRootElement = "TraceRecords";
constexpr std::string_view kDefaultStylesheet = "trace.xslt";

bool IsBareFileName(std::string_view path) { return !path.empty() && path.find('/') == std::string_view::npos; }

bool HasExtension(std::string_view name) { return name.rfind('.') != std::string_view::npos; }

}  // namespace

CTracer::CTracer() : m_dwProcessId(TraceProcessId()) {}

CTracer::~CTracer()
{
    CloseTrace();
    ReleaseListeners();
}

HRESULT CTracer::SetTraceEnabled(bool enabled)
{
    if (m_bTraceEnabled && !enabled && m_eTraceState != TraceStateStopped) CloseTrace();
    m_bTraceEnabled = enabled;
    return S_OK;
}

HRESULT CTracer::SetTraceState(TraceState state)
{
    // A stopped trace cannot be set running here, since it has no open file; only Start leaves the
    // stopped state.
    if (!m_bTraceEnabled || m_eTraceState == TraceStateStopped) return E_UNEXPECTED;
    m_eTraceState = state;
    return S_OK;
}

HRESULT CTracer::RequestStop()
{
    // Only records the request: the file stays open and the state unchanged until CloseTrace runs.
    m_bStopPending = true;
    return S_OK;
}

HRESULT CTracer::Start()
{
    if (m_eTraceState == TraceStateRunning) {
        TDC_ASSERT(m_eTraceState != TraceStateRunning);
        return E_UNEXPECTED;
    }
    // A halted trace still has its file; it ends before the next one begins.
    CloseTrace();
    TraceFileTime now = TraceLocalTime();
    std::string path = MakeTraceFilePath(m_strTraceName, m_strDriverIdentifier, now, CurrentDirectory());
    HRESULT hr = m_file.Create(path);
    if (FAILED(hr)) return hr;
    m_strFilePath = m_file.Path();
    hr = WriteHeader();
    if (FAILED(hr)) {
        m_stackStartElements.clear();
        m_nDepth = 0;
        m_bStartElementPending = false;
        m_file.Close();
        return hr;
    }
    m_startTime = TraceMonotonicSeconds();
    m_bStopPending = false;
    // The state changes last, because IsEnabled may be read without the lock and must not report a
    // running trace before its header is written.
    m_eTraceState = TraceStateRunning;
    return S_OK;
}

std::string CTracer::ResolveTransform() const
{
    std::filesystem::path folder = GetDriverComponentsFolder();
    if (m_strTransform.empty()) return (folder / kDefaultStylesheet).string();
    if (IsBareFileName(m_strTransform)) {
        // The name "calls" becomes calls.xslt in the components folder, while "calls.v2" already
        // holds a dot and stays as it is.
        std::string name = m_strTransform;
        if (!HasExtension(name)) name += ".xslt";
        return (folder / name).string();
    }
    return m_strTransform;
}

HRESULT CTracer::WriteHeader()
{
    std::string header = "<?xml version=\"1.0\"?>\r\n";
    // The resolved path replaces the option, so GetTraceTransform returns it from here on.
    m_strTransform = ResolveTransform();
    std::error_code ec;
    if (std::filesystem::is_regular_file(m_strTransform, ec)) {
        std::string absolute = std::filesystem::absolute(m_strTransform, ec).lexically_normal().string();
        if (ec) absolute = m_strTransform;
        header += "<?xml-stylesheet type=\"text/xsl\" href=\"";
        AppendXmlAttributeValue(header, FileUrlFromPath(absolute));
        header += "\"?>\r\n";
    }
    m_file.Append(header);
    m_nDepth = 0;
    m_bStartElementPending = false;
    m_stackStartElements.clear();
    HRESULT hr = StartElement(kRootElement, false);
    if (SUCCEEDED(hr)) hr = m_file.Commit();
    return hr;
}

HRESULT CTracer::CloseTrace()
{
    HRESULT hr = S_OK;
    // The loop needs an open file: without one EndElement returns S_FALSE before it pops anything,
    // and the stack would never empty.
    if (m_file.IsOpen()) {
        while (!m_stackStartElements.empty()) EndElement(false);
        hr = m_file.Close();
        TDC_ASSERT(SUCCEEDED(hr));
    }
    m_strEventBuffer.clear();
    m_nDepth = 0;
    m_bStartElementPending = false;
    m_bStopPending = false;
    m_eTraceState = TraceStateStopped;
    return S_OK;
}

HRESULT CTracer::CheckTraceSave()
{
    if (!m_file.IsOpen()) return S_OK;
    int64_t now = TraceMonotonicSeconds();
    // Whole minutes are compared. With an interval of 1 and a save at second 100, a call at 159
    // gives 59 / 60 = 0 and returns, and one at 160 gives 1 and saves. An interval of 0 saves on
    // every call.
    if (m_bSaved && (now - m_lastSaveTime) / 60 < m_nTraceSaveInterval) return S_OK;
    HRESULT hr = m_file.Flush();
    if (SUCCEEDED(hr)) {
        uint64_t size = 0;
        hr = m_file.Size(size);
        if (SUCCEEDED(hr) && static_cast<int64_t>(size) > m_nTraceSizeMax) hr = SetTraceState(TraceStateHalted);
    }
    m_lastSaveTime = now;
    m_bSaved = true;
    return hr;
}

void CTracer::Write(std::string_view text, bool events)
{
    m_file.Append(text);
    if (events && !m_listeners.empty()) m_strEventBuffer.append(text);
}

HRESULT CTracer::StartElement(std::string_view name, bool events)
{
    if (!m_file.IsOpen()) return S_FALSE;
    // The previous start tag was left open for attributes. A child arriving now closes it with ">"
    // and marks the parent, which must happen before the push while the parent is still on top.
    if (m_bStartElementPending) {
        Write(">\r\n", events);
        TDC_ASSERT(!m_stackStartElements.empty());
        if (!m_stackStartElements.empty()) m_stackStartElements.back().hasChildren = true;
    }
    m_bStartElementPending = true;
    m_stackStartElements.push_back({std::string(name), false});
    std::string line(static_cast<size_t>(m_nDepth), '\t');
    line += '<';
    line += name;
    Write(line, events);
    ++m_nDepth;
    return S_OK;
}

HRESULT CTracer::WriteAttribute(std::string_view name, std::string_view value)
{
    if (!m_file.IsOpen()) return S_FALSE;
    if (!m_bStartElementPending) {
        TDC_ASSERT(m_bStartElementPending);
        return E_UNEXPECTED;
    }
    std::string text = " ";
    text += name;
    text += "=\"";
    AppendXmlAttributeValue(text, value);
    text += '"';
    Write(text, true);
    return S_OK;
}

HRESULT CTracer::EndElement(bool events)
{
    if (!m_file.IsOpen()) return S_FALSE;
    if (m_stackStartElements.empty()) {
        TDC_ASSERT(!m_stackStartElements.empty());
        return E_UNEXPECTED;
    }
    StartElementEntry entry = std::move(m_stackStartElements.back());
    m_stackStartElements.pop_back();
    // An element without children still has its start tag open, so "/>" completes it; the others
    // need a full end tag, indented like their start tag.
    if (entry.hasChildren) {
        std::string line(static_cast<size_t>(m_nDepth - 1), '\t');
        line += "</";
        line += entry.name;
        line += ">\r\n";
        Write(line, events);
    } else {
        Write("/>\r\n", events);
    }
    m_bStartElementPending = false;
    --m_nDepth;
    // The text of an outermost call goes to disk in one piece when it is complete.
    if (m_nDepth <= 1) m_file.Commit();
    return S_OK;
}
