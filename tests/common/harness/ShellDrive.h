// A drive for an end-to-end run of the shell: a scratch directory that is
// drive C: (the shell's working directory), with QUICKBBS\ for the default
// log path and the fixture interpreter as COMMAND.COM, which records every
// tail it is given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "tests/common/harness/PtyHarness.h"

namespace Pty {

// The 17-character prefix of a log entry, such as "05-Jan-92 09:07  ".
bool IsEntryPrefix(std::string_view prefix);
// Today's date as the shell writes it: "Sunday January 5, 1992".
std::string TodayLongDate();

struct ShellDrive {
    ScratchDir Scratch;
    std::string Root;        // drive C:
    std::string RecordPath;  // the fixture's record of tails
    std::string Exe;         // the belkarn to run (the build's, or a patched copy)

    // withInterpreter false: no COMMAND.COM, the bundled interpreter runs.
    explicit ShellDrive(bool withInterpreter = true);

    // A copy of belkarn beside the bundled interpreter, with record edits;
    // later starts run it. False with the reason in `error`.
    bool UsePatchedShell(const std::vector<RecordEdit>& edits, std::string& error);

    std::string Path(std::string_view relative) const;  // Root + "/" + relative
    void MakeDir(std::string_view relative) const;
    void MakeFile(std::string_view relative, std::string_view bytes, bool readOnly = false) const;

    Options ShellOptions(std::vector<std::string> args = {}) const;
    // Starts the shell and waits for its first prompt "C:\>".
    bool StartAtPrompt(Session& shell) const;

    // The tails the interpreter was given, one per run, in order.
    std::vector<std::string> Tails() const;
    // The log file C:\QUICKBBS\SYSTEM.LOG (found in any case); empty when missing.
    std::string LogBytes() const;
    bool LogExists() const;
    // The texts of the log's entries: each line after the header with its
    // 17-character date prefix checked and removed ("?bad prefix" otherwise).
    std::vector<std::string> LogEntries() const;
};

// Waits, a few milliseconds at a time, until condition is true or the
// deadline passes (false then).
bool WaitUntil(const std::function<bool()>& condition, Millis deadline = DefaultDeadline);

// Processes, as /proc shows them.
// True when the process catches the signal (its handler is installed).
bool CatchesSignal(pid_t pid, int signal);
// The process's children, oldest first.
std::vector<pid_t> ChildrenOf(pid_t pid);
// True for the shell's companion, among the shell's children (the bundled
// interpreter serving the session; each command is its child), also in the
// moment before it has become the interpreter (a copy of the shell still,
// or between the two programs).
bool IsCompanion(pid_t pid, pid_t shell);
// Its children, their children and so on (the host's process numbers).
std::vector<pid_t> DescendantsOf(pid_t pid);
// True once the process has ended (gone, or a zombie nobody reaped yet).
bool ProcessEnded(pid_t pid);
// A file that a descendant of the process (the shell's interpreter) has open in
// the host directory dir without a name, as COPY writes its new bytes: the
// path of its descriptor under /proc, through which it can be looked at;
// "" when there is none.
std::string UnnamedFileOpenIn(pid_t parent, const std::string& dir);
// Counts the non-overlapping occurrences of what in text.
std::size_t CountOf(std::string_view text, std::string_view what);

// Types a line and Enter, then waits until the output since the typing holds
// the next prompt `prompt`. Returns the output written meanwhile (the echo,
// the line end, replies, the prompt), or "" with `ok` false on a time-out.
std::string TypeLine(Session& shell, std::string_view line, bool& ok, std::string_view prompt = "C:\\>");

}  // namespace Pty
