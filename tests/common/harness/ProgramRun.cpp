#include "tests/common/harness/ProgramRun.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void DrainPipes(int outFd, int errFd, ProgramResult& result)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

[[noreturn]] void StartChild(const std::string& path, const std::vector<std::string>& args,
                             const ProgramOptions& options, int inFd, int outFd, int errFd)
{
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (!options.InputFile.empty()) {
        int input = open(options.InputFile.c_str(), O_RDONLY);
        if (input < 0) _exit(125);
        dup2(input, 0);
    }
    if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(126);
    if (options.FileSizeLimit >= 0) {
        rlimit lim{static_cast<rlim_t>(options.FileSizeLimit), static_cast<rlim_t>(options.FileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

}  // namespace

StartedProgram StartProgram(const std::string& path, const std::vector<std::string>& args,
                            const ProgramOptions& options)
{
    int in[2], out[2], err[2];
    StartedProgram program;
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return program;
    program.Pid = fork();
    if (program.Pid == 0) StartChild(path, args, options, in[0], out[1], err[1]);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    program.In = in[1];
    program.Out = out[0];
    program.Err = err[0];
    return program;
}

bool WaitForOutput(StartedProgram& program, const std::string& text)
{
    while (program.Seen.find(text) == std::string::npos) {
        pollfd p{program.Out, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return false;
        char buf[256];
        ssize_t n = read(program.Out, buf, sizeof buf);
        if (n <= 0) return false;
        program.Seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

ProgramResult FinishProgram(StartedProgram& program)
{
    ProgramResult result;
    if (program.Pid < 0) return result;
    close(program.In);
    result.Out = program.Seen;
    DrainPipes(program.Out, program.Err, result);
    int status = 0;
    waitpid(program.Pid, &status, 0);
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    program = StartedProgram{};
    return result;
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args, const ProgramOptions& options)
{
    StartedProgram program = StartProgram(path, args, options);
    return FinishProgram(program);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void CopyFileTo(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

std::int64_t ElfSymbolFileOffset(const std::string& elf, const char* symbol)
{
    if (elf.size() < sizeof(Elf64_Ehdr)) return -1;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return -1;
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, elf.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    std::uint64_t address = 0;
    bool found = false;
    for (std::size_t i = 0; i < eh.e_shnum && !found; ++i) {
        Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB) continue;
        Elf64_Shdr strtab = section(symtab.sh_link);
        for (std::size_t k = 0; k < symtab.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, elf.data() + symtab.sh_offset + k * sizeof sym, sizeof sym);
            if (std::strcmp(elf.data() + strtab.sh_offset + sym.st_name, symbol) != 0) continue;
            address = sym.st_value;
            found = true;
            break;
        }
    }
    if (!found) return -1;
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, elf.data() + eh.e_phoff + i * eh.e_phentsize, sizeof ph);
        if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address < ph.p_vaddr + ph.p_filesz)
            return static_cast<std::int64_t>(address - ph.p_vaddr + ph.p_offset);
    }
    return -1;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/belkarn-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    Path = made != nullptr ? made : "";
}

TempDir::~TempDir()
{
    if (Path.empty()) return;
    std::error_code ignored;
    // Directories made read-only by a test must take deletions again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
        if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0755);
    chmod(Path.c_str(), 0755);
    std::filesystem::remove_all(Path, ignored);
}
