#include "support/image/ElfRecord.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::size_t MaxSymbolName = 64;

// Reads exactly count bytes at offset; false for a short read or an error.
bool ReadAt(int fd, void* to, std::size_t count, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(to);
    while (count > 0) {
        ssize_t n = pread(fd, p, count, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ReadHeader(int fd, Elf64_Ehdr& eh)
{
    if (!ReadAt(fd, &eh, sizeof eh, 0)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return false;
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) return false;
    return eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_phentsize == sizeof(Elf64_Phdr);
}

bool NameIs(int fd, const Elf64_Shdr& strtab, std::uint32_t name, const char* symbol)
{
    char text[MaxSymbolName + 1];
    std::size_t length = std::strlen(symbol);
    if (length > MaxSymbolName || name + length + 1 > strtab.sh_size) return false;
    if (!ReadAt(fd, text, length + 1, strtab.sh_offset + name)) return false;
    return std::memcmp(text, symbol, length + 1) == 0;
}

// The symbol's address from one dynamic symbol table; false when it is not there.
bool FindInTable(int fd, const Elf64_Ehdr& eh, const Elf64_Shdr& dynsym, const char* symbol, std::size_t bytes,
                 std::uint64_t& address)
{
    Elf64_Shdr strtab;
    if (dynsym.sh_link >= eh.e_shnum) return false;
    if (!ReadAt(fd, &strtab, sizeof strtab, eh.e_shoff + dynsym.sh_link * sizeof strtab)) return false;
    for (std::uint64_t k = 0; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
        Elf64_Sym sym;
        if (!ReadAt(fd, &sym, sizeof sym, dynsym.sh_offset + k * sizeof sym)) return false;
        if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_shndx == SHN_UNDEF || sym.st_size != bytes) continue;
        if (!NameIs(fd, strtab, sym.st_name, symbol)) continue;
        address = sym.st_value;
        return true;
    }
    return false;
}

bool FindSymbol(int fd, const Elf64_Ehdr& eh, const char* symbol, std::size_t bytes, std::uint64_t& address)
{
    for (std::uint16_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!ReadAt(fd, &sh, sizeof sh, eh.e_shoff + i * sizeof sh)) return false;
        if (sh.sh_type == SHT_DYNSYM) return FindInTable(fd, eh, sh, symbol, bytes, address);
    }
    return false;
}

// Where in the file the bytes at address lie: the loaded segment whose file
// bytes hold all of them, at their distance from the segment's start.
std::int64_t FileOffsetOf(int fd, const Elf64_Ehdr& eh, std::uint64_t address, std::size_t bytes)
{
    for (std::uint16_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!ReadAt(fd, &ph, sizeof ph, eh.e_phoff + i * sizeof ph)) return -1;
        if (ph.p_type != PT_LOAD || address < ph.p_vaddr || address + bytes > ph.p_vaddr + ph.p_filesz) continue;
        return static_cast<std::int64_t>(address - ph.p_vaddr + ph.p_offset);
    }
    return -1;
}

}  // namespace

std::int64_t ElfRecordOffset(int fd, const char* symbol, std::size_t bytes)
{
    Elf64_Ehdr eh;
    std::uint64_t address = 0;
    if (!ReadHeader(fd, eh) || !FindSymbol(fd, eh, symbol, bytes, address)) return -1;
    std::int64_t offset = FileOffsetOf(fd, eh, address, bytes);
    struct stat st {};
    if (offset < 0 || fstat(fd, &st) != 0 || offset + static_cast<std::int64_t>(bytes) > st.st_size) return -1;
    return offset;
}
