// COPY: one file, the files of a directory or those matching a wildcard, to
// a directory, to names made by a wildcard template, or to one file (several
// sources into one file are joined one after the other, as DOS did). The
// bytes are copied as they are. A file is never copied onto itself, and the
// destination is checked against every source before it is emptied.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/text/Ascii.h"

namespace {

constexpr std::size_t ChunkBytes = 65536;

enum class CopyTarget : unsigned char { Directory, Template, File };

struct CopyDestination {
    CopyTarget Kind = CopyTarget::File;
    std::string Dir;    // canonical DOS directory (Directory, Template)
    std::string Name;   // the template, or the whole DOS file name (File)
};

struct CopySource {
    std::string HostPath;  // empty for a device, read through the file layer
    std::string DosPath;
    std::string Shown;     // the name reported while copying several files
};

void CopyReport(int copied)
{
    char text[48];
    std::snprintf(text, sizeof text, "%9d file(s) copied", copied);
    OutLine(text);
}

int CopyFail(std::string_view message, int copied)
{
    OutLine(message);
    CopyReport(copied);
    return 1;
}

// The sources an argument names; 0 or a DOS error.
int ReadSources(std::string_view arg, std::vector<CopySource>& sources, bool& many)
{
    DosResolved whole;
    if (!HasWildcard(arg) && ResolveText(arg, whole) == DosOk && whole.Device != DosDevice::None) {
        sources.push_back({std::string(), std::string(whole.DosPath.View()), std::string(whole.DosPath.View())});
        return DosOk;
    }
    FileSet set = ExpandFileArg(arg, false);
    if (set.Error != DosOk) return set.Error;
    many = set.Many;
    for (const DirEntry& file : set.Files)
        sources.push_back({JoinHost(set.DirHost, file.HostName), JoinDos(set.DirDos, file.DosName), file.DosName});
    return sources.empty() ? DosFileNotFound : DosOk;
}

int ReadDestination(std::string_view arg, CopyDestination& dest)
{
    std::string path = arg.empty() ? std::string(GetCurrentDir().View()) : std::string(arg);
    DosResolved where;
    if (HasWildcard(path)) {
        SplitPath split = SplitDosPath(path);
        int error = ResolveText(split.Dir.empty() ? std::string(GetCurrentDir().View()) : split.Dir, where);
        if (error != DosOk || !where.IsDirectory || HasWildcard(split.Dir)) return error == DosInvalidDrive ? error : DosPathNotFound;
        dest = {CopyTarget::Template, std::string(where.DosPath.View()), split.Name};
        return DosOk;
    }
    int error = ResolveText(path, where);
    if (error != DosOk && error != DosFileNotFound) return error;
    if (where.Exists && where.IsDirectory) dest = {CopyTarget::Directory, std::string(where.DosPath.View()), {}};
    else dest = {CopyTarget::File, {}, std::string(where.DosPath.View())};
    return DosOk;
}

std::string TargetOf(const CopyDestination& dest, const CopySource& source)
{
    std::string name = SplitDosPath(source.DosPath).Name;
    if (dest.Kind == CopyTarget::Directory) return JoinDos(dest.Dir, name);
    if (dest.Kind == CopyTarget::Template) return JoinDos(dest.Dir, ApplyDosTemplate(dest.Name, name));
    return dest.Name;
}

// True when the DOS target names the same host file as the source.
bool SameFile(const CopySource& source, const std::string& target)
{
    DosResolved where;
    struct stat a{}, b{};
    if (source.HostPath.empty() || ResolveText(target, where) != DosOk || !where.Exists) return false;
    if (stat(source.HostPath.c_str(), &a) != 0 || stat(where.HostPath, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenSource(const CopySource& source, DosFile& file)
{
    if (source.HostPath.empty()) {
        Str path;
        ToDosStr(source.DosPath, path);
        return DosOpen(path, DosOpenMode::Read, file);
    }
    int fd = open(source.HostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno);
    file.Fd = fd;
    file.OwnsFd = true;
    return DosOk;
}

// Appends the whole source to the open destination; 0 or a DOS error.
int CopyBytes(const CopySource& source, DosFile& dest)
{
    DosFile input;
    if (int error = OpenSource(source, input)) return error;
    std::vector<unsigned char> chunk(ChunkBytes);
    std::size_t got = 0;
    int error = DosOk;
    bool device = source.HostPath.empty();
    while ((error = DosRead(input, chunk.data(), chunk.size(), got)) == DosOk && got > 0) {
        // Typed text (COPY CON FILE) ends at Ctrl-Z, as DOS's devices did.
        std::size_t keep = got;
        for (std::size_t i = 0; device && i < got && keep == got; ++i)
            if (chunk[i] == EndOfFileMark) keep = i;
        if (keep > 0 && (error = DosWrite(dest, chunk.data(), keep)) != DosOk) break;
        if (keep < got) break;
    }
    DosClose(input);
    return error;
}

bool IsProgram(const CopySource& source)
{
    struct stat st{};
    return !source.HostPath.empty() && stat(source.HostPath.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

// A copy of something that is no program does not become one by landing on
// a program's name: the target keeps its mode when it is emptied, and typed
// text with a "#!" line would otherwise run a host interpreter.
void DropProgramBits(DosFile& out, bool fromProgram)
{
    struct stat st{};
    if (fromProgram || out.Device != DosDevice::None || fstat(out.Fd, &st) != 0) return;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) fchmod(out.Fd, st.st_mode & 07666);
}

std::string_view CreateMessage(int error)
{
    return error == DosAccessDenied ? "Access denied" : "File creation error";
}

// Creates (or empties) the target; a name that leads out of the drive,
// through a link placed there, is refused before anything is touched.
int CreateTarget(const std::string& target, DosFile& out)
{
    DosResolved where;
    Str path;
    int error = ResolveText(target, where);
    if ((error != DosOk && error != DosFileNotFound) || !ToDosStr(target, path)) return DosPathNotFound;
    return DosCreate(path, out);
}

// Removes what a failed copy left of the target file.
void DropPartial(const std::string& target)
{
    DosResolved where;
    if (ResolveText(target, where) == DosOk && where.Exists && where.Device == DosDevice::None)
        unlink(where.HostPath);
}

int CopyOneByOne(const std::vector<CopySource>& sources, const CopyDestination& dest, bool many)
{
    int copied = 0;
    for (const CopySource& source : sources) {
        std::string target = TargetOf(dest, source);
        if (many) OutLine(source.Shown);
        if (SameFile(source, target)) return CopyFail("File cannot be copied onto itself", copied);
        DosFile out;
        if (int error = CreateTarget(target, out)) return CopyFail(CreateMessage(error), copied);
        int error = CopyBytes(source, out);
        DropProgramBits(out, IsProgram(source));
        DosClose(out);
        if (error == DosDiskWriteError) DropPartial(target);
        if (error == DosDiskWriteError) return CopyFail("Insufficient disk space", copied);
        if (error != DosOk) return CopyFail(error == DosAccessDenied ? "Access denied" : "File not found", copied);
        ++copied;
    }
    CopyReport(copied);
    return 0;
}

// Several sources into one file: checked first, then joined in order.
int CopyJoined(const std::vector<CopySource>& sources, const CopyDestination& dest)
{
    for (const CopySource& source : sources)
        if (SameFile(source, dest.Name)) return CopyFail("File cannot be copied onto itself", 0);
    DosFile out;
    if (int error = CreateTarget(dest.Name, out)) return CopyFail(CreateMessage(error), 0);
    bool allPrograms = true;
    for (const CopySource& source : sources) {
        OutLine(source.Shown);
        allPrograms = allPrograms && IsProgram(source);
        if (int error = CopyBytes(source, out)) {
            DosClose(out);
            return CopyFail(error == DosDiskWriteError ? "Insufficient disk space" : "Access denied", 0);
        }
    }
    DropProgramBits(out, allPrograms);
    DosClose(out);
    CopyReport(1);
    return 0;
}

}  // namespace

int RunCopy(const CommandLine& line)
{
    std::vector<std::string> names;
    for (const std::string& word : line.Args) {
        std::string upper = UpperAscii(word);
        if (!IsSwitch(word)) names.push_back(word);
        else if (upper != "/A" && upper != "/B" && upper != "/V") return Fail("Invalid switch - " + upper);
    }
    if (names.empty()) return Fail("Required parameter missing");
    if (names.size() > 2) return Fail("Too many parameters");
    std::vector<CopySource> sources;
    bool many = false;
    int error = ReadSources(names[0], sources, many);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error != DosOk) return CopyFail("File not found", 0);
    CopyDestination dest;
    error = ReadDestination(names.size() == 2 ? names[1] : std::string(), dest);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error != DosOk) return CopyFail("Path not found", 0);
    if (dest.Kind == CopyTarget::File && many) return CopyJoined(sources, dest);
    return CopyOneByOne(sources, dest, many);
}
