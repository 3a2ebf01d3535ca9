// A scripted console, carrier, speaker and log for the shell's unit tests.
// Everything the shell writes, sounds and logs lands in one transcript, in
// order: output bytes as they are, "[TONE]" per AlertTone and "[LOG:text]"
// per log entry.
#pragma once

#include <deque>
#include <string>
#include <vector>

struct ScriptedConsoleRecord {
    std::deque<unsigned char> Bytes;  // what PollConsoleByte hands out; when empty, the line is lost
    int EchoedLeft = 0;               // how many of the first bytes the terminal has echoed itself
    bool LastEchoed = false;
    int CarrierQueriesLeft = -1;  // -1: the carrier is always there; n: present for n more queries
    std::string Transcript;
    std::vector<int> PortsAsked;
    std::vector<std::string> LogEntries;
    bool Lost = false;
    bool InLine = false;
    bool WatchedCarrier = false;
    int Tones = 0;
};

extern ScriptedConsoleRecord ScriptedConsole;

void ResetScriptedConsole(const std::string& bytes = "");
