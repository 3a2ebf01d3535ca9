// The shell's side of the hand-over to a program it starts: the reserved
// descriptor numbers that the report pipe (descriptor 3 in the child), the
// rules pipe (descriptor 4) and /dev/null for descriptor 5 always come from,
// the pipes themselves, the shell's rules encoded once, BELKARN_DRIVE_C in
// the environment, and the answer that comes back (read and parsed by
// support/handoff/Handoff.h): its directory made current, its refusals kept
// for the shell to log. All of it is prepared
// once, so that running a line allocates no memory.
#include "support/system/ExecShared.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/handoff/Handoff.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"
#include "support/text/TextOps.h"

namespace {

constexpr int ReservedFdFloor = 20;                     // well above the standard descriptors, where the limit allows
constexpr int LowestReservedFd = HandoffRulesetFd + 1;  // above the child's own descriptors 3, 4 and 5
constexpr int ReservedFds = 4;                          // NullFd, ReportFd, RulesFd and ConfineFd

// The lowest number the reserved descriptors may take: 20, or below it where
// the open-file limit is lower, but never on the child's own descriptors.
// A limit too low for both leaves them unset: nothing can run (said once).
int ReservedFloor()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ReservedFdFloor;
    long highest = long(limit.rlim_cur) - ReservedFds;
    if (highest >= ReservedFdFloor) return ReservedFdFloor;
    return highest > LowestReservedFd ? int(highest) : LowestReservedFd;
}

// A copy of fd at the highest free number from floor down to the lowest
// the children allow (descriptors inherited from the caller may sit there).
int ReserveDescriptor(int fd, int floor)
{
    for (int at = floor; at >= LowestReservedFd; --at) {
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, at);
        if (copy >= 0) return copy;
    }
    return -1;
}

// The answer's directory (empty when it gave none that can be taken)
// becomes the current directory when the path layer finds it inside the
// drive.
void AdoptDirectory(std::string_view answered)
{
    if (answered.empty()) return;
    // The interpreter enters no locked directory; one that says it did is
    // not believed.
    Str dir(answered);
    if (FirstListWordIn(ExecState.DirList, ExecState.DirCount, UpperText(dir).View()) != 0) return;
    ChangeCurrentDir(dir);
}

}  // namespace

void ReserveDescriptors()
{
    int floor = ReservedFloor();
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return;
    ExecState.NullFd = ReserveDescriptor(null, floor);
    ExecState.ReportFd = ExecState.NullFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    ExecState.RulesFd = ExecState.ReportFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    ExecState.ConfineFd = ExecState.RulesFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    close(null);
    if (ExecState.ConfineFd >= 0 || ExecState.NullFd < 0) return;
    // Fewer than all four are no use: leave them to the shell's files.
    for (int* fd : {&ExecState.NullFd, &ExecState.ReportFd, &ExecState.RulesFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void SyncDriveVariable()
{
    const char* root = DriveRootHostPath();
    if (root == nullptr || root[0] == '\0') return;
    const char* now = std::getenv(HandoffDriveVariable);
    if (now == nullptr || std::strcmp(now, root) != 0) setenv(HandoffDriveVariable, root, 1);
}

bool OpenReportPipe(int& readFd)
{
    int ends[2];
    if (ExecState.ReportFd < 0 || pipe2(ends, O_CLOEXEC) != 0) return false;
    int moved = dup3(ends[1], ExecState.ReportFd, O_CLOEXEC);
    close(ends[1]);
    if (moved < 0) {
        close(ends[0]);
        return false;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    readFd = ends[0];
    return true;
}

// Drops the shell's copy of the write end, keeping the number reserved.
void CloseReportWriteEnd() { dup3(ExecState.NullFd, ExecState.ReportFd, O_CLOEXEC); }

bool OpenRulesPipe()
{
    if (!ExecState.HaveRules) return true;
    int readEnd = ShellRulesPipe(ExecState.Rules);
    if (readEnd < 0 || ExecState.RulesFd < 0) {
        if (readEnd >= 0) close(readEnd);
        return false;
    }
    int moved = dup3(readEnd, ExecState.RulesFd, O_CLOEXEC);
    close(readEnd);
    return moved >= 0;
}

void CloseRulesPipe() { dup3(ExecState.NullFd, ExecState.RulesFd, O_CLOEXEC); }

void ReportNoDescriptors()
{
    if (ExecState.NoDescriptorsSaid) return;
    ExecState.NoDescriptorsSaid = true;
    rlimit limit{};
    Str text = "Commands cannot run: the open-file limit";
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        text.Append(" of ");
        text.Append(IntToText(int(limit.rlim_cur)));
    }
    text.Append(" is too low");
    StdWrite(text);
    StdWriteLn();
}

void AdoptAnswer(const char* answer, std::size_t size)
{
    AnswerRecord parsed;
    ParseAnswer(answer, size, parsed);
    AdoptDirectory(parsed.Directory);
    for (int i = 0; i < parsed.RefusalCount && ExecState.RefusalCount < HandoffAnswerMaxRefusals; ++i)
        ExecState.Refusals[ExecState.RefusalCount++] = parsed.Refusals[i];
}

void ExecSetShellRules(const ShellRulesRecord& rules)
{
    EncodeShellRules(rules, ExecState.Rules);
    ExecState.HaveRules = true;  // ExecPrepareAhead may start the companion now
    ExecState.DirList = rules.DirList;
    ExecState.DirCount = CountWords(rules.DirList);
    HandoffRequireRules();
}

int ExecRefusalCount() { return ExecState.RefusalCount; }

ShellRefusal ExecRefusal(int index) { return ExecState.Refusals[index]; }
