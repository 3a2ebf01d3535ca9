// Ending a process tree on Linux: the group by kill(-group), the escapees by
// the list of this process's children in /proc (children that the
// subreaper rule brought here). Waiting naps a few milliseconds at a time
// (bounded); nothing here spins.
#include "support/system/ChildTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int GraceMs = 500;        // for a program to end itself after the hang-up
constexpr int KillWaitMs = 3000;    // for SIGKILL to take effect
constexpr int NapMs = 5;
constexpr int ChildListBytes = 4096;

struct ChildTreeStateRecord {
    bool Started = false;
};

ChildTreeStateRecord ChildTreeState;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Nap() { poll(nullptr, 0, NapMs); }

// Reaps every ended child; false when this process has no children left.
bool ReapEnded(pid_t child, int& status)
{
    for (;;) {
        int got = 0;
        pid_t pid = waitpid(-1, &got, WNOHANG);
        if (pid == child) status = got;
        if (pid > 0) continue;
        if (pid < 0 && errno == EINTR) continue;
        return pid == 0;  // 0: children remain, none ended; -1 (ECHILD): none left
    }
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

// SIGKILL to each child of this process (and to the group it leads, if it
// leads one). False when the list cannot be read.
bool KillChildren()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char list[ChildListBytes];
    ssize_t got = read(fd, list, sizeof list - 1);
    close(fd);
    if (got < 0) return false;
    list[got] = '\0';
    for (char* at = list; *at != '\0';) {
        char* end = nullptr;
        long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        if (pid > 0) {
            kill(pid_t(-pid), SIGKILL);
            kill(pid_t(pid), SIGKILL);
        }
        at = end;
    }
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
