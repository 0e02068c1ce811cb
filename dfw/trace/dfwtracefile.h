#pragma once
// The trace file on disk: its name, its safe creation and buffered writing.
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

// Local calendar time as the trace file's default name needs it.
struct TraceFileTime {
    int year, month, day, hour, minute, second;
};

// The path a trace is written to before a unique suffix is added. With an empty trace name:
// "<identifier>_YYYY-MM-DD_HH-MM-SS.xml". With a trace name: the name, with ".xml" added when it
// has no extension (any extension, in any letter case, is kept). Relative names are placed in
// currentDirectory; absolute ones are used unchanged; an empty currentDirectory leaves the name
// as it is.
std::string MakeTraceFilePath(std::string_view traceName, std::string_view identifier, const TraceFileTime& time,
                              std::string_view currentDirectory);

// The process's current directory, or empty when it cannot be read.
std::string CurrentDirectory();

class CTraceFile {
public:
    CTraceFile() = default;
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;
    ~CTraceFile();

    // Creates a new file at path, or, when something of that name exists, at the first free
    // "<stem>_<n><ext>". A trace never follows a symbolic link, never opens a file it did not
    // create and is readable by its owner only (0600). The name used is kept in Path().
    HRESULT Create(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Text is kept in memory until Commit (the tracer commits at the end of each outermost call)
    // or until the buffer grows large.
    void Append(std::string_view text);
    HRESULT Commit();
    // Commits and forces the file to disk.
    HRESULT Flush();
    // The file's size on disk after committing.
    HRESULT Size(uint64_t& bytes);
    // Commits and closes; returns the first failure.
    HRESULT Close();

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_pending;
};

// The Windows-style HRESULT for an errno value of a failed file operation.
HRESULT HResultFromErrno(int error);
