// The end-to-end tests' drive: files in it, the shell started in it, and the
// log and the interpreter's record read back.
#include "tests/common/harness/ShellDrive.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pty {

namespace {

// Sets up a scratch directory as the shell's drive, starts the shell in it and reads back what the
// run left behind. The constructor lays out the tree, ShellOptions turns its paths into start
// options, and the log and tail readers open their files afresh on each call. UsePatchedShell
// changes which program later starts run, so it has to come before StartAtPrompt. The process
// helpers are snapshots of /proc that can be out of date once returned; WaitUntil repeats such a
// check until it holds.
constexpr std::string_view Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The entry of `dir` whose name equals `name` ignoring case; "" when none.
std::string FindAnyCase(const std::string& dir, const std::string& name)
{
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
        // readdir gives names in no fixed order, so when two differ only in case, either one may
        // be returned.
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    // Text after the last CR LF still counts as a line, while text ending in CR LF adds no empty
    // one: "a\r\nb" and "a\r\nb\r\n" both give two lines.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

bool IsEntryPrefix(std::string_view p)
{
    auto digit = [&p](std::size_t i) { return std::isdigit(static_cast<unsigned char>(p[i])) != 0; };
    // The length test has to precede every use of digit, which indexes without a bounds check.
    if (p.size() != 17) return false;
    bool month = false;
    for (auto m : Months) month = month || p.substr(3, 3) == m;
    // Only the shape is checked, not the ranges: "99-Jan-92 99:99  " passes too.
    return digit(0) && digit(1) && p[2] == '-' && month && p[6] == '-' && digit(7) && digit(8) && p[9] == ' ' &&
           digit(10) && digit(11) && p[12] == ':' && digit(13) && digit(14) && p.substr(15) == "  ";
}

std::string TodayLongDate()
{
    constexpr const char* Days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    constexpr const char* MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return std::string(Days[t.tm_wday]) + " " + MonthNames[t.tm_mon] + " " + std::to_string(t.tm_mday) + ", " +
           std::to_string(t.tm_year + 1900);
}

ShellDrive::ShellDrive(bool withInterpreter)
{
    // The record lies beside the drive's root, not in it, so the shell's own directory holds no
    // extra file.
    Root = Scratch / "c";
    RecordPath = Scratch / "tails";
    Exe = BELKARN_EXE;
    mkdir(Root.c_str(), 0755);
    MakeDir("QUICKBBS");
    // The stored list path names this file: present, so no list problem is logged.
    MakeFile("QUICKBBS/PROTECT.FLS", "; no protected files\r\n");
    if (withInterpreter) CopyExecutable(FIXTURE_COMMAND, Path("COMMAND.COM"));
}

bool ShellDrive::UsePatchedShell(const std::vector<RecordEdit>& edits, std::string& error)
{
    std::string bin = Scratch / "bin";
    mkdir(bin.c_str(), 0755);
    if (!PatchedCopy(BELKARN_EXE, bin + "/belkarn", edits, error)) return false;
    if (!CopyExecutable(BELKARN_COMMAND_EXE, bin + "/belkarn-command")) {
        error = "cannot copy belkarn-command";
        return false;
    }
    // Switched only after both copies succeeded, so a failure leaves the previously chosen program
    // in use.
    Exe = bin + "/belkarn";
    return true;
}

std::string ShellDrive::Path(std::string_view relative) const { return Root + "/" + std::string(relative); }

void ShellDrive::MakeDir(std::string_view relative) const { mkdir(Path(relative).c_str(), 0755); }

void ShellDrive::MakeFile(std::string_view relative, std::string_view bytes, bool readOnly) const
{
    WriteFile(Path(relative), bytes);
    // The mode is changed after the write, because a file without write permission could not be
    // opened for writing by an ordinary user.
    if (readOnly) chmod(Path(relative).c_str(), 0444);
}

Options ShellDrive::ShellOptions(std::vector<std::string> args) const
{
    Options options;
    options.Program = Exe;
    options.Argv0 = "belkarn";
    options.Args = std::move(args);
    options.WorkDir = Root;
    options.MapLfToCrLf = false;  // the output is then byte for byte what belkarn wrote
    options.Env = {"BELKARN_FIXTURE_RECORD=" + RecordPath};
    return options;
}

bool ShellDrive::StartAtPrompt(Session& shell) const
{
    // The order matters: a failed start spends no time waiting, and raw mode is awaited last so
    // that the caller can type at once without the pty echoing or editing the keys.
    return shell.Start(ShellOptions()) && shell.WaitForOutput("C:\\>") && shell.WaitForRawMode();
}

std::vector<std::string> ShellDrive::Tails() const
{
    std::vector<std::string> tails;
    std::string all = ReadFileOr(RecordPath);
    std::size_t start = 0;
    // Only tails closed by a newline are returned, so a line still being written stays out until
    // it is complete. A missing record gives an empty list.
    for (std::size_t at = all.find('\n'); at != std::string::npos; at = all.find('\n', start)) {
        tails.push_back(all.substr(start, at - start));
        start = at + 1;
    }
    return tails;
}

std::string ShellDrive::LogBytes() const
{
    std::string dir = FindAnyCase(Root, "QUICKBBS");
    std::string log = dir.empty() ? "" : FindAnyCase(dir, "SYSTEM.LOG");
    return log.empty() ? "" : ReadFileOr(log);
}

bool ShellDrive::LogExists() const
{
    // Tells a missing log from an empty one, which LogBytes reports alike as "".
    std::string dir = FindAnyCase(Root, "QUICKBBS");
    return !dir.empty() && !FindAnyCase(dir, "SYSTEM.LOG").empty();
}

std::vector<std::string> ShellDrive::LogEntries() const
{
    std::vector<std::string> lines = SplitCrLf(LogBytes());
    std::vector<std::string> entries;
    // The header's three lines (the third ends in an extra LF) come first.
    std::size_t first = lines.size() >= 3 && lines[0] == std::string(68, '-') ? 3 : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A malformed line stays in the list under a marker, so the entry count and positions hold
        // and a comparison shows the offending text.
        if (line.size() < 17 || !IsEntryPrefix(std::string_view(line).substr(0, 17)))
            entries.push_back("?bad prefix: " + line);
        else entries.push_back(line.substr(17));
    }
    return entries;
}

namespace {

// The text of /proc/PID/<name>; empty when it cannot be read.
std::string ProcText(pid_t pid, const std::string& name)
{
    return ReadFileOr("/proc/" + std::to_string(pid) + "/" + name);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, Millis deadline)
{
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // The condition is tested before the clock, so even a zero deadline tries it once. The
        // time spent inside the condition is not bounded here.
        if (std::chrono::steady_clock::now() > until) return false;
        // With no descriptors to watch, poll is simply a 5 ms sleep.
        poll(nullptr, 0, 5);
    }
    return true;
}

bool CatchesSignal(pid_t pid, int signal)
{
    std::string status = ProcText(pid, "status");
    std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    // The mask is hexadecimal with signal n at bit n - 1: for SIGINT (2), a mask of 2 shifted
    // right by 1 leaves 1, so it is caught. The signal number must be at least 1.
    return ((mask >> (signal - 1)) & 1) != 0;
}

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    // The kernel lists children per thread, so this reads those of the process's main thread.
    std::string list = ProcText(pid, "task/" + std::to_string(pid) + "/children");
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(' ', at);
        if (end == std::string::npos) end = list.size();
        // The list may end in a space; the empty piece is skipped, so "12 34 " gives 12 and 34.
        if (end > at) children.push_back(pid_t(std::stol(list.substr(at, end - at))));
        at = end + 1;
    }
    return children;
}

