// The hand-over between the shell and a program it starts as its
// interpreter, defined once for both programs: the descriptors and the
// environment the program finds. The rules record that travels on one of
// them is ShellRules.h's; the link to the session's companion, which takes
// descriptor 3 in serving mode, is CompanionLink.h's.
//
// A program the shell starts directly (an operator's COMMAND.COM; the
// bundled interpreter reads the same when it is started so, by hand or by
// a test) finds:
//   descriptor 3     the write end of the answer pipe: the interpreter's
//                    current DOS directory and the refusals of the shell's
//                    rules go back on it when it ends
//   descriptor 4     the rules record: a pipe the shell filled and closed
//                    before the program ran (ShellRules.h)
//   descriptor 5     a Landlock ruleset for the interpreter to enter before
//                    any line, where one is given; the shell gives none and
//                    puts /dev/null there, so that nothing of its own takes
//                    the number
//   BELKARN_DRIVE_C  the drive root's absolute host path
//   BELKARN_RULES    set once the shell hands its rules on: an interpreter
//                    that finds it but no rules runs no line
// A command the companion forks finds its answer pipe on descriptor 3 as
// well; its rules come with the command on the link instead.
//
// The answer, the one record that goes back, is defined below with its
// writer (the interpreter's) and its reader (the shell's) side by side. It
// is the interpreter's current DOS directory (such as "C:\UPLOADS", a CR LF
// after it allowed), then, for each name that the shell's rules refused, a
// line feed and one refusal:
//     "DIR"        a locked directory word stands in the name
//     "ENTRY n"    protected-list entry n (from 1, in list order) stands in it
//     "LOG"        the name is the activity log itself
//     "LIST"       the name is the protected-file list itself
// The interpreter has already shown the reply; the shell writes the log
// entries its own rules would: "Locked Directory: " and the line for DIR,
// "External list File: " and the entry for ENTRY, and "External list File: "
// and the file's DOS path for LOG and LIST. A line that is none of these is
// ignored. The shell reads at most HandoffAnswerMaxBytes and takes at most
// HandoffAnswerMaxRefusals refusals; a directory that is not an absolute DOS
// path of printable characters is not taken.
//
// Two dialects of text meet here. The shell's is Str (support/text/Text.h):
// at most 255 characters, inline, positions counted from 1 as the system's
// operations are written. The interpreter's is std::string and
// std::string_view, positions counted from 0. Each stays on its own side:
// the rules record and the answer carry Str, and the interpreter reads them
// only whole, through View(), and writes them whole (Str(std::string_view));
// no function takes a position in one dialect to index the other.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/text/Text.h"

constexpr int HandoffAnswerFd = 3;
constexpr int HandoffRulesFd = 4;
constexpr int HandoffRulesetFd = 5;

// The companion ("--serve") finds its end of the link here.
constexpr int HandoffLinkFd = 3;

constexpr char HandoffDriveVariable[] = "BELKARN_DRIVE_C";

// The variable's value names the descriptor the rules come on.
constexpr char HandoffRulesVariable[] = "BELKARN_RULES";
constexpr char HandoffRulesVariableValue[] = "4";
static_assert(HandoffRulesVariableValue[0] == '0' + HandoffRulesFd && HandoffRulesVariableValue[1] == '\0');

// The shell's side, once, when it hands its rules on: puts BELKARN_RULES
// into its own environment, which every program it starts inherits. From
// then on an interpreter started without the rules (by a program inside the
// drive rather than by the shell) runs no line.
void HandoffRequireRules();

// The interpreter's side: true when BELKARN_RULES says that the rules were
// handed on, so that a run without them must not go on.
bool HandoffRulesRequired();

// --- The answer on descriptor 3. ---

constexpr std::size_t HandoffAnswerMaxBytes = 512;  // a DOS path, a line end and refusals, with room
constexpr int HandoffAnswerMaxRefusals = 4;

enum class RefusalKind : unsigned char { LockedDirectory, ProtectedEntry, LogFile, ListFile };

struct ShellRefusal {
    RefusalKind Kind = RefusalKind::LockedDirectory;
    int Entry = 0;  // ProtectedEntry: the entry's number, from 1
};

// The interpreter's side. Appends a line feed and the refusal to answer (as
// much as fits).
void AppendRefusal(const ShellRefusal& refusal, Str& answer);

// The interpreter's side. Writes the answer on HandoffAnswerFd, the
// directory and then the refusal lines (as AppendRefusal makes them), and
// closes the descriptor.
void WriteAnswer(const Str& directory, const Str& refusals);

// The shell's side. Whatever the child left in the pipe's read end readFd,
// up to HandoffAnswerMaxBytes, into answer. The read end is non-blocking: a
// grandchild still holding the write end cannot hang the shell.
std::size_t ReadAnswer(int readFd, char* answer);

// The answer as the shell takes it.
struct AnswerRecord {
    std::string_view Directory;  // its first line without the line end; empty when that is no absolute DOS path
    ShellRefusal Refusals[HandoffAnswerMaxRefusals];
    int RefusalCount = 0;
};

// The shell's side. Splits the answer's bytes; Directory points into them.
void ParseAnswer(const char* answer, std::size_t size, AnswerRecord& parsed);
