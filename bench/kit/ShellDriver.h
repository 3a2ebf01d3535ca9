// Interactive programs driven through the pty harness for the benchmarks:
// start one and wait for its prompt, type a key and wait for its echo, type
// a line and wait for the next prompt, each timed from the first byte sent.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/harness/PtyHarness.h"

namespace Bench {

// One program under measurement and how it is driven.
struct Subject {
    std::string Name;
    Pty::Options Options;
    std::string Prompt;      // the prompt at start
    bool RawReader = false;  // reads keys in raw mode: ready once raw mode is on
    char Erase = '\b';       // the key that takes back one typed character
};

// Belkarn as installed: the program (its interpreter beside it), started in
// the drive.
Subject BelkarnSubject(const std::string& exe, const std::string& drive);
// dash -i with the prompt "$ " and no start-up file.
Subject DashSubject(const std::string& workDir);
// The floor shell of bench/floor, running verProgram for VER.
Subject FloorSubject(const std::string& floorShell, const std::string& verProgram, const std::string& workDir);

// Waits until `prompt` stands in the output at or after `from`, and for raw
// mode when the subject reads raw. False on a time-out.
bool AtPrompt(Pty::Session& s, const Subject& subject, const std::string& prompt, std::size_t from);
bool Start(Pty::Session& s, const Subject& subject);

// The time from starting the program to its first prompt, in ms; negative
// when it did not come.
double TimeStart(const Subject& subject);
// Types one printable key and times its echo, in microseconds; negative on a
// time-out.
double TimeEcho(Pty::Session& s, char key);
// Takes back `count` typed keys and ends the empty line; false when the
// prompt did not come back.
bool EraseTyped(Pty::Session& s, const Subject& subject, int count, const std::string& prompt);
// Types the line and Enter and times it until `prompt` stands after the
// line's echo, in ms; negative on a time-out.
double TimeLine(Pty::Session& s, const Subject& subject, const std::string& line, const std::string& prompt);

// A running session and the echo times taken on it.
struct Live {
    Subject Who;
    std::string Prompt;  // the prompt it shows now
    std::unique_ptr<Pty::Session> Session;
    std::vector<double> Echoes;  // microseconds per key
    long EchoCalls = 0;          // reads and writes made while echoing
    long long EchoCpuNs = 0;     // its CPU time while echoing

    explicit Live(Subject who) : Who(std::move(who)), Prompt(Who.Prompt) {}
    bool Open();  // starts it and waits for the prompt
    double CallsPerKey() const;
    double CpuUsPerKey() const;
};

// Types `keys` keys on each session, a key on each in turn (the first key
// chosen by `round`), counts the reads and writes and the CPU time each
// spent meanwhile, then takes the keys back. False when an echo or a prompt did not come.
bool EchoRound(const std::vector<Live*>& sessions, int keys, int round);

}  // namespace Bench
