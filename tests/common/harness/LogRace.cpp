// The log race: the drive, the sessions, the disturbers and the judging of
// what the log files hold afterwards.
#include "tests/common/harness/LogRace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "tests/common/harness/ShellDrive.h"

namespace LogRace {

namespace {

const std::string LoggedOut = "---------------------User Logged Out-------------------";
const std::string Rule(68, '-');
constexpr int PadChars = 40;
constexpr auto SessionDeadline = std::chrono::seconds(120);

// The text of session s's line n, as the shell logs it (upper case).
std::string LineText(int s, int n)
{
    char head[32];
    std::snprintf(head, sizeof head, "ECHO S%02d-%04d ", s, n);
    return head + std::string(PadChars, char('A' + s % 26));
}

std::string OtherLine(int n)
{
    char head[32];
    std::snprintf(head, sizeof head, "OTHER %06d ", n);
    return head + std::string(PadChars, 'Z');
}

// Waits up to ms milliseconds; false as soon as the runner says stop (it
// closes the other end of the pipe).
bool Paused(int stopFd, int ms)
{
    pollfd p{stopFd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

// Runs a program to its end, its output thrown away; false when it failed.
bool RunQuietly(const std::vector<std::string>& argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FindLogrotate()
{
    for (const char* path : {"/usr/sbin/logrotate", "/sbin/logrotate", "/usr/bin/logrotate"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// Where the race runs: the drive, the log's host directory and name, and a
// place outside the drive for the rotation's configuration.
struct Field {
    Pty::ShellDrive Drive;
    std::string Dir;
    std::string Log;
    std::string Logrotate;
    bool Mounted = false;
};

// The rotation's configuration: numbered copies, more than a run makes, so
// that none is ever deleted (with compress, each copy is compressed at once:
// read and deleted in the same run).
void WriteRotateConfig(const Field& field, const std::string& conf, const char* how, bool compress)
{
    Pty::WriteFile(conf, "\"" + field.Log + "\" {\n  " + how + "\n  missingok\n  rotate 400\n  " +
                             (compress ? "compress" : "nocompress") + "\n}\n");
}

void Rotate(const Field& field, int stop, const char* how, bool underFlock, bool compress = false)
{
    std::string conf = field.Drive.Scratch / "rotate.conf";
    WriteRotateConfig(field, conf, how, compress);
    std::vector<std::string> argv = {field.Logrotate, "-f", "-s", field.Drive.Scratch / "rotate.state", conf};
    if (underFlock) argv.insert(argv.begin(), {"flock", field.Log});
    do RunQuietly(argv);
    while (Paused(stop, 3));
}

// Renames the log away every holdMs; with createAfterMs, then creates the
// new (empty) log itself that much later, as logrotate's create does.
// Returns how often that create found the name taken already.
int MoveAway(const Field& field, int stop, int holdMs, int createAfterMs = -1)
{
    int taken = 0;
    for (int n = 0; Paused(stop, holdMs);) {
        if (std::rename(field.Log.c_str(), (field.Dir + "/kept." + std::to_string(n)).c_str()) != 0) continue;
        ++n;
        if (createAfterMs < 0) continue;
        if (!Paused(stop, createAfterMs)) break;
        int fd = open(field.Log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) fchmod(fd, 0666), close(fd);
        if (fd < 0 && errno == EEXIST) ++taken;
    }
    return taken;
}

// Appends bytes to the log, as a program would that knows nothing of the
// sessions (no lock, no create); returns the lines written.
int Append(const Field& field, int stop, bool marks)
{
    int written = 0;
    do {
        int fd = open(field.Log.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) continue;
        std::string bytes = marks ? std::string("\x1A") : OtherLine(written) + "\r\n";
        if (write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && !marks) ++written;
        close(fd);
    } while (Paused(stop, marks ? 2 : 1));
    return written;
}

// The disturber's work until the runner says stop; returns what it counts.
int Disturb(Disturber what, const Field& field, int stop)
{
    switch (what) {
    case Disturber::MoveAway: MoveAway(field, stop, 2); break;
    case Disturber::MoveAwayCreateSoon: return MoveAway(field, stop, 20, 1);
    case Disturber::RotateIntoLockedDir: return MoveAway(field, stop, 5, 80);
    case Disturber::RotateCreate: Rotate(field, stop, "create 0666", false); break;
    case Disturber::RotateCopyTruncate: Rotate(field, stop, "copytruncate", false); break;
    case Disturber::RotateCopyTruncateLocked: Rotate(field, stop, "copytruncate", true); break;
    case Disturber::RotateCompressLocked: Rotate(field, stop, "create 0666", true, true); break;
    case Disturber::AppendLines: return Append(field, stop, false);
    case Disturber::EofMarks: Append(field, stop, true); break;
    case Disturber::None:
    case Disturber::FullDisk: break;
    }
    return 0;
}

struct Helper {
    pid_t Pid = -1;
    int Stop = -1;    // closed to stop it
    int Result = -1;  // what it counts, as text, at its end
};

Helper StartDisturber(Disturber what, const Field& field)
{
    int stop[2], result[2];
    if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) return {};
    Helper helper{fork(), stop[1], result[0]};
    if (helper.Pid == 0) {
        close(stop[1]);
        close(result[0]);
        std::string count = std::to_string(Disturb(what, field, stop[0]));
        if (write(result[1], count.data(), count.size()) < 0) _exit(1);
        _exit(0);
    }
    close(stop[0]);
    close(result[1]);
    return helper;
}

int StopDisturber(Helper& helper)
{
    close(helper.Stop);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(helper.Result, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(helper.Result);
    waitpid(helper.Pid, nullptr, 0);
    return text.empty() ? 0 : std::stoi(text);
}

// A file system of its own for the log's directory, small enough to fill:
// mounted in a mount namespace of this process, so it goes when we do.
bool MountSmallDisk(Field& field, long freeBytes, std::string& why)
{
    std::string size = "size=" + std::to_string(freeBytes + 4096);  // PROTECT.FLS takes a page
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", field.Dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        why = std::string("cannot mount a small file system: ") + std::strerror(errno);
        return false;
    }
    field.Mounted = true;
    field.Drive.MakeFile("QUICKBBS/PROTECT.FLS", "; no protected files\r\n");
    return true;
}

bool Prepare(Field& field, const Setup& setup, std::string& why)
{
    field.Dir = field.Drive.Path("QUICKBBS");
    field.Log = field.Dir + "/system.log";
    if (!setup.Shell.empty()) field.Drive.Exe = setup.Shell;
    bool rotates = setup.What == Disturber::RotateCreate || setup.What == Disturber::RotateCopyTruncate ||
                   setup.What == Disturber::RotateCopyTruncateLocked || setup.What == Disturber::RotateCompressLocked;
    field.Logrotate = FindLogrotate();
    if (rotates && field.Logrotate.empty()) {
        why = "logrotate is not installed";
        return false;
    }
    if (setup.What == Disturber::FullDisk) return MountSmallDisk(field, setup.FreeBytes, why);
    // A rotator that creates the new log finds one there from the start, as
    // after its own last rotation: the sessions never have to create it.
    if (setup.What == Disturber::RotateIntoLockedDir || setup.What == Disturber::MoveAwayCreateSoon) {
        field.Drive.MakeFile("QUICKBBS/system.log", "");
        chmod(field.Log.c_str(), 0666);
    }
    if (setup.What == Disturber::RotateIntoLockedDir) chmod(field.Dir.c_str(), 0555);  // no new file, even for root
    return true;
}

struct Sessions {
    std::vector<pid_t> Pids;
    std::vector<std::string> ErrFiles;
    int Gate = -1;  // closed to release them all at once
};

// A session waits at the gate until the runner closes its other end (every
// pipe here is close-on-exec, so no program of the race holds it).
pid_t StartSession(const Field& field, const std::string& in, const std::string& err, const int (&gate)[2])
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    char go;
    close(gate[1]);
    if (read(gate[0], &go, 1) != 0 || chdir(field.Drive.Root.c_str()) != 0) _exit(126);
    int i = open(in.c_str(), O_RDONLY);
    int o = open((err + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    unsetenv("BELKARN_FIXTURE_RECORD");
    execl(field.Drive.Exe.c_str(), "belkarn", static_cast<char*>(nullptr));
    _exit(127);
}

Sessions StartSessions(const Field& field, const Setup& setup)
{
    Sessions sessions;
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) return sessions;
    for (int s = 0; s < setup.Sessions; ++s) {
        std::string input;
        for (int n = 0; n < setup.Lines; ++n) input += LineText(s, n) + "\r\n";
        std::string in = field.Drive.Scratch / ("in" + std::to_string(s));
        std::string err = field.Drive.Scratch / ("err" + std::to_string(s));
        Pty::WriteFile(in, input + "EXIT\r\n");
        sessions.Pids.push_back(StartSession(field, in, err, gate));
        sessions.ErrFiles.push_back(err);
    }
    close(gate[0]);
    sessions.Gate = gate[1];
    return sessions;
}

// How a session ended: its exit code with the first line of its standard
// error, or the log's stop (exit code 0 too) with the first line of its message.
std::string EndingOf(int status, const std::string& errFile, bool& clean)
{
    clean = false;
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    std::string text = "exit " + std::to_string(WEXITSTATUS(status));
    std::string out = Pty::ReadFileOr(errFile + ".out");
    constexpr std::string_view Halting = "Program is halting.\r\n";
    std::size_t halt = out.find(Halting);
    if (halt != std::string::npos) {
        std::size_t reason = halt + Halting.size();
        return text + ", halted: " + out.substr(reason, out.find('\r', reason) - reason);
    }
    std::string err = Pty::ReadFileOr(errFile);
    std::string first = err.substr(0, err.find('\n'));
    clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return first.empty() ? text : text + ": " + first;
}

// Waits for every session (killing those still running at the deadline);
// returns whether each ended cleanly: exit code 0 after its EXIT.
std::vector<bool> WaitForSessions(Sessions& sessions, Tally& tally)
{
    std::vector<bool> done(sessions.Pids.size(), false), clean(sessions.Pids.size(), false);
    auto deadline = std::chrono::steady_clock::now() + SessionDeadline;
    for (std::size_t left = done.size(); left > 0;) {
        bool late = std::chrono::steady_clock::now() > deadline;
        for (std::size_t i = 0; i < done.size(); ++i) {
            if (done[i]) continue;
            if (late) kill(sessions.Pids[i], SIGKILL);
            int status = 0;
            if (waitpid(sessions.Pids[i], &status, late ? 0 : WNOHANG) != sessions.Pids[i]) continue;
            done[i] = true;
            --left;
            bool ok = false;
            ++tally.Endings[late ? "hung, killed" : EndingOf(status, sessions.ErrFiles[i], ok)];
            clean[i] = ok;
        }
        pollfd none{-1, 0, 0};
        if (left > 0) poll(&none, 0, 2);
    }
    return clean;
}

// What the files hold, line by line.
struct Findings {
    std::map<std::pair<int, int>, int> Entries;  // (session, line) -> copies
    int Exits = 0;
    int LogOuts = 0;
};

bool ParseSessionLine(const std::string& text, int lines, int sessions, std::pair<int, int>& id)
{
    int s = -1, n = -1;
    if (std::sscanf(text.c_str(), "ECHO S%2d-%4d ", &s, &n) != 2) return false;
    if (s < 0 || s >= sessions || n < 0 || n >= lines || text != LineText(s, n)) return false;
    id = {s, n};
    return true;
}

void Sample(Tally& tally, const std::string& what)
{
    if (tally.Samples.size() < 6) tally.Samples.push_back(what);
}

// Judges one line of a log file (without its line end).
void JudgeLine(std::string line, const Setup& setup, Findings& found, Tally& tally)
{
    std::size_t before = line.size();
    while (!line.empty() && line.front() == '\x1A') line.erase(0, 1);
    while (!line.empty() && line.back() == '\x1A') line.pop_back();
    tally.MarksLeft += int(before - line.size());
    if (line.empty() && before > 0) return;
    std::pair<int, int> id;
    std::string text = line.size() >= 17 ? line.substr(17) : "";
    bool entry = line.size() >= 17 && Pty::IsEntryPrefix(std::string_view(line).substr(0, 17));
    if (line == Rule || line == Rule + "\n") return;
    if (line.rfind("Belkarn by Quendry - Log created ", 0) == 0) ++tally.Headers;
    else if (line.rfind("OTHER ", 0) == 0 && line.size() == OtherLine(0).size()) ++tally.OtherFound;
    else if (entry && ParseSessionLine(text, setup.Lines, setup.Sessions, id)) ++found.Entries[id];
    else if (entry && text == "EXIT") ++found.Exits;
    else if (entry && text == LoggedOut) ++found.LogOuts;
    else ++tally.Torn, Sample(tally, "torn: " + line.substr(0, 80));
}

void JudgeFile(const std::string& bytes, const Setup& setup, Findings& found, Tally& tally)
{
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        JudgeLine(bytes.substr(start, end - start), setup, found, tally);
    if (start < bytes.size()) JudgeLine(bytes.substr(start), setup, found, tally);
}

// Counts each session's entries: a missing one is lost when the session went
// on past it (or ended cleanly), unwritten when its session stopped there.
void CountSession(int s, bool clean, const Setup& setup, const Findings& found, Tally& tally)
{
    int last = -1;
    for (int n = 0; n < setup.Lines; ++n)
        if (found.Entries.count({s, n}) != 0) last = n;
    for (int n = 0; n < setup.Lines; ++n) {
        auto it = found.Entries.find({s, n});
        if (it != found.Entries.end()) {
            ++tally.Present;
            tally.Duplicated += it->second - 1;
        } else if (clean || n < last) {
            ++tally.Lost;
            Sample(tally, "lost: " + LineText(s, n).substr(0, 13));
        }
    }
}

void CountAll(const std::vector<bool>& clean, const Setup& setup, const Findings& found, Tally& tally)
{
    int cleanSessions = 0;
    for (int s = 0; s < setup.Sessions; ++s) {
        CountSession(s, clean[std::size_t(s)], setup, found, tally);
        cleanSessions += clean[std::size_t(s)] ? 1 : 0;
    }
    for (int count : {found.Exits, found.LogOuts}) {
        tally.Present += std::min(count, setup.Sessions);
        tally.Duplicated += std::max(0, count - setup.Sessions);
        tally.Lost += std::max(0, cleanSessions - count);
    }
    tally.SessionsFailed = setup.Sessions - cleanSessions;
    tally.Unwritten = tally.Expected - tally.Present - tally.Lost;
}

// A log file's bytes; a compressed rotated copy is read through gzip.
std::string ReadLogFile(const std::string& path)
{
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return Pty::ReadFileOr(path);
    std::string bytes;
    std::FILE* gzip = popen(("gzip -dc '" + path + "'").c_str(), "r");
    if (gzip == nullptr) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, gzip)) > 0;) bytes.append(buffer, n);
    pclose(gzip);
    return bytes;
}

void JudgeFiles(const Field& field, const std::vector<bool>& clean, const Setup& setup, Tally& tally)
{
    Findings found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(field.Dir, ignored)) {
        std::string name = e.path().filename();
        if (!e.is_regular_file() || name == "PROTECT.FLS") continue;
        ++tally.Files;
        JudgeFile(ReadLogFile(e.path()), setup, found, tally);
    }
    tally.Expected = setup.Sessions * (setup.Lines + 2);
    CountAll(clean, setup, found, tally);
}

}  // namespace

Tally Run(const Setup& setup)
{
    Tally tally;
    Field field;
    if (!Prepare(field, setup, tally.Why)) {
        tally.Skipped = true;
        return tally;
    }
    auto started = std::chrono::steady_clock::now();
    Sessions sessions = StartSessions(field, setup);
    close(sessions.Gate);
    Helper disturber = StartDisturber(setup.What, field);
    std::vector<bool> clean = WaitForSessions(sessions, tally);
    int counted = StopDisturber(disturber);
    (setup.What == Disturber::AppendLines ? tally.OtherWritten : tally.CreatesTaken) = counted;
    tally.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    chmod(field.Dir.c_str(), 0755);
    JudgeFiles(field, clean, setup, tally);
    if (field.Mounted) umount2(field.Dir.c_str(), MNT_DETACH);
    return tally;
}

const char* NameOf(Disturber what)
{
    constexpr const char* Names[] = {"sessions alone",
                                     "mv rotation",
                                     "mv rotation, new log 1 ms later",
                                     "logrotate create",
                                     "logrotate copytruncate",
                                     "copytruncate under flock",
                                     "create and compress under flock",
                                     "other program appending",
                                     "1Ah marks every 2 ms",
                                     "full disk",
                                     "rotation into a locked directory"};
    return Names[static_cast<int>(what)];
}

std::string Describe(const Tally& tally)
{
    if (tally.Skipped) return std::string("skipped: ") + tally.Why;
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "expected %d present %d lost %d unwritten %d duplicated %d torn %d marks-left %d headers %d "
                  "files %d other %d/%d creates-taken %d sessions-failed %d in %.2f s",
                  tally.Expected, tally.Present, tally.Lost, tally.Unwritten, tally.Duplicated, tally.Torn,
                  tally.MarksLeft, tally.Headers, tally.Files, tally.OtherFound, tally.OtherWritten, tally.CreatesTaken,
                  tally.SessionsFailed, tally.Seconds);
    std::string text = figures;
    for (const auto& [ending, count] : tally.Endings) text += "\n  " + std::to_string(count) + " x " + ending;
    for (const std::string& sample : tally.Samples) text += "\n  " + sample;
    return text;
}

}  // namespace LogRace
