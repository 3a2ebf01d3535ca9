// The file commands: TYPE, DEL, REN and COPY.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosChange.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/text/Ascii.h"

namespace {

constexpr std::string_view NotFound = "File not found";
constexpr std::string_view RenameFailed = "Duplicate file name or file not found";
constexpr std::size_t ChunkBytes = 65536;
// Once this many characters are held, the next byte ends the answer, so input without line ends
// cannot grow the string without bound.
constexpr std::size_t AnswerMaxChars = 80;

// Text for the terminal: control bytes other than tab, line feed and
// carriage return become ".", so that a binary file cannot send escape
// sequences that reprogram the operator's terminal. Returns false at the
// DOS end-of-file byte, having kept what came before it.
bool AppendShowable(const unsigned char* bytes, std::size_t count, std::string& out)
{
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c == EndOfFileMark) return false;
        bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
        out.push_back(control ? '.' : static_cast<char>(c));
    }
    return true;
}

int OneArgument(const CommandLine& line)
{
    if (line.Args.empty()) return Fail("Required parameter missing");
    if (line.Args.size() > 1) return Fail("Too many parameters");
    return 0;
}

// Asks the question on the console until it gets Y or N; end of input is N.
bool AskYesNo(std::string_view question)
{
    bool terminal = isatty(STDIN_FILENO) == 1;
    for (;;) {
        OutText(question);
        OutFlush();
        std::string answer;
        char c = 0;
        ssize_t got = 0;
        // Reads one byte at a time, so whatever follows the line end stays unread. A read broken
        // off by a signal is tried again, and spaces are dropped, so " yes" counts as Y.
        while ((got = read(STDIN_FILENO, &c, 1)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0 && (c == '\n' || c == '\r' || answer.size() >= AnswerMaxChars)) break;
            else if (got > 0 && c != ' ') answer.push_back(c);
        // A terminal echoes the line end the user types; other input does not, so it is written
        // here to keep later output off the question's line.
        if (!terminal) OutLine();
        // End of input means No only when nothing was typed: a final "Y" without a line end still
        // counts as Yes.
        if (got <= 0 && answer.empty()) return false;
        if (!answer.empty() && (answer[0] == 'Y' || answer[0] == 'y')) return true;
        if (!answer.empty() && (answer[0] == 'N' || answer[0] == 'n')) return false;
    }
}

// Decides whether DEL must ask first. The last part of the path is compared as text, so "*.*" asks
// and "*.TXT" does not.
bool NamesEveryFile(std::string_view arg)
{
    if (!HasWildcard(arg)) return true;  // a directory named whole
    std::string name = UpperAscii(SplitDosPath(arg).Name);
    return name == "*" || name == "*.*" || name == "????????.???";
}

// Rejects a template result that cannot be one plain file name: separators and the drive colon
// would lead out of the directory, and "." and ".." name directories.
bool IsFileNameText(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || HasWildcard(name)) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\"+,;=[]\\/:").find(c) != std::string_view::npos)
            return false;
    return true;
}

}  // namespace

int RunType(const CommandLine& line)
{
    if (int failed = OneArgument(line)) return failed;
    const std::string& name = line.Args[0];
    DosResolved where;
    if (HasWildcard(name)) return Fail(NotFound);
    int error = ResolveJudged(name, where);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    // No message is added here: NameAllowed writes the reply itself when it refuses a name.
    if (error == RefusedByRules) return 1;
    if (where.Exists && where.IsDirectory) return Fail("Access denied");
    if (error != DosOk || !where.Exists) return FailWhy(NotFound, OutsideReason(where));
    DosFile file;
    error = DosOpen(where.DosPath, DosOpenMode::Read, file);
    if (error == DosAccessDenied) return FailWhy("Access denied", DeviceReason(where));
    if (error != DosOk) return Fail(NotFound);
    std::vector<unsigned char> chunk(ChunkBytes);
    std::string shown;
    std::size_t got = 0;
    // A pass holds at most 65536 bytes, so memory use does not grow with the size of the file.
    while (DosRead(file, chunk.data(), chunk.size(), got) == DosOk && got > 0) {
        shown.clear();
        bool more = AppendShowable(chunk.data(), got, shown);
        OutText(shown);
        if (!more) break;
    }
    DosClose(file);
    return 0;
}

