#include "platform/win32/registryhive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/com/hresult.h"

namespace tdc::registry {
namespace {

constexpr std::string_view kHeader = "TavrolenDC registry hive 1";
constexpr DWORD kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7;

char16_t FoldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}

bool IsStringType(DWORD type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// --- escaping -------------------------------------------------------------------------------

bool NeedsEscape(char16_t c)
{
    if (c < 0x21 || c > 0x7E) return true;
    return c == u'%' || c == u'=' || c == u'[' || c == u']' || c == u'\\';
}

void AppendEscaped(std::string& out, char16_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!NeedsEscape(c)) {
        out.push_back(static_cast<char>(c));
    } else if (c <= 0xFF) {
        out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    } else {
        out += {'%', 'u', kHex[c >> 12], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
    }
}

void AppendEscaped(std::string& out, std::u16string_view text)
{
    for (char16_t c : text) AppendEscaped(out, c);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(std::string_view text, size_t pos, size_t digits, uint32_t& out)
{
    if (pos + digits > text.size()) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// Undoes AppendEscaped; wideAllowed says whether "%uXXXX" may appear.
std::optional<std::u16string> Unescape(std::string_view text, bool wideAllowed)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '%') {
            if (NeedsEscape(static_cast<unsigned char>(c))) return std::nullopt;
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        uint32_t v = 0;
        if (wideAllowed && i + 1 < text.size() && text[i + 1] == 'u') {
            if (!ReadHex(text, i + 2, 4, v)) return std::nullopt;
            i += 6;
        } else {
            if (!ReadHex(text, i + 1, 2, v)) return std::nullopt;
            i += 3;
        }
        out.push_back(static_cast<char16_t>(v));
    }
    return out;
}

// --- text form ------------------------------------------------------------------------------

// The key's line and its values, unless the key shows in the file as an ancestor of another.
void SerializeKey(const RegNode& node, const std::string& pathText, std::string& out, bool isRoot)
{
    const bool implied = node.values.empty() && (isRoot || !node.subkeys.empty());
    if (implied) return;
    out += '[';
    out += pathText;
    out += "]\n";
    for (const RegValue& v : node.values) {
        AppendEscaped(out, v.name);
        out += '=';
        out += std::to_string(v.type);
        if (IsStringType(v.type) && v.data.size() % 2 == 0) {
            out += ":s:";
            for (size_t i = 0; i < v.data.size(); i += 2)
                AppendEscaped(out, static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8)));
        } else {
            out += ":x:";
            for (BYTE b : v.data) AppendEscaped(out, static_cast<char16_t>(b));
        }
        out += '\n';
    }
}

std::optional<KeyPath> ParseKeyLine(std::string_view inner)
{
    KeyPath path;
    if (inner.empty()) return path;
    size_t start = 0;
    while (true) {
        size_t end = inner.find('\\', start);
        std::string_view part =
            inner.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto name = Unescape(part, true);
        if (!name || name->empty() || name->size() > kMaxKeyNameLength || path.size() == kMaxKeyDepth)
            return std::nullopt;
        path.push_back(std::move(*name));
        if (end == std::string_view::npos) return path;
        start = end + 1;
    }
}

std::optional<RegValue> ParseValueLine(std::string_view line)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = Unescape(line.substr(0, eq), true);
    if (!name || name->size() > kMaxValueNameLength) return std::nullopt;
    std::string_view rest = line.substr(eq + 1);
    size_t colon = rest.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > 10 || rest.size() < colon + 3 ||
        rest[colon + 2] != ':')
        return std::nullopt;
    uint64_t type = 0;
    for (char c : rest.substr(0, colon)) {
        if (c < '0' || c > '9') return std::nullopt;
        type = type * 10 + static_cast<uint64_t>(c - '0');
    }
    if (type > 0xFFFFFFFFu) return std::nullopt;
    char form = rest[colon + 1];
    if (form != 's' && form != 'x') return std::nullopt;
    auto units = Unescape(rest.substr(colon + 3), form == 's');
    if (!units) return std::nullopt;
    RegValue value{std::move(*name), static_cast<DWORD>(type), {}};
    for (char16_t u : *units) {
        value.data.push_back(static_cast<BYTE>(u & 0xFF));
        if (form == 's') value.data.push_back(static_cast<BYTE>(u >> 8));
    }
    return value;
}

