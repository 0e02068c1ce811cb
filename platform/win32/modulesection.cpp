/*
 * Reads one named section out of an ELF file through plain file reads, without loading the module.
 * ReadModuleSection checks the identification bytes and picks the 32-bit or 64-bit header types;
 * ReadSection then goes from the file header to the section table, the name table and the wanted
 * data. Each size taken from the file is bounded before memory is allocated for it, and a failed
 * step gives nullopt.
 */
#include "platform/win32/modulesection.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(const char* path) : m_fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    bool ReadAt(uint64_t offset, void* out, size_t size) const
    {
        // pread takes a signed offset, so a larger value from a header is refused before the cast.
        if (m_fd < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
        auto* dst = static_cast<char*>(out);
        while (size > 0) {
            ssize_t n = pread(m_fd, dst, size, static_cast<off_t>(offset));
            // pread may return fewer bytes than asked, hence the loop. Zero means the end of the
            // file, so a truncated file fails instead of giving a partly filled buffer.
            if (n <= 0) return false;
            dst += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
        }
        return true;
    }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Section headers beyond this many are not a module of ours (and would be a large allocation).
constexpr unsigned kMaxSections = 4096;

// The contents of one named section of an ELF file of either class, in the host's byte order.
template <typename Ehdr, typename Shdr>
std::optional<std::string> ReadSection(const FileDescriptor& file, std::string_view wanted, size_t maxSize)
{
    Ehdr eh;
    if (!file.ReadAt(0, &eh, sizeof eh)) return std::nullopt;
    // The table is read straight into an array of Shdr, so the entry size in the file must match
    // exactly. The name table's index is checked because it is used as a subscript below.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shnum > kMaxSections ||
        eh.e_shstrndx >= eh.e_shnum)
        return std::nullopt;
    std::vector<Shdr> sections(eh.e_shnum);
    if (!file.ReadAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return std::nullopt;
    const Shdr& names = sections[eh.e_shstrndx];
    // The section-name table of a module with a few thousand sections stays well below this.
    if (names.sh_size > 1024 * 1024) return std::nullopt;
    std::string nameTable(names.sh_size, '\0');
    if (!file.ReadAt(names.sh_offset, nameTable.data(), nameTable.size())) return std::nullopt;
    for (const Shdr& s : sections) {
        // The offset check keeps the name's start inside the table, and the string's own
        // terminator ends a name the file left open. SHT_NOBITS sections occupy no bytes in the
        // file.
        if (s.sh_name >= nameTable.size() || s.sh_type == SHT_NOBITS) continue;
        std::string_view name(nameTable.c_str() + s.sh_name);
        if (name != wanted) continue;
        if (s.sh_size > maxSize) return std::nullopt;
        std::string data(s.sh_size, '\0');
        if (!file.ReadAt(s.sh_offset, data.data(), data.size())) return std::nullopt;
        return data;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadModuleSection(const char* path, std::string_view section, size_t maxSize)
{
    if (!path) return std::nullopt;
    FileDescriptor file(path);
    if (!file.Valid()) return std::nullopt;
    unsigned char ident[EI_NIDENT];
    if (!file.ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    bool little = ident[EI_DATA] == ELFDATA2LSB;
    // Header fields are used without byte swapping, so the file's order must equal the host's.
    if (little != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64) return ReadSection<Elf64_Ehdr, Elf64_Shdr>(file, section, maxSize);
    if (ident[EI_CLASS] == ELFCLASS32) return ReadSection<Elf32_Ehdr, Elf32_Shdr>(file, section, maxSize);
    return std::nullopt;
}
