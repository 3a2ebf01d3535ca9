// COPY: one file, the files of a directory or those matching a wildcard, to
// a directory, to names made by a wildcard template, or to one file (several
// sources into one file are joined one after the other, as DOS did). The
// bytes are copied as they are. A file is never copied onto itself, and the
// destination is checked against every source before anything is written.
// Each target is written beside its place, unnamed, and put there once
// whole, so an interrupted copy leaves the old file as it was and, even when
// the interpreter is killed, no part of the new bytes behind; the new bytes
// are never executable, and keep a program's execute bits only when every
// source was a program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/Interpreter.h"
#include "command/NameRules.h"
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
    std::string Dir;   // canonical DOS directory (Directory, Template)
    std::string Name;  // the template, or the whole DOS file name (File)
};

struct CopySource {
    std::string DirHost;   // empty for a device, read through the file layer
    std::string HostName;  // the entry of DirHost
    std::string DosPath;
    std::string Shown;  // the name reported while copying several files
    std::string HostPath() const { return DirHost.empty() ? std::string() : JoinHost(DirHost, HostName); }
};

// The copy being written, so that a break (Ctrl-C, a hang-up, SIGTERM)
// takes its new bytes away before the interpreter ends.
struct CopyStateRecord {
    DosReplacement* Writing = nullptr;
    struct sigaction Before[4] = {};  // the break signals' actions outside the guard
};

CopyStateRecord CopyState;

constexpr int BreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void DropCopyOnBreak(int signal)
{
    if (CopyState.Writing != nullptr) DosReplaceAbandonFromSignal(*CopyState.Writing);
    EndByBreak(signal);
}

// While r is written, a break removes it; afterwards the actions return
// that were there before.
void GuardCopy(DosReplacement* r)
{
    bool guarding = CopyState.Writing != nullptr;
    CopyState.Writing = r;
    struct sigaction drop {};
    drop.sa_handler = DropCopyOnBreak;
    sigemptyset(&drop.sa_mask);
    for (int i = 0; i < 4; ++i) {
        if (r != nullptr && !guarding) sigaction(BreakSignals[i], &drop, &CopyState.Before[i]);
        if (r == nullptr && guarding) sigaction(BreakSignals[i], &CopyState.Before[i], nullptr);
    }
}

// Holds the break signals back over a step that a break must not split (a
// break then comes once the step is done): from the new bytes' creation to
// the guard that removes them, and from their naming to their rename into
// place. Returns the mask to go back to.
sigset_t HoldBreaks()
{
    sigset_t breaks, outside;
    sigemptyset(&breaks);
    for (int signal : BreakSignals) sigaddset(&breaks, signal);
    sigprocmask(SIG_BLOCK, &breaks, &outside);
    return outside;
}

void ReleaseBreaks(const sigset_t& outside) { sigprocmask(SIG_SETMASK, &outside, nullptr); }

void CopyReport(int copied)
{
    char text[48];
    std::snprintf(text, sizeof text, "%9d file(s) copied", copied);
    OutLine(text);
}

// DOS's message, the reason on a line of its own where the drive's own rules
// gave it (why is "" otherwise), then the count.
int CopyFail(std::string_view message, int copied, std::string_view why = {})
{
    FailWhy(message, why);
    CopyReport(copied);
    return 1;
}

// The sources an argument names; 0 or a DOS error (why the drive's
// boundary gave it, in why).
int ReadSources(std::string_view arg, std::vector<CopySource>& sources, bool& many, std::string& why)
{
    DosResolved whole;
    if (!HasWildcard(arg) && ResolveText(arg, whole) == DosOk && whole.Device != DosDevice::None) {
        if (!NameAllowed(whole)) return RefusedByRules;
        std::string dos(whole.DosPath.View());
        sources.push_back({std::string(), std::string(), dos, dos});
        return DosOk;
    }
    FileSet set = ExpandFileArg(arg, false);
    why = set.Why;
    if (set.Error != DosOk) return set.Error;
    many = set.Many;
    for (const DirEntry& file : set.Files)
        sources.push_back({set.DirHost, file.HostName, JoinDos(set.DirDos, file.DosName), file.DosName});
    return sources.empty() ? DosFileNotFound : DosOk;
}