int RunDel(const CommandLine& line)
{
    if (int failed = OneArgument(line)) return failed;
    const std::string& arg = line.Args[0];
    if (IsSwitch(arg)) return Fail("Invalid switch - " + UpperAscii(arg));
    FileSet set = ExpandFileArg(arg, true);
    if (set.Error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (set.Error == RefusedByRules) return 1;
    if (set.Error != DosOk) return FailWhy(NotFound, set.Why);
    // The question comes before the first deletion and before the check for an empty set; No or
    // end of input leaves the files alone with exit code 0.
    if (set.Many && NamesEveryFile(arg)) {
        OutLine("All files in directory will be deleted!");
        if (!AskYesNo("Are you sure (Y/N)?")) return 0;
    }
    if (set.Files.empty()) return Fail(NotFound);
    bool denied = false;
    bool directoryRefused = false;  // a file that was not read-only stayed: its directory kept it
    // One file that cannot be deleted does not stop the rest; failures are remembered and reported
    // once after the loop.
    for (const DirEntry& file : set.Files) {
        if (DosDeleteFile(set.DirHost.c_str(), file.HostName.c_str()) == DosOk) continue;
        denied = true;
        directoryRefused = directoryRefused || !file.ReadOnly;
    }
    if (!denied) return 0;
    // A read-only file explains its own refusal, so the directory is offered as the reason only
    // when some other file stayed as well.
    return FailWhy("Access denied", directoryRefused ? FixedDirectoryReason(set.DirHost.c_str(), set.DirDos) : "");
}

// Every new name the template makes, judged by the shell's rules before
// any file is renamed.
static bool NewNamesAllowed(const FileSet& set, std::string_view templ)
{
    // Has to cover the whole set first: a refusal at the third file, after two renames, would
    // leave the set half renamed.
    for (const DirEntry& file : set.Files) {
        std::string newName = ApplyDosTemplate(templ, file.DosName);
        if (!NameAllowed(JoinDos(set.DirDos, newName), JoinHost(set.DirHost, LowerAscii(newName)).c_str()))
            return false;
    }
    return true;
}

// Renames one file by the template; 0, 5 or another DOS error.
static int RenameOne(const FileSet& set, const DirEntry& file, std::string_view templ)
{
    std::string newName = ApplyDosTemplate(templ, file.DosName);
    // Unusable and taken names both come back as DosFileNotFound, which RunRen reports with the
    // one message RenameFailed.
    if (!IsFileNameText(newName)) return DosFileNotFound;
    DosResolved existing;
    ResolveText(JoinDos(set.DirDos, newName), existing);
    // Looked up just before each rename, so names made earlier in the run count too: with REN
    // *.TXT X.DOC the first file becomes X.DOC and the second finds that name taken.
    if (existing.Exists || existing.Device != DosDevice::None) return DosFileNotFound;
    return DosRenameFile(set.DirHost.c_str(), file.HostName.c_str(), LowerAscii(newName).c_str());
}

int RunRen(const CommandLine& line)
{
    if (line.Args.size() < 2) return Fail("Required parameter missing");
    if (line.Args.size() > 2) return Fail("Too many parameters");
    const std::string& templ = line.Args[1];
    // The template is a bare name: a path or drive in it would ask for a move, and REN keeps files
    // in their directory.
    if (templ.find_first_of("\\/:") != std::string::npos) return Fail("Invalid parameter");
    DosResolved whole;
    if (!HasWildcard(line.Args[0])) {
        int error = ResolveJudged(line.Args[0], whole);
        if (error == RefusedByRules) return 1;
        if (error == DosOk && whole.IsDirectory) return Fail(RenameFailed);
    }
    FileSet set = ExpandFileArg(line.Args[0], false);
    if (set.Error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (set.Error == RefusedByRules) return 1;
    if (set.Error != DosOk || set.Files.empty()) return FailWhy(RenameFailed, set.Why);
    if (!NewNamesAllowed(set, templ)) return 1;
    int failure = DosOk;
    // The loop goes on after a failure. Access denied, once seen, is kept over later errors;
    // otherwise the last error stands.
    for (const DirEntry& file : set.Files)
        if (int error = RenameOne(set, file, templ); error != DosOk && failure != DosAccessDenied) failure = error;
    if (failure == DosOk) return 0;
    if (failure != DosAccessDenied) return Fail(RenameFailed);
    return FailWhy("Access denied", FixedDirectoryReason(set.DirHost.c_str(), set.DirDos));
}