// --- files ----------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool LockFile(int fd, int operation)
{
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int OpenLockFile(const std::string& hivePath)
{
    std::string lockPath = hivePath + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

bool ReadAll(int fd, std::string& out)
{
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool MakeDirectories(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

LSTATUS StatusFromErrno(int error, DWORD otherwise)
{
    return static_cast<LSTATUS>(error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : otherwise);
}

// Parsed hives by file identity, so that repeated reads of an unchanged file cost one fstat.
struct CachedHive {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    std::shared_ptr<const RegNode> root;
};

bool SameFile(const CachedHive& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
           c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

std::mutex g_cacheMutex;
std::map<std::string, CachedHive>& Cache()
{
    static std::map<std::string, CachedHive> cache;
    return cache;
}

std::shared_ptr<const RegNode> EmptyHive() { return std::make_shared<const RegNode>(); }

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

}  // namespace

int CompareNames(std::u16string_view a, std::u16string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

RegNode::~RegNode()
{
    std::vector<std::unique_ptr<RegNode>> pending;
    for (auto& entry : subkeys) pending.push_back(std::move(entry.second));
    subkeys.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& entry : node->subkeys) pending.push_back(std::move(entry.second));
        node->subkeys.clear();
    }
}

const RegValue* RegNode::FindValue(std::u16string_view valueName) const
{
    for (const RegValue& v : values)
        if (CompareNames(v.name, valueName) == 0) return &v;
    return nullptr;
}

RegValue* RegNode::FindValue(std::u16string_view valueName)
{
    return const_cast<RegValue*>(static_cast<const RegNode*>(this)->FindValue(valueName));
}

const RegNode* FindKey(const RegNode& root, const KeyPath& path)
{
    const RegNode* node = &root;
    for (const std::u16string& part : path) {
        auto it = node->subkeys.find(part);
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

RegNode* FindKey(RegNode& root, const KeyPath& path)
{
    return const_cast<RegNode*>(FindKey(static_cast<const RegNode&>(root), path));
}

RegNode& CreateKey(RegNode& root, const KeyPath& path, bool& created)
{
    created = false;
    RegNode* node = &root;
    for (const std::u16string& part : path) {
        auto it = node->subkeys.find(part);
        if (it == node->subkeys.end()) {
            auto child = std::make_unique<RegNode>();
            child->name = part;
            it = node->subkeys.emplace(part, std::move(child)).first;
            created = true;
        } else {
            created = false;
        }
        node = it->second.get();
    }
    return *node;
}

std::string SerializeHive(const RegNode& root)
{
    std::string out(kHeader);
    out += '\n';
    // Depth first in name order, with an explicit stack: no depth can exhaust the thread's.
    struct Level {
        const RegNode* node;
        std::map<std::u16string, std::unique_ptr<RegNode>, NameLess>::const_iterator next;
        size_t pathMark;  // the path's length before this key's name was added
    };
    std::string path;
    SerializeKey(root, path, out, true);
    std::vector<Level> levels{{&root, root.subkeys.begin(), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.node->subkeys.end()) {
            path.resize(level.pathMark);
            levels.pop_back();
            continue;
        }
        const RegNode& child = *(level.next++)->second;
        const size_t mark = path.size();
        if (levels.size() > 1) path += '\\';
        AppendEscaped(path, child.name);
        SerializeKey(child, path, out, false);
        levels.push_back({&child, child.subkeys.begin(), mark});
    }
    return out;
}

std::unique_ptr<RegNode> ParseHive(std::string_view text)
{
    auto root = std::make_unique<RegNode>();
    RegNode* current = nullptr;
    bool first = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (first) {
            if (line != kHeader) return nullptr;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return nullptr;
            auto path = ParseKeyLine(line.substr(1, line.size() - 2));
            if (!path) return nullptr;
            bool created = false;
            current = &CreateKey(*root, *path, created);
            continue;
        }
        auto value = ParseValueLine(line);
        if (!value || !current || current->FindValue(value->name)) return nullptr;
        current->values.push_back(std::move(*value));
    }
    if (first) return nullptr;
    return root;
}

std::shared_ptr<const RegNode> HiveFile::Read() const
{
    FileDescriptor lock(OpenLockFile(path_));
    // Without a lock file (an unwritable folder) nobody can be writing; the read stays safe.
    if (lock.get() >= 0 && !LockFile(lock.get(), LOCK_SH)) return EmptyHive();
    FileDescriptor file(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || fstat(file.get(), &st) != 0) return EmptyHive();
    {
        std::lock_guard guard(g_cacheMutex);
        auto it = Cache().find(path_);
        if (it != Cache().end() && SameFile(it->second, st)) return it->second.root;
    }
    std::string text;
    if (!ReadAll(file.get(), text)) return EmptyHive();
    std::shared_ptr<const RegNode> root = ParseHive(text);
    if (!root) root = EmptyHive();
    std::lock_guard guard(g_cacheMutex);
    Cache()[path_] = CachedHive{st.st_dev, st.st_ino, st.st_size, st.st_mtim, root};
    return root;
}

LSTATUS HiveFile::Update(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const
{
    if (!MakeDirectories(DirectoryOf(path_))) return StatusFromErrno(errno, ERROR_CANTWRITE);
    FileDescriptor lock(open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return StatusFromErrno(errno, ERROR_CANTWRITE);
    if (!LockFile(lock.get(), LOCK_EX)) return ERROR_CANTWRITE;

    std::unique_ptr<RegNode> root;
    bool corrupt = false;
    FileDescriptor file(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() >= 0) {
        std::string text;
        // A file that cannot be read must not be replaced by what little we know.
        if (!ReadAll(file.get(), text)) return ERROR_CANTREAD;
        root = ParseHive(text);
        corrupt = !root;
    } else if (errno != ENOENT) {
        return StatusFromErrno(errno, ERROR_CANTREAD);
    }
    if (!root) root = std::make_unique<RegNode>();

    bool changed = false;
    LSTATUS status = change(*root, changed);
    if (status != static_cast<LSTATUS>(ERROR_SUCCESS) || !changed) return status;

    if (corrupt && rename(path_.c_str(), (path_ + ".corrupt").c_str()) != 0) return ERROR_CANTWRITE;
    static std::atomic<unsigned> counter{0};
    std::string temp = path_ + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);
    {
        FileDescriptor out(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (out.get() < 0) return StatusFromErrno(errno, ERROR_CANTWRITE);
        if (!WriteAll(out.get(), SerializeHive(*root)) || fsync(out.get()) != 0) {
            unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    if (rename(temp.c_str(), path_.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

HiveFile MachineHive()
{
    std::string dir = EnvOr("TAVROLENDC_REGISTRY_DIR", "/var/lib/tavrolendc/registry");
    return HiveFile(dir + "/machine.hive");
}

HiveFile UserHive()
{
    std::string dir = EnvOr("TAVROLENDC_REGISTRY_DIR", "");
    if (dir.empty()) {
        std::string config = EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", ".") + "/.config");
        dir = config + "/tavrolendc/registry";
    }
    return HiveFile(dir + "/user.hive");
}

}  // namespace tdc::registry
