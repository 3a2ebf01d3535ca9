// check DRIVE [EXE]: an operator's lint of a layout, judged for the account
// that runs it: run it as the account that runs the shell (sudo -u ACCOUNT
// belkarn-admin check ...). EXE is the shell whose settings (the log, the
// protected list) apply; by default the belkarn beside belkarn-admin.
//
// Findings go to standard output, one per line: where, what is wrong, and
// what to do. Notes (the account judged, where it may write, the kernel's
// confinement) go to standard error. Exit status 1 when anything was found.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "shell/ListFile.h"
#include "shell/ScreeningRules.h"
#include "support/confine/ConfineSettings.h"
#include "support/confine/Covers.h"
#include "support/dos/DosPath.h"
#include "support/policy/DriveCheck.h"
#include "support/system/Serial.h"
#include "support/text/Ascii.h"
#include "support/text/TextOps.h"

namespace {

constexpr int MaxListEntries = MaxProtectedFiles;
constexpr std::size_t MaxNamedDirs = 20;
constexpr int OpenDirsForWalk = 16;
constexpr long CostlyWayEntries = 1000;  // where the rules around the shell's files start to cost
#ifndef SYS_landlock_create_ruleset
// Older system headers lack this number; with it the program still builds there and can ask the
// running kernel.
constexpr long SYS_landlock_create_ruleset = 444;
#endif
constexpr unsigned LandlockCreateRulesetVersion = 1;

struct CheckStateRecord {
    int Findings = 0;
    std::string Drive;                      // the drive's host directory, links resolved
    std::string ProgramsDir;                // the shell's directory
    std::vector<std::string> ProgramDirs;   // directories already reported for their programs
    std::vector<std::string> WritableDirs;  // DOS names of the directories the account may write
    std::vector<std::string> OwnedDirs;     // directories already reported as the account's
    std::vector<std::string> CostlyDirs;    // directories already reported for their size
    bool NamespacesOffered = true;          // the kernel gives the account the session's namespaces
    ConfineSettingsRecord Settings;         // the operator's settings beside the shell
};

// Global because nftw passes no data of the caller's to VisitEntry.
CheckStateRecord CheckState;

// Each call counts towards exit status 1, so a remark that calls for no change belongs in Note.
void Finding(const std::string& where, const std::string& what, const std::string& todo)
{
    std::printf("%s: %s - %s\n", where.c_str(), what.c_str(), todo.c_str());
    ++CheckState.Findings;
}

void Note(const std::string& text) { std::fprintf(stderr, "note: %s\n", text.c_str()); }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// How to take write access away from the account for path.
std::string NoWriteAdvice(const std::string& path)
{
    // Root is judged by write bits, so a change of owner would not alter the verdict; clearing the
    // bits does.
    if (geteuid() == 0) return "take its write bits away (chmod a-w " + Quoted(path) + ")";
    return "let only the operator write it (chown root:root " + Quoted(path) + " && chmod go-w " + Quoted(path) + ")";
}

std::string DirectoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    // For "/belkarn" the slash is at 0 and substr would give an empty string, so the root is named
    // outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The DOS name of a host path inside the drive, as the shell shows it.
std::string DosNameOf(const std::string& hostPath)
{
    std::string name = "C:\\";
    // Skips the drive's path and the slash after it: with the drive /srv/bbs, /srv/bbs/doors/run
    // becomes C:\DOORS\RUN, and the drive itself stays C:\. hostPath must begin with the drive's
    // path. A drive of "/" has no second slash to skip and would lose a letter, but
    // CheckDriveSanity turns it away as IsRoot.
    for (std::size_t i = CheckState.Drive.size() + 1; i < hostPath.size(); ++i)
        name += hostPath[i] == '/' ? '\\' : AsciiUpper(hostPath[i]);
    return name;
}

std::string AccountName()
{
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "uid " + std::to_string(geteuid());
}

std::string GroupName()
{
    const group* gr = getgrgid(getegid());
    return gr != nullptr ? gr->gr_name : std::to_string(getegid());
}

// Whether an unprivileged account owns the file or directory: it may then
// change its mode whatever the mode is now. Root is judged by write bits
// alone (it owns the operator's files too).
bool AccountOwns(const std::string& hostPath)
{
    struct stat st {};
    return geteuid() != 0 && lstat(hostPath.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// --- The drive itself. ---

// False when the drive is no drive at all, which makes the other checks moot.
bool CheckDriveSanity(const std::string& programsDir)
{
    DriveVerdict verdict = DriveIsUnsafe(CheckState.Drive.c_str(), programsDir.c_str());
    const std::string where = "drive " + CheckState.Drive;
    const std::string todo = "start the shell in a directory of its own that holds only the callers' files";
    switch (verdict.Fault) {
    case DriveFault::None: return true;
    case DriveFault::Unreadable: Finding(where, "cannot be examined", "give a readable directory"); break;
    case DriveFault::IsRoot: Finding(where, "is the root directory: every host program lies inside it", todo); break;
    case DriveFault::HoldsSystemDir:
        Finding(where, std::string("holds the system directory ") + verdict.Dir, todo);
        break;
    case DriveFault::HoldsPrograms:
        Finding(where, "holds the programs' own directory " + programsDir,
                "keep belkarn and belkarn-command outside the drive");
        break;
    }
    // Reached after each fault, None having returned above; RunChecks then stops.
    return false;
}

void CheckRootAndPrograms(const std::string& exePath)
{
    if (AccountMayWrite(CheckState.Drive.c_str()))
        Finding("C:\\ (" + CheckState.Drive + ")",
                "the drive root is writable by the account: callers can make and replace entries there",
                NoWriteAdvice(CheckState.Drive) + ", and give the account only the log and an upload directory");
    const std::string dir = DirectoryOf(exePath);
    // The directory counts as well as the two files: whoever may write it can rename another file
    // over either, whatever their own write bits say.
    for (const std::string& path : {exePath, dir + "/belkarn-command", dir})
        if (AccountMayWrite(path.c_str()))
            Finding(path, "the account may change the shell, its settings or its interpreter", NoWriteAdvice(path));
}

// --- Programs in the drive (doors). ---

bool AlreadyReported(const std::string& dir)
{
    for (const std::string& seen : CheckState.ProgramDirs)
        if (seen == dir) return true;
    // Asking also records the directory, so the second question about it gets true.
    CheckState.ProgramDirs.push_back(dir);
    return false;
}

// The program a script's first line names ("#!/usr/bin/perl -w" names
// /usr/bin/perl), or "" for a program that is no script.
std::string ScriptInterpreter(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    char head[ConfineEntryChars + 3] = {};
    ssize_t got = read(fd, head, sizeof head - 1);
    close(fd);
    if (got < 3 || head[0] != '#' || head[1] != '!') return "";
    std::string line(head + 2, std::size_t(got - 2));
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    std::size_t end = line.find_first_of(" \t\r\n", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool RunAllowed(const std::string& program)
{
    for (int i = 0; i < CheckState.Settings.RunCount; ++i)
        if (program == CheckState.Settings.Run[i]) return true;
    return false;
}

// A script door needs its interpreter: where the kernel confines the
// bundled interpreter, a host program runs only when a run line allows it.
void CheckScriptDoor(const std::string& path)
{
    const std::string interpreter = ScriptInterpreter(path);
    if (interpreter.empty() || interpreter.rfind(CheckState.Drive + "/", 0) == 0 || RunAllowed(interpreter)) return;
    const std::string settings = CheckState.Settings.FilePath;
    if (interpreter == "/usr/bin/env" || interpreter == "/bin/env")
        return Finding(DosNameOf(path), "a script that finds its interpreter through " + interpreter,
                       "name the interpreter itself in its first line, and allow it with a run line in " + settings);
    Finding(DosNameOf(path),
            "a script for " + interpreter + ", which no run line allows: the confined interpreter cannot start it",
            "add the line 'run " + interpreter + "' (and read lines for what it reads) to " + settings);
}

void CheckProgram(const std::string& path)
{
    CheckScriptDoor(path);
    if (AccountMayChangeProgram(path.c_str()))
        Finding(DosNameOf(path),
                "a program the account may write or owns: the interpreter refuses to start it (write xor execute)",
                NoWriteAdvice(path));
    const std::string dir = DirectoryOf(path);
    if (AccountMayWrite(dir.c_str()) && !AlreadyReported(dir))
        Finding(DosNameOf(dir), "holds programs and the account may write it: a caller could replace them",
                NoWriteAdvice(dir));
}

// Called by nftw for each entry of the tree. A regular file with an execute bit for owner, group
// or others counts as a program, whatever its name. The drive root is left out of the writable
// directories, since CheckRootAndPrograms reports it as a finding. Returning 0 keeps the walk
// going; another value would end it.
int VisitEntry(const char* path, const struct stat* st, int type, FTW*)
{
    if (type == FTW_F && S_ISREG(st->st_mode) && (st->st_mode & 0111) != 0) CheckProgram(path);
    if (type == FTW_D && path != CheckState.Drive && AccountMayWrite(path))
        CheckState.WritableDirs.push_back(DosNameOf(path));
    return 0;
}

void NoteWritableDirs()
{
    const std::vector<std::string>& dirs = CheckState.WritableDirs;
    if (dirs.empty()) return;
    std::string named;
    // Names at most MaxNamedDirs directories and counts the rest: 23 directories give 20 names
    // "and 3 other directories".
    for (std::size_t i = 0; i < dirs.size() && i < MaxNamedDirs; ++i) named += (i > 0 ? ", " : "") + dirs[i];
    if (dirs.size() > MaxNamedDirs)
        named += " and " + std::to_string(dirs.size() - MaxNamedDirs) + " other directories";
    Note("the account may write in " + named + ": callers can make and change files there");
}

// --- The protected-file list. ---

struct ListFacts {
    std::vector<std::string> Entries;  // the entries in force, at most 50
    bool LoneLineFeeds = false;
};

void CheckListLine(const Str& listName, int line, const ListEntry& entry, std::size_t lineChars, ListFacts& facts)
{
    const std::string text(entry.View());
    const std::string where = std::string(listName.View()) + " line " + std::to_string(line);
    if (text.find('\n') != std::string::npos) facts.LoneLineFeeds = true;
    else if (lineChars > ProtectedEntryChars)
        Finding(where,
                std::to_string(lineChars) + " characters long; only the first 12, " + Quoted(text) + ", are the entry",
                "name the file in at most 12 characters");
    else if (text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        Finding(where, Quoted(text) + " has small letters and never matches: lines are upper-cased",
                "write it in capitals");
    else if (text.find(' ') != std::string::npos)
        Finding(where, Quoted(text) + " holds a blank and matches only a line with that blank", "remove the blank");
}

// Reads the list as the shell does, judging each line that gives an entry.
void ReadList(const Str& listName, ListReader& in, ListFacts& facts)
{
    int line = 0;
    while (PeekList(in) != ListAtEnd) {
        if (static_cast<int>(facts.Entries.size()) == MaxListEntries) {
            Finding(std::string(listName.View()), "has more than 50 entries: the shell uses only the first 50",
                    "keep at most 50 entries (comments and empty lines do not count)");
            break;
        }
        std::size_t lineChars = 0;
        ListEntry entry = ReadListLine(in, lineChars);
        // Counted before lines without an entry are skipped, so that the findings give the line's
        // place in the file.
        ++line;
        if (!GivesEntry(entry)) continue;
        CheckListLine(listName, line, entry, lineChars, facts);
        facts.Entries.emplace_back(entry.View());
    }
}

// The DOS file name at the end of a path: what a list entry must occur in.
std::string BaseNameOf(const Str& dosPath)
{
    std::string path(dosPath.View());
    std::size_t cut = path.find_last_of("\\/:");
    // Both C:\QUICKBBS\SYSTEM.LOG and C:SYSTEM.LOG give SYSTEM.LOG; a path that ends in a
    // backslash gives an empty name, which CheckNamed passes over.
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    for (char& c : name) c = AsciiUpper(c);
    return name;
}

void CheckNamed(const Str& listName, const ListFacts& facts, const Str& file, const char* what)
{
    const std::string name = BaseNameOf(file);
    if (name.empty() || DeviceOfName(Str(name)) != DosDevice::None) return;
    // An entry covers the file when it occurs anywhere in its name: SYSTEM covers SYSTEM.LOG. The
    // name is in capitals and the entry is taken as written, so an entry in small letters covers
    // nothing here, as CheckListLine warns.
    for (const std::string& entry : facts.Entries)
        if (name.find(entry) != std::string::npos) return;
    Finding(std::string(listName.View()),
            std::string("does not name ") + what + " " + name + ": a caller could read or change it",
            "add the line " + name + " to the list");
}

void CheckList(const Str& listName, const Str& logName)
{
    if (int(listName.Size()) < MinListNameChars) {
        Finding("ExtListFileName", Quoted(std::string(listName.View())) + " names no list, so the log is not protected",
                "set it to a list that names the log and itself (C:\\QUICKBBS\\PROTECT.FLS)");
        return;
    }
    ListReader in;
    if (!OpenListFile(listName, in)) {
        Finding(std::string(listName.View()),
                "cannot be read as the protected-file list (missing, a directory, a device or a FIFO)",
                "create it: one name per line, in capitals, with CR LF line ends");
        return;
    }
    ListFacts facts;
    ReadList(listName, in, facts);
    if (in.Error != 0) Finding(std::string(listName.View()), "could not be read to its end", "check the file");
    CloseListFile(in);
    if (facts.LoneLineFeeds)
        Finding(std::string(listName.View()), "has Unix (LF) line ends: the shell reads it as one line",
                "end its lines with CR LF (sed -i 's/$/\\r/' on the host file)");
    CheckNamed(listName, facts, logName, "the log");
    CheckNamed(listName, facts, listName, "the list itself");
    DosResolved where;
    if (ResolveDosPath(listName, where) == 0 && where.Device == DosDevice::None && AccountMayWrite(where.HostPath))
        Finding(std::string(listName.View()), "the account may write the protected-file list: a caller could empty it",
                NoWriteAdvice(where.HostPath));
}

// --- The activity log. ---

void CheckLogFile(const Str& logName, const DosResolved& where)
{
    const std::string name(logName.View());
    if (where.IsDirectory) {
        Finding(name, "is a directory", "name a file");
    } else if (where.Exists) {
        if (!AccountMayWrite(where.HostPath))
            Finding(name, "the account cannot write the log: every session ends at its first entry",
                    "let it write the log through its group (chgrp " + GroupName() + " " + Quoted(where.HostPath) +
                        " && chmod 660 " + Quoted(where.HostPath) + ")");
        else if (AccountOwns(where.HostPath))
            Finding(name,
                    "the account owns the log: a program of a caller's may make it read-only, and every later "
                    "session halts",
                    "give it to root and the account's group (chown root:" + GroupName() + " " +
                        Quoted(where.HostPath) + " && chmod 660 " + Quoted(where.HostPath) + ")");
    } else if (!AccountMayWrite(DirectoryOf(where.HostPath).c_str())) {
        Finding(name, "does not exist and the account cannot create it: every session ends at its first entry",
                "create it and give it to the account (touch " + Quoted(where.HostPath) + " && chown " + AccountName() +
                    " " + Quoted(where.HostPath) + ")");
    }
}

void CheckLog(const Str& logName)
{
    if (logName.Empty()) return Note("LogFileName is empty: the entries go to standard output");
    DosResolved where;
    int error = ResolveDosPath(logName, where);
    const std::string name(logName.View());
    // These two codes end the check. With another code it goes on, and what where holds decides.
    if (error == 3 || error == 15)
        return Finding(name, "its directory does not exist in the drive", "make the directory, or set LogFileName");
    if (where.Device == DosDevice::Nul) return Note("LogFileName is NUL: no log is kept");
    if (where.Device != DosDevice::None) return Note("LogFileName names a device: the entries go there");
    CheckLogFile(logName, where);
}

// --- What operators trip over. ---

// A relative DOS path: not from a drive's root.
bool IsRelativeDosPath(const Str& path)
{
    std::string_view text = path.View();
    if (text.size() >= 2 && text[1] == ':') text.remove_prefix(2);
    return !text.empty() && text[0] != '\\' && text[0] != '/';
}

void CheckRelative(const Str& path, const char* key, const char* example)
{
    if (!IsRelativeDosPath(path) || DeviceOfName(path) != DosDevice::None) return;
    Finding(std::string(key) + " " + Quoted(std::string(path.View())), "is a relative path",
            std::string("give it from the drive's root, such as ") + example);
}

// The directories on the way to a shell file: the drive root first.
std::vector<std::string> WayTo(const Str& dosPath)
{
    DosResolved where;
    int error = ResolveDosPath(dosPath, where);
    std::vector<std::string> way;
    if (dosPath.Empty() || where.Device != DosDevice::None || (error != 0 && error != 2)) return way;
    for (std::string dir = DirectoryOf(where.HostPath); dir.size() >= CheckState.Drive.size(); dir = DirectoryOf(dir)) {
        way.insert(way.begin(), dir);
        if (dir == CheckState.Drive) break;
    }
    return way;
}

// Entries of a directory ("." and ".." aside); -1 when it cannot be read.
long EntriesIn(const std::string& dir)
{
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(stream))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") ++count;
    closedir(stream);
    return count;
}

// The drive root and every directory on the way to a shell file: one the
// account owns it may make writable, and then replace the file there.
void CheckOwnedOnTheWay(const Str& dosPath)
{
    for (const std::string& step : WayTo(dosPath)) {
        if (!AccountOwns(step)) continue;
        bool seen = false;
        for (const std::string& owned : CheckState.OwnedDirs) seen = seen || owned == step;
        if (seen) continue;
        CheckState.OwnedDirs.push_back(step);
        Finding(DosNameOf(step) + " (" + step + ")",
                "the account owns this directory on the way to the log or the list: it may make it writable and "
                "put another file in their place",
                "give it to root (chown root:root " + Quoted(step) + " && chmod 755 " + Quoted(step) + ")");
    }
}

// Where the kernel gives the account no user namespaces, each command's
// rules are granted around the shell's files: one rule for every entry of
// every directory on the way to them, built again whenever one of them
// changes. A large one there costs every command.
void CheckWayCost(const Str& dosPath)
{
    if (CheckState.NamespacesOffered) return;
    for (const std::string& step : WayTo(dosPath)) {
        long entries = EntriesIn(step);
        bool seen = false;
        for (const std::string& costly : CheckState.CostlyDirs) seen = seen || costly == step;
        if (entries < CostlyWayEntries || seen) continue;
        CheckState.CostlyDirs.push_back(step);
        Finding(DosNameOf(step) + " (" + step + ")",
                "holds " + std::to_string(entries) +
                    " entries on the way to the log or the list, and this kernel gives the account no user "
                    "namespaces: each command's rules are granted entry by entry around the shell's files (some "
                    "1 ms per 1,000 entries for every command, and 10 ms per 1,000 whenever one of them changes)",
                "keep the callers' files in directories off that way (or let the account have user namespaces)");
    }
}

// Carrier watching where the carrier cannot be read ends every session at
// once with NO CARRIER PRESENT!. The port is judged as this command sees it
// (BELKARN_COM<n> of its environment); the session's own line, /dev/tty,
// by this command's standard input.
void CheckCarrier(const Str& carrierCheck)
{
    if (!(LeftChars(1, carrierCheck) == "Y")) return;
    const std::string setting = "CarrierCheck " + Quoted(std::string(carrierCheck.View()));
    const std::string todo = "set it to N1 where no modem line with carrier detect stands behind the shell";
    Str digit;
    if (carrierCheck.Size() >= 2) digit.Append(carrierCheck.At(2));
    char device[PATH_MAX];
    if (!FossilPortDevice(TextToInt(digit) - 1, device, sizeof device))
        return Finding(setting, "names no port from COM1 to COM8: every session ends at once with NO CARRIER PRESENT!",
                       todo);
    bool ownLine = std::string(device) == "/dev/tty";
    int fd = ownLine ? dup(STDIN_FILENO) : open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int lines = 0;
    bool serial = fd >= 0 && ioctl(fd, TIOCMGET, &lines) == 0;
    if (fd >= 0) close(fd);
    if (serial) return;
    const std::string what = ownLine  ? "watches the session's own line, and standard input here is no serial line"
                             : fd < 0 ? std::string("watches ") + device + ", which cannot be opened"
                                      : std::string("watches ") + device + ", which is no serial line";
    Finding(
        setting, what + ": every session started so ends at once with NO CARRIER PRESENT!",
        todo +
            " (check judges the port from its own environment and standard input: run it as the line runs the shell)");
}

void CheckSettings()
{
    ReadConfineSettings(CheckState.ProgramsDir.c_str(), CheckState.Settings);
    const ConfineSettingsRecord& settings = CheckState.Settings;
    if (settings.Fault == SettingsFault::Writable)
        return Finding(settings.FilePath, "the account may change the settings file or its directory: no command runs",
                       NoWriteAdvice(settings.FilePath));
    if (settings.Fault != SettingsFault::None) {
        std::string line = settings.FaultLine > 0 ? " line " + std::to_string(settings.FaultLine) : "";
        return Finding(settings.FilePath + line, std::string(SettingsFaultText(settings.Fault)) + ": no command runs",
                       "mend the line (belkarn.conf(5))");
    }
    struct stat st {};
    std::string legacy = CheckState.ProgramsDir + "/" + LegacySettingsName;
    if (std::string(settings.FilePath) != legacy && stat(legacy.c_str(), &st) == 0)
        Note(legacy + " is not read: " + settings.FilePath + " takes its place");
}

// --- The kernel. ---

void NoteConfinement()
{
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LandlockCreateRulesetVersion);
    if (abi > 0)
        return Note("the kernel offers Landlock ABI " + std::to_string(abi) +
                    ": the bundled interpreter can confine itself, and what it runs, to the drive");
    if (errno == EOPNOTSUPP)
        return Note("the kernel has Landlock but it is not enabled (add landlock to the lsm= boot parameter)");
    Note(
        "the kernel has no Landlock (Linux 5.13 or later has it): nothing confines a program in the drive "
        "but the account's rights");
}

void NoteAccount()
{
    if (geteuid() == 0)
        return Note(
            "judged for root, by write bits: run check as the account that runs the shell "
            "(sudo -u ACCOUNT belkarn-admin check ...) to judge that account's rights");
    Note("judged for the account " + AccountName());
}

void RunChecks(const ExeRecordFile& exe)
{
    NoteAccount();
    if (!CheckDriveSanity(DirectoryOf(exe.Path))) return;
    if (chdir(CheckState.Drive.c_str()) != 0 || !DriveStartupAt(CheckState.Drive.c_str()))
        return Finding("drive " + CheckState.Drive, "cannot be entered by the account",
                       "let the account search it (chmod o+x)");
    CheckState.ProgramsDir = DirectoryOf(exe.Path);
    CheckSettings();
    CheckRootAndPrograms(exe.Path);
    nftw(CheckState.Drive.c_str(), VisitEntry, OpenDirsForWalk, FTW_PHYS);
    NoteWritableDirs();
    const Str logName = SlotText(exe.Record.LogFileName);
    const Str listName = SlotText(exe.Record.ExtListFileName);
    CheckList(listName, logName);
    CheckLog(logName);
    CheckRelative(logName, "LogFileName", "C:\\QUICKBBS\\SYSTEM.LOG");
    if (int(listName.Size()) >= MinListNameChars)
        CheckRelative(listName, "ExtListFileName", "C:\\QUICKBBS\\PROTECT.FLS");
    CheckOwnedOnTheWay(logName);
    if (int(listName.Size()) >= MinListNameChars) CheckOwnedOnTheWay(listName);
    CheckState.NamespacesOffered = SessionNamespacesOffered() == 0;
    CheckWayCost(logName);
    if (int(listName.Size()) >= MinListNameChars) CheckWayCost(listName);
    CheckCarrier(SlotText(exe.Record.CarrierCheck));
    NoteConfinement();
}

}  // namespace

int RunCheck(int argc, char** argv)
{
    if (argc < 1 || argc > 2) {
        std::fputs("Usage: belkarn-admin check DRIVE [EXE]\n", stderr);
        return AdminUsage;
    }
    char drive[PATH_MAX];
    struct stat st {};
    if (realpath(argv[0], drive) == nullptr || stat(drive, &st) != 0 || !S_ISDIR(st.st_mode)) {
        AdminError(std::string(argv[0]) + ": not a directory");
        return AdminUsage;
    }
    CheckState.Drive = drive;
    ExeRecordFile exe;
    if (!OpenExeRecord(argc == 2 ? argv[1] : AdminDefaultExe().c_str(), exe)) return AdminFailed;
    RunChecks(exe);
    CloseExeRecord(exe);
    std::fflush(stdout);
    return CheckState.Findings > 0 ? AdminFound : AdminOk;
}
