// who [EXE] and kick NODE [EXE]: the sessions of a shell copy that are on
// now, from its registry (support/system/SessionRegistry.h). The process of
// a session is the one the kernel names as the holder of its node's lock,
// never what a record says; kick signals it only when it runs that copy.
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "support/system/SessionRegistry.h"

namespace {

constexpr int RecordReads = 5;  // a record caught half-written is read again
constexpr int RecordRetryMs = 20;
constexpr int KickWaitMs = 5000;  // how long kick waits for the session to end
constexpr int KickPollMs = 50;

struct Session {
    long Node = 0;
    pid_t Pid = 0;
    std::string NodePath;
    SessionFacts Facts;
};

void SleepMs(int ms)
{
    timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

// The shell copy: the argument, or the belkarn beside belkarn-admin.
bool ProgramPath(const char* given, std::string& program)
{
    char real[PATH_MAX];
    std::string path = given != nullptr ? given : AdminDefaultExe();
    if (realpath(path.c_str(), real) == nullptr) {
        AdminError(path + ": " + std::strerror(errno));
        return false;
    }
    program = real;
    return true;
}

// Every directory the copy's sessions may be registered in: the shared one,
// and each account's own.
std::vector<std::string> RegistryDirs(const std::string& program)
{
    std::vector<std::string> bases = {RegistryBase};
    glob_t found{};
    std::string pattern = std::string(RegistryFallbackPrefix) + "*";
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i) bases.emplace_back(found.gl_pathv[i]);
    globfree(&found);
    std::vector<std::string> dirs;
    for (const std::string& base : bases) {
        char dir[PATH_MAX];
        if (RegistryDirFor(base.c_str(), program.c_str(), dir, sizeof dir)) dirs.emplace_back(dir);
    }
    return dirs;
}

bool ReadRecordWhole(const std::string& path, SessionFacts& facts)
{
    for (int i = 0; i < RecordReads; ++i) {
        if (ReadSessionRecord(path.c_str(), facts)) return true;
        SleepMs(RecordRetryMs);
    }
    return false;
}

// The node number of a file name "node.N", or 0.
long NodeOfName(const char* name)
{
    if (std::strncmp(name, "node.", 5) != 0) return 0;
    char* end = nullptr;
    long node = std::strtol(name + 5, &end, 10);
    return end != name + 5 && *end == '\0' && node > 0 ? node : 0;
}

std::vector<Session> SessionsOf(const std::string& program)
{
    std::vector<Session> sessions;
    for (const std::string& dir : RegistryDirs(program)) {
        DIR* listing = opendir(dir.c_str());
        if (listing == nullptr) continue;
        while (dirent* entry = readdir(listing)) {
            Session session;
            session.Node = NodeOfName(entry->d_name);
            session.NodePath = dir + "/" + entry->d_name;
            if (session.Node == 0 || (session.Pid = SessionHolder(session.NodePath.c_str())) == 0) continue;
            if (!ReadRecordWhole(session.NodePath, session.Facts)) session.Facts = SessionFacts{};
            sessions.push_back(session);
        }
        closedir(listing);
    }
    std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) { return a.Node < b.Node; });
    return sessions;
}

std::string Shown(const char* text) { return text[0] != '\0' ? text : "-"; }

std::string StartOf(std::time_t start)
{
    if (start == 0) return "-";
    std::tm parts{};
    localtime_r(&start, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

// Since the last key: the shell's own record of keys at the prompt, or the
// terminal's last read, which a door's keys move too.
std::string IdleOf(const SessionFacts& facts)
{
    std::time_t last = facts.LastKey;
    struct stat st {};
    if (facts.Terminal[0] == '/' && stat(facts.Terminal, &st) == 0 && S_ISCHR(st.st_mode) && st.st_atime > last)
        last = st.st_atime;
    if (last == 0) return "-";
    long seconds = std::max(0L, long(std::time(nullptr) - last));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

void ShowSession(const Session& s)
{
    std::printf("%-5ld %-7d %-10s %-12s %-15s %-16s %8s  %-16s %s\n", s.Node, int(s.Pid),
                Shown(s.Facts.Account).c_str(), Shown(s.Facts.Terminal).c_str(), Shown(s.Facts.Remote).c_str(),
                StartOf(s.Facts.Start).c_str(), IdleOf(s.Facts).c_str(), Shown(s.Facts.Directory).c_str(),
                Shown(s.Facts.Command).c_str());
}

// True when process pid runs program (a copy replaced by a save since the
// session began still counts: its file is the deleted one).
bool RunsProgram(pid_t pid, const std::string& program)
{
    char exe[PATH_MAX + 16];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    return program == exe || program + " (deleted)" == exe;
}

bool WaitForEnd(const Session& s)
{
    for (int waited = 0; waited < KickWaitMs; waited += KickPollMs) {
        if (SessionHolder(s.NodePath.c_str()) != s.Pid) return true;
        SleepMs(KickPollMs);
    }
    return false;
}

}  // namespace

int RunWho(int argc, char** argv)
{
    if (argc > 1) {
        std::fputs("Usage: belkarn-admin who [EXE]\n", stderr);
        return AdminUsage;
    }
    std::string program;
    if (!ProgramPath(argc == 1 ? argv[0] : nullptr, program)) return AdminFailed;
    std::printf("%-5s %-7s %-10s %-12s %-15s %-16s %8s  %-16s %s\n", "NODE", "PID", "ACCOUNT", "TERMINAL", "FROM",
                "START", "IDLE", "DIRECTORY", "COMMAND");
    for (const Session& session : SessionsOf(program)) ShowSession(session);
    return std::fflush(stdout) == 0 ? AdminOk : AdminFailed;
}

int RunKick(int argc, char** argv)
{
    char* end = nullptr;
    long node = argc >= 1 ? std::strtol(argv[0], &end, 10) : 0;
    if (argc < 1 || argc > 2 || end == argv[0] || *end != '\0' || node <= 0) {
        std::fputs("Usage: belkarn-admin kick NODE [EXE]\n", stderr);
        return AdminUsage;
    }
    std::string program;
    if (!ProgramPath(argc == 2 ? argv[1] : nullptr, program)) return AdminFailed;
    for (const Session& s : SessionsOf(program)) {
        if (s.Node != node) continue;
        const std::string who = "node " + std::to_string(node) + " (process " + std::to_string(s.Pid) + ")";
        if (!RunsProgram(s.Pid, program)) {
            AdminError(who + " does not run " + program + ": not signalled");
            return AdminFailed;
        }
        if (!MarkSessionKicked(s.NodePath.c_str()) || kill(s.Pid, SIGHUP) != 0) {
            AdminError(who + ": " + std::strerror(errno));
            return AdminFailed;
        }
        if (!WaitForEnd(s)) {
            AdminError(who + " was told to end and still runs");
            return AdminFound;
        }
        std::printf("%s ended\n", who.c_str());
        return std::fflush(stdout) == 0 ? AdminOk : AdminFailed;
    }
    AdminError("no session on node " + std::to_string(node) + " of " + program);
    return AdminFound;
}
