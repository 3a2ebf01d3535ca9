// The internal commands' handlers and what they share. Each handler gets the
// split command line and returns the interpreter's exit code (0 done, 1 a
// DOS error was reported). Messages go to standard output as DOS wrote them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/CommandLine.h"
#include "command/DriveOps.h"

int RunCd(const CommandLine& line);
int RunCls(const CommandLine& line);
int RunCopy(const CommandLine& line);
int RunDate(const CommandLine& line);
int RunDel(const CommandLine& line);
int RunDir(const CommandLine& line);
int RunEcho(const CommandLine& line);
int RunExit(const CommandLine& line);
int RunMd(const CommandLine& line);
int RunRd(const CommandLine& line);
int RunRem(const CommandLine& line);
int RunRen(const CommandLine& line);
int RunTime(const CommandLine& line);
int RunType(const CommandLine& line);
int RunVer(const CommandLine& line);
int RunVol(const CommandLine& line);

// Runs an external program named by the command word; "Bad command or file
// name" when there is no such program inside the drive.
int RunExternal(const CommandLine& line);

// Prints the message and gives the exit code of a failed command.
int Fail(std::string_view message);
// The same with the reason on a line of its own after DOS's message, when the
// refusal is one of the drive's own rules (why is "" otherwise).
int FailWhy(std::string_view message, std::string_view why);

// Why a name the path layer found missing is missing, when the drive's
// boundary is the reason (a link on its way leads out of the drive); "".
std::string OutsideReason(const DosResolved& where);

// Why a device could not be opened, where a rule of the interpreter's is the
// reason (the serial ports are shut); "" otherwise.
std::string DeviceReason(const DosResolved& where);

// Why a command could not make, replace, remove or rename the entry that the
// DOS path names (error: what the attempt gave), where the drive's own rules
// are the reason: the path leads out of the drive, it is a serial port, or
// the entry's directory is one whose entries callers do not change
// (NameRules.h) and the entry itself did not refuse; "" otherwise.
std::string ChangeReason(std::string_view dosPath, int error);

// The volume label every listing shows.
constexpr std::string_view VolumeLabel = "BELKARN";

// A command argument split into its directory part and its last name:
// "SUB\*.TXT" -> "SUB", "*.TXT"; "\*.*" -> "\", "*.*"; "C:*.*" -> "C:", "*.*".
// An empty directory part stands for the current directory.
struct SplitPath {
    std::string Dir;
    std::string Name;
};
SplitPath SplitDosPath(std::string_view path);

// The error of a name that the shell's rules refused: the reply has been
// shown, so the command ends without a message of its own.
constexpr int RefusedByRules = -1;

// Resolves a command word as ResolveText does, then judges the name by the
// shell's rules: the path layer's error, or RefusedByRules. An invalid drive
// is reported before any judging.
int ResolveJudged(std::string_view dosPath, DosResolved& out);

// The files an argument names: one file, the files of a named directory, or
// those matching a wildcard. The directory and every file are judged by the
// shell's rules before the set is handed out.
struct FileSet {
    int Error = 0;                // 0, or 2, 3, 15 as the path layer has them, or RefusedByRules
    std::string Why;              // with an error: the drive boundary's reason for it, or ""
    std::string DirHost;          // the directory holding the files
    std::string DirDos;           // its canonical DOS name
    bool Many = false;            // named by a wildcard or as a directory
    std::vector<DirEntry> Files;  // regular files only
};
FileSet ExpandFileArg(std::string_view arg, bool starMeansAll);

// dirDos + "\" + name (no doubled "\" after the root).
std::string JoinDos(std::string_view dirDos, std::string_view name);

// True when the word is a switch ("/W").
bool IsSwitch(std::string_view word);
