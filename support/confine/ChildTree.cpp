// Ending a process tree on Linux: the group by kill(-group), the escapees by
// the list of this process's children in /proc (children that the
// subreaper rule brought here). Waiting naps a few milliseconds at a time
// (bounded); nothing here spins.
#include "support/confine/ChildTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int GraceMs = 500;      // for a program to end itself after the hang-up
constexpr int KillWaitMs = 3000;  // for SIGKILL to take effect
constexpr int NapMs = 5;
constexpr int ChildListBytes = 4096;

struct ChildTreeStateRecord {
    bool Started = false;
    pid_t Kept = -1;  // a child that no sweep ends (the shell's companion)
};

ChildTreeStateRecord ChildTreeState;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Nap() { poll(nullptr, 0, NapMs); }

// The children of this process, as /proc lists them, in list (NUL-ended
// decimal numbers separated by blanks); false when it cannot be read.
bool ReadChildren(char (&list)[ChildListBytes])
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, list, sizeof list - 1);
    close(fd);
    if (got < 0) return false;
    list[got] = '\0';
    return true;
}

// Calls each(pid) for every child but the kept one; the number of them.
template <typename Each>
int ForEachChild(const char (&list)[ChildListBytes], Each each)
{
    int count = 0;
    for (const char* at = list; *at != '\0';) {
        char* end = nullptr;
        long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        if (pid > 0 && pid != ChildTreeState.Kept) {
            each(pid_t(pid));
            count++;
        }
        at = end;
    }
    return count;
}

bool OnlyKeptLeft()
{
    char list[ChildListBytes];
    return ReadChildren(list) && ForEachChild(list, [](pid_t) {}) == 0;
}

// Reaps every ended child but the kept one; false when this process has
// no children left (the kept one aside).
bool ReapEnded(pid_t child, int& status)
{
    char list[ChildListBytes];
    if (!ReadChildren(list)) return false;
    ForEachChild(list, [&](pid_t pid) {
        int got = 0;
        pid_t reaped;
        do reaped = waitpid(pid, &got, WNOHANG);
        while (reaped < 0 && errno == EINTR);
        if (reaped == pid && pid == child) status = got;
    });
    return !OnlyKeptLeft();
}

bool GroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

// Waits until the group has no member left (its ended members reaped).
bool WaitGroupGone(pid_t group, int& status, int ms)
{
    long long until = NowMs() + ms;
    for (;;) {
        ReapEnded(group, status);
        if (GroupGone(group)) return true;
        if (NowMs() >= until) return false;
        Nap();
    }
}

// SIGKILL to each child of this process but the kept one (and to the group
// it leads, if it leads one). False when the list cannot be read.
bool KillChildren()
{
    char list[ChildListBytes];
    if (!ReadChildren(list)) return false;
    ForEachChild(list, [](pid_t pid) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    });
    return true;
}

// The processes that left the group and came here as orphans.
void EndEscapees(pid_t child, int& status)
{
    long long until = NowMs() + KillWaitMs;
    while (ReapEnded(child, status) && NowMs() < until) {
        if (!KillChildren()) return;
        Nap();
    }
}

}  // namespace

void ChildTreeStartup()
{
    if (ChildTreeState.Started) return;
    ChildTreeState.Started = true;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void EndChildTree(pid_t child, int& status)
{
    for (int signal : {SIGHUP, SIGTERM, SIGCONT}) kill(-child, signal);
    if (!WaitGroupGone(child, status, GraceMs)) {
        kill(-child, SIGKILL);
        WaitGroupGone(child, status, KillWaitMs);
    }
    EndEscapees(child, status);
}

void ReapAdopted(pid_t child, int& status) { ReapEnded(child, status); }

void ChildTreeKeep(pid_t keep) { ChildTreeState.Kept = keep; }

int EndChildrenExcept(pid_t keep)
{
    pid_t before = ChildTreeState.Kept;
    ChildTreeState.Kept = keep;
    char list[ChildListBytes];
    int ended = ReadChildren(list) ? ForEachChild(list, [](pid_t) {}) : 0;
    int status = 0;
    if (ended > 0) EndEscapees(-1, status);
    ChildTreeState.Kept = before;
    return ended;
}
