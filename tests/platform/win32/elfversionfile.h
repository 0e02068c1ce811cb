/*
 * Builds a minimal ELF image in memory, laid out as file header, section names, contents and
 * section headers, and writes byte strings to disk. The offsets are worked out first, because the
 * file header must say where the section headers start, and the parts are then appended in exactly
 * that order. There are no program headers, so the result suits readers that go by sections.
 */
#pragma once
// Writes small ELF files that carry (or lack) a version section, for the version-reading tests.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace testelf {

// A 64-bit ELF file of the host's byte order with the sections ".text" (empty) and, when
// sectionName is not empty, sectionName holding contents.
inline std::string MakeElf(std::string_view sectionName, std::string_view contents)
{
    // The explicit length keeps the embedded NULs. ".shstrtab" starts at 1 and ".text" at 11,
    // after 1 + 9 + 1 bytes.
    std::string names("\0.shstrtab\0.text\0", 17);
    uint32_t nameOfNames = 1, nameOfText = 11, nameOfSection = 0;
    if (!sectionName.empty()) {
        nameOfSection = static_cast<uint32_t>(names.size());
        names.append(sectionName);
        names += '\0';
    }
    const uint16_t count = sectionName.empty() ? 3 : 4;
    const size_t namesOffset = sizeof(Elf64_Ehdr);
    const size_t dataOffset = namesOffset + names.size();
    // Rounds up to a multiple of 8 to align the section headers: 64 + 17 bytes without contents
    // end at 81, so they start at 88.
    const size_t headersOffset = (dataOffset + contents.size() + 7) & ~size_t{7};

    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shoff = headersOffset;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = count;
    eh.e_shstrndx = 1;

    // Entry 0 stays zero, as ELF reserves it.
    Elf64_Shdr sh[4]{};
    sh[1].sh_name = nameOfNames;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = namesOffset;
    sh[1].sh_size = names.size();
    sh[2].sh_name = nameOfText;
    sh[2].sh_type = SHT_PROGBITS;
    // With size 0, ".text" can share its offset with the contents.
    sh[2].sh_offset = dataOffset;
    if (count == 4) {
        sh[3].sh_name = nameOfSection;
        sh[3].sh_type = SHT_PROGBITS;
        sh[3].sh_offset = dataOffset;
        sh[3].sh_size = contents.size();
    }

    std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
    file += names;
    file.append(contents);
    // Pads up to the offset already promised in e_shoff.
    file.resize(headersOffset, '\0');
    file.append(reinterpret_cast<const char*>(sh), count * sizeof(Elf64_Shdr));
    return file;
}

// Replaces any earlier file. Binary mode and the explicit size keep NULs, and the file is closed
// on return, ready for a reader.
inline void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testelf
