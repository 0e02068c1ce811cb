/*
 * Names a trace file, creates it without touching an existing one, and writes to it through a
 * memory buffer. MakeTraceFilePath gives the wanted path and Create opens it or a numbered
 * variant; Append then gathers text that Commit hands to the system. Flush, Size and Close commit
 * first, so they take in the text still pending. Failed system calls leave as HRESULTs made from
 * errno, which has to be read before another call changes it.
 */
#include "dfw/trace/dfwtracefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kCommitThreshold = 64 * 1024;
// A bound on the suffix search, so a directory full of traces cannot make Create spin.
constexpr int kMaxSuffix = 9999;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_WRITE_FAULT = 29;

bool HasExtension(std::string_view name)
{
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: logs.d/run has no extension, run.xml has
    // one.
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

std::string WithSuffix(const std::string& path, int n)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

}  // namespace

HRESULT HResultFromErrno(int error)
{
    switch (error) {
    case 0: return E_FAIL;
    case ENOENT:
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EEXIST: return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOSPC:
    case EDQUOT: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENOMEM: return E_OUTOFMEMORY;
    case EBADF: return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    case EINVAL:
    case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    default: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

std::string MakeTraceFilePath(std::string_view traceName, std::string_view identifier, const TraceFileTime& t,
                              std::string_view currentDirectory)
{
    std::string name;
    if (traceName.empty()) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d.xml", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        name.assign(identifier);
        name += stamp;
    } else {
        name.assign(traceName);
        if (!HasExtension(name)) name += ".xml";
    }
    // front() is valid here because both branches leave at least one character in name.
    if (name.front() == '/' || currentDirectory.empty()) return name;
    std::string path(currentDirectory);
    if (path.back() != '/') path += '/';
    return path + name;
}

std::string CurrentDirectory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        // ERANGE means the buffer was too small, so it doubles from 256; the last size tried is
        // 2097152. Any other error gives an empty result.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

CTraceFile::~CTraceFile() { Close(); }

HRESULT CTraceFile::Create(const std::string& path)
{
    if (IsOpen()) return E_UNEXPECTED;
    std::string candidate = path;
    for (int n = 1;; ++n) {
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_path = candidate;
            m_pending.clear();
            return S_OK;
        }
        // Only a taken name leads to another try. The first pass uses the plain path, later ones
        // _1 to _9999, each built from path itself, so trace_1.xml is followed by trace_2.xml.
        if (errno != EEXIST || n > kMaxSuffix) return HResultFromErrno(errno);
        candidate = WithSuffix(path, n);
    }
}

void CTraceFile::Append(std::string_view text)
{
    if (!IsOpen()) return;
    m_pending.append(text);
    if (m_pending.size() >= kCommitThreshold) Commit();
}

HRESULT CTraceFile::Commit()
{
    if (!IsOpen()) return E_UNEXPECTED;
    size_t done = 0;
    HRESULT hr = S_OK;
    while (done < m_pending.size()) {
        // write may take only part of the text: if 60 of 100 bytes go out, the next pass starts at
        // 60 with 40 left.
        ssize_t n = write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            hr = HResultFromErrno(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // What could not be written is dropped rather than retried forever against a full disk.
    m_pending.clear();
    return hr;
}

HRESULT CTraceFile::Flush()
{
    HRESULT hr = Commit();
    if (FAILED(hr)) return hr;
    return fsync(m_fd) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT CTraceFile::Size(uint64_t& bytes)
{
    HRESULT hr = Commit();
    if (FAILED(hr)) return hr;
    struct stat st;
    if (fstat(m_fd, &st) != 0) return HResultFromErrno(errno);
    bytes = static_cast<uint64_t>(st.st_size);
    return S_OK;
}

HRESULT CTraceFile::Close()
{
    if (!IsOpen()) return S_OK;
    HRESULT hr = Commit();
    if (close(m_fd) != 0 && SUCCEEDED(hr)) hr = HResultFromErrno(errno);
    // The descriptor is given up even when close fails, so a second Close, or the destructor, does
    // nothing.
    m_fd = -1;
    return hr;
}
