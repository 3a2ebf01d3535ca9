/*
 * Lays out a new scratch board for each test, then runs the admin program or the copied shell on
 * it and returns the outcome. Input reaches both as a file in the scratch directory. Shell starts
 * whatever Exe names at the call, so a test may point it at another copy.
 */
#include "AdminFixture.h"

#include <sys/stat.h>

#include <sstream>

void AdminFixture::SetUp()
{
    ASSERT_FALSE(Scratch.Path.empty());
    chmod(Scratch.Path.c_str(), 0755);  // reachable by the unprivileged account of some tests
    Bin = Scratch.Path + "/bin";
    Drive = Scratch.Path + "/drive";
    ASSERT_EQ(mkdir(Bin.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Drive.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Drive + "/quickbbs").c_str(), 0755), 0);  // where the default log goes
    Exe = Bin + "/belkarn";
    CopyFileTo(BELKARN_EXE, Exe);
    CopyFileTo(BELKARN_COMMAND_EXE, Bin + "/belkarn-command");
}

ProgramResult AdminFixture::Admin(const std::vector<std::string>& args, const std::string& input)
{
    ProgramOptions options;
    if (!input.empty()) {
        options.InputFile = Scratch.Path + "/admin-input";
        WriteWholeFile(options.InputFile, input);
    }
    return RunProgram(BELKARN_ADMIN_EXE, args, options);
}

ProgramResult AdminFixture::Shell(const std::string& lines)
{
    ProgramOptions options;
    options.WorkDir = Drive;
    options.InputFile = Scratch.Path + "/shell-input";
    WriteWholeFile(options.InputFile, lines);
    return RunProgram(Exe, {}, options);
}

std::string AdminFixture::RecordBytes() const
{
    const std::string elf = ShellBytes();
    const std::int64_t offset = ElfSymbolFileOffset(elf, "ConfigBlock");
    // A missing symbol or a record running past the file's end gives an empty string, so callers
    // check the size.
    if (offset < 0 || offset + 3074 > static_cast<std::int64_t>(elf.size())) return {};
    return elf.substr(static_cast<std::size_t>(offset), 3074);
}

std::string AdminFixture::Shown(const std::string& key)
{
    ProgramResult show = Admin({"show", Exe});
    std::istringstream lines(show.Out);
    // The "=" in the match keeps a key from matching a longer one that starts with it.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line;
    return {};
}