bool IsCompanion(pid_t pid, pid_t shell)
{
    // Empty while the process is between two programs (in execve).
    std::string line = ProcText(pid, "cmdline");
    // Arguments in cmdline are each ended by a NUL, hence the explicit length: 11 + 1 + 7 + 1 =
    // 20. A zombie or vanished process also reads as empty and so counts as true.
    return line.empty() || line == std::string("COMMAND.COM\0--serve\0", 20) || line == ProcText(shell, "cmdline");
}

std::vector<pid_t> DescendantsOf(pid_t pid)
{
    std::vector<pid_t> found = ChildrenOf(pid);
    // The list grows while it is walked, giving children before grandchildren. An index is used
    // because push_back may move the elements and invalidate iterators.
    for (std::size_t i = 0; i < found.size(); ++i)
        for (pid_t child : ChildrenOf(found[i])) found.push_back(child);
    return found;
}

bool ProcessEnded(pid_t pid)
{
    std::string stat = ProcText(pid, "stat");
    // The program name in parentheses may itself hold ")", so the last one is sought. In "42 (sh)
    // Z 1" it is at 6 and the state letter at 8.
    std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

std::string UnnamedFileOpenIn(pid_t parent, const std::string& dir)
{
    // The kernel shows an open file without a name as its path plus " (deleted)". `dir` must be
    // spelled as the kernel resolves it: absolute, without symbolic links or a trailing slash.
    const std::string prefix = dir + "/", deleted = " (deleted)";
    for (pid_t child : DescendantsOf(parent)) {
        std::string fds = "/proc/" + std::to_string(child) + "/fd";
        DIR* d = opendir(fds.c_str());
        if (d == nullptr) continue;
        std::string found;
        while (dirent* e = readdir(d)) {
            char target[4096] = {};
            ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            // readlink adds no terminator, so its count sets the length. It fails on "." and "..",
            // which become empty text and match nothing.
            std::string shown(target, n > 0 ? std::size_t(n) : 0);
            if (shown.rfind(prefix, 0) == 0 && shown.size() > deleted.size() &&
                shown.compare(shown.size() - deleted.size(), deleted.size(), deleted) == 0)
                found = fds + "/" + e->d_name;
        }
        closedir(d);
        // The path works only while that process keeps the descriptor open.
        if (!found.empty()) return found;
    }
    return "";
}

std::size_t CountOf(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    // Stepping by the length of `what` keeps matches apart: "aa" is counted twice in "aaaa".
    // `what` must not be empty, or the search would never advance.
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string TypeLine(Session& shell, std::string_view line, bool& ok, std::string_view prompt)
{
    // Taken before typing, so the prompt already on the screen cannot satisfy the wait.
    std::size_t from = shell.RawOutput().size();
    ok = shell.WaitForRawMode() && shell.Write(std::string(line) + "\r") && shell.WaitForOutput(prompt, from);
    if (!ok) return "";
    const std::string& raw = shell.RawOutput();
    // The wait has already found the prompt at or after `from`, so find succeeds. The cut falls
    // just behind the first one, leaving out later output: from 100, with a 4-byte prompt at 140,
    // 44 bytes are returned.
    std::size_t end = raw.find(prompt, from) + prompt.size();
    return raw.substr(from, end - from);
}

}  // namespace Pty
