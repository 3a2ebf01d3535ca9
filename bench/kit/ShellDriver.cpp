/*
 * Drives terminal programs through a pty session and times them by watching for expected text in
 * the accumulated output. Each timed step notes the output length before it writes, so text
 * already on screen cannot satisfy the wait. AtPrompt is the shared test of readiness, used after
 * starting, after a line and after erasing. EchoRound builds on these for several open Live
 * sessions, adding echo times and counter differences to each, so Open must have succeeded on them
 * first.
 */
#include "bench/kit/ShellDriver.h"

#include <sched.h>

#include "bench/kit/BenchKit.h"

namespace Bench {

namespace {

bool IsRaw(Pty::Session& s)
{
    termios mode{};
    // Both flags must be off; a mode that cannot be read counts as not raw.
    return s.TerminalMode(mode) && (mode.c_lflag & (ICANON | ECHO)) == 0;
}

// The harness's wait sleeps in steps of 20 ms when nothing more is written,
// and a program may take raw mode just after its prompt: so raw mode is first
// watched for closely, for a while, before the harness's wait takes over.
bool WaitForRaw(Pty::Session& s)
{
    auto until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until) {
        if (IsRaw(s)) return true;
        // Yields instead of sleeping, so the program can run while the change is still noticed
        // promptly.
        sched_yield();
    }
    return s.WaitForRawMode();
}

}  // namespace

Subject BelkarnSubject(const std::string& exe, const std::string& drive)
{
    Subject subject{"Belkarn", {}, "C:\\>", true, '\b'};
    subject.Options.Program = exe;
    subject.Options.Argv0 = "belkarn";
    subject.Options.WorkDir = drive;
    return subject;
}

Subject DashSubject(const std::string& workDir)
{
    // dash leaves the terminal in cooked mode, so there is no raw mode to wait for, and the erase
    // key is DEL, the usual erase character of a Linux terminal.
    Subject subject{"dash", {}, "$ ", false, '\x7f'};
    subject.Options.Program = "/usr/bin/dash";
    subject.Options.Args = {"-i"};
    subject.Options.Env = {"PS1=$ ", "ENV"};
    subject.Options.WorkDir = workDir;
    return subject;
}

Subject FloorSubject(const std::string& floorShell, const std::string& verProgram, const std::string& workDir)
{
    Subject subject{"floor", {}, "C:\\>", true, '\b'};
    subject.Options.Program = floorShell;
    subject.Options.Args = {verProgram};
    subject.Options.WorkDir = workDir;
    return subject;
}

bool AtPrompt(Pty::Session& s, const Subject& subject, const std::string& prompt, std::size_t from)
{
    // The prompt comes first: raw mode alone does not show that the program has finished its
    // output.
    if (!s.WaitForOutput(prompt, from)) return false;
    return !subject.RawReader || WaitForRaw(s);
}

bool Start(Pty::Session& s, const Subject& subject)
{
    return s.Start(subject.Options) && AtPrompt(s, subject, subject.Prompt, 0);
}

double TimeStart(const Subject& subject)
{
    Pty::Session s;
    auto t0 = Clock::now();
    bool ok = Start(s, subject);
    // Taken before s is destroyed, so ending the session is not part of the figure.
    double ms = Millis(Clock::now() - t0);
    return ok ? ms : -1;
}

double TimeEcho(Pty::Session& s, char key)
{
    std::string typed(1, key);
    std::size_t from = s.RawOutput().size();
    auto t0 = Clock::now();
    bool ok = s.Write(typed) && s.WaitForOutput(typed, from);
    double us = Millis(Clock::now() - t0) * 1000;
    return ok ? us : -1;
}

bool EraseTyped(Pty::Session& s, const Subject& subject, int count, const std::string& prompt)
{
    // For count 3 this sends three erase keys and then Enter, which brings up a fresh prompt to
    // wait for.
    std::string keys(static_cast<std::size_t>(count), subject.Erase);
    std::size_t from = s.RawOutput().size();
    return s.Write(keys + "\r") && AtPrompt(s, subject, prompt, from);
}

double TimeLine(Pty::Session& s, const Subject& subject, const std::string& line, const std::string& prompt)
{
    // Skips as many bytes as the line's echo takes, so a prompt text inside the typed line is not
    // mistaken for the next prompt.
    std::size_t from = s.RawOutput().size() + line.size();
    auto t0 = Clock::now();
    bool ok = s.Write(line + "\r") && AtPrompt(s, subject, prompt, from);
    double ms = Millis(Clock::now() - t0);
    return ok ? ms : -1;
}

bool Live::Open()
{
    Session = std::make_unique<Pty::Session>();
    Prompt = Who.Prompt;
    return Start(*Session, Who);
}

double Live::CallsPerKey() const
{
    return Echoes.empty() ? 0 : static_cast<double>(EchoCalls) / static_cast<double>(Echoes.size());
}

double Live::CpuUsPerKey() const
{
    return Echoes.empty() ? 0 : static_cast<double>(EchoCpuNs) / 1e3 / static_cast<double>(Echoes.size());
}

bool EchoRound(const std::vector<Live*>& sessions, int keys, int round)
{
    std::vector<IoCalls> before;
    std::vector<long long> cpuBefore;
    for (Live* live : sessions) {
        before.push_back(ReadIoCalls(live->Session->Pid()));
        cpuBefore.push_back(CpuNanos(live->Session->Pid()));
    }
    // Interleaved needs a vector it may modify; only the pointers are copied, so results still
    // land in the callers' sessions.
    std::vector<Live*> turn = sessions;
    bool ok = Interleaved(turn, keys, [round](Live* live, int key) {
        // Letters advance with each key and wrap: round 1, key 25 gives 26 % 26 = 0, so 'a'.
        return Record(live->Echoes, TimeEcho(*live->Session, static_cast<char>('a' + (round + key) % 26)));
    });
    // Counters are read before EraseTyped, which keeps the erasing out of the per-key figures.
    // After a failed echo nothing is added and the keys stay typed.
    for (std::size_t i = 0; i < sessions.size() && ok; ++i) {
        pid_t pid = sessions[i]->Session->Pid();
        IoCalls after = ReadIoCalls(pid);
        sessions[i]->EchoCalls += after.Reads - before[i].Reads + after.Writes - before[i].Writes;
        sessions[i]->EchoCpuNs += CpuNanos(pid) - cpuBefore[i];
        ok = EraseTyped(*sessions[i]->Session, sessions[i]->Who, keys, sessions[i]->Prompt);
    }
    return ok;
}

}  // namespace Bench