int ReadDestination(std::string_view arg, CopyDestination& dest, std::string& why)
{
    std::string path = arg.empty() ? std::string(GetCurrentDir().View()) : std::string(arg);
    DosResolved where;
    if (HasWildcard(path)) {
        SplitPath split = SplitDosPath(path);
        int error = ResolveJudged(split.Dir.empty() ? std::string(GetCurrentDir().View()) : split.Dir, where);
        why = OutsideReason(where);
        if (error == RefusedByRules) return error;
        if (error != DosOk || !where.IsDirectory || HasWildcard(split.Dir))
            return error == DosInvalidDrive ? error : DosPathNotFound;
        dest = {CopyTarget::Template, std::string(where.DosPath.View()), split.Name};
        return DosOk;
    }
    int error = ResolveJudged(path, where);
    why = OutsideReason(where);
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
    struct stat a {
    }, b{};
    if (source.DirHost.empty() || ResolveText(target, where) != DosOk || !where.Exists) return false;
    if (stat(source.HostPath().c_str(), &a) != 0 || stat(where.HostPath, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenSource(const CopySource& source, DosFile& file)
{
    if (!source.DirHost.empty())
        return DosOpenEntry(source.DirHost.c_str(), source.HostName.c_str(), DosOpenMode::Read, file);
    Str path;
    ToDosStr(source.DosPath, path);
    return DosOpen(path, DosOpenMode::Read, file);
}

// Appends the whole source to the open destination; 0 or a DOS error.
int CopyBytes(const CopySource& source, DosFile& dest)
{
    DosFile input;
    if (int error = OpenSource(source, input)) return error;
    std::vector<unsigned char> chunk(ChunkBytes);
    std::size_t got = 0;
    int error = DosOk;
    bool device = source.DirHost.empty();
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

// Why a source could not be read, where a rule of the interpreter's is the
// reason (a device source that is a serial port); "" otherwise.
std::string SourceReason(const CopySource& source, int error)
{
    DosResolved where;
    if (error != DosAccessDenied || !source.DirHost.empty() || ResolveText(source.DosPath, where) != DosOk) return {};
    return DeviceReason(where);
}

// A regular file with an execute bit: what a copy may keep as a program.
bool IsProgram(const CopySource& source)
{
    struct stat st {};
    return !source.DirHost.empty() && stat(source.HostPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0111) != 0;
}

std::string_view CreateMessage(int error) { return error == DosAccessDenied ? "Access denied" : "File creation error"; }

std::string_view CopyMessage(int error)
{
    if (error == DosDiskWriteError) return "Insufficient disk space";
    return error == DosAccessDenied ? "Access denied" : "File not found";
}

// Writes the sources, joined in order (their names shown when showNames), as
// the new bytes of the target; they take the target's place only when every
// one was copied whole, and keep a program's execute bits only when every
// source was a program. 0, or the exit code of the message given.
int WriteTarget(const std::string& target, const std::vector<CopySource>& sources, int copied, bool showNames)
{
    Str path;
    DosReplacement out;
    sigset_t outside = HoldBreaks();
    int error = ToDosStr(target, path) ? DosReplaceBegin(path, out) : DosPathNotFound;
    if (error == DosOk) GuardCopy(&out);
    ReleaseBreaks(outside);
    if (error != DosOk) return CopyFail(CreateMessage(error), copied, ChangeReason(target, error));
    bool allPrograms = true;
    std::string why;
    for (const CopySource& source : sources) {
        if (showNames) OutLine(source.Shown);
        allPrograms = allPrograms && IsProgram(source);
        if ((error = CopyBytes(source, out.File)) != DosOk) {
            why = SourceReason(source, error);
            break;
        }
    }
    outside = HoldBreaks();
    if (error == DosOk && (error = DosReplaceCommit(out, allPrograms)) != DosOk) why = ChangeReason(target, error);
    DosReplaceAbandon(out);
    GuardCopy(nullptr);
    ReleaseBreaks(outside);
    return error == DosOk ? 0 : CopyFail(CopyMessage(error), copied, why);
}

// Every target the copy would write, judged by the shell's rules before
// anything is written.
bool TargetsAllowed(const std::vector<CopySource>& sources, const CopyDestination& dest)
{
    for (const CopySource& source : sources) {
        DosResolved where;
        if (ResolveJudged(TargetOf(dest, source), where) == RefusedByRules) return false;
        if (dest.Kind == CopyTarget::File) return true;
    }
    return true;
}

int CopyOneByOne(const std::vector<CopySource>& sources, const CopyDestination& dest, bool many)
{
    int copied = 0;
    for (const CopySource& source : sources) {
        std::string target = TargetOf(dest, source);
        if (many) OutLine(source.Shown);
        if (SameFile(source, target)) return CopyFail("File cannot be copied onto itself", copied);
        if (WriteTarget(target, {source}, copied, false) != 0) return 1;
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
    if (WriteTarget(dest.Name, sources, 0, true) != 0) return 1;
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
    std::string why;
    int error = ReadSources(names[0], sources, many, why);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error == RefusedByRules) return 1;
    if (error != DosOk) return CopyFail("File not found", 0, why);
    CopyDestination dest;
    error = ReadDestination(names.size() == 2 ? names[1] : std::string(), dest, why);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error == RefusedByRules) return 1;
    if (error != DosOk) return CopyFail("Path not found", 0, why);
    if (!TargetsAllowed(sources, dest)) return 1;
    if (dest.Kind == CopyTarget::File && many) return CopyJoined(sources, dest);
    return CopyOneByOne(sources, dest, many);
}
