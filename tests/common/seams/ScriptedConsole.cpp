#include "tests/common/seams/ScriptedConsole.h"

#include <cstdlib>

#include "log/ActivityLog.h"
#include "support/system/Console.h"
#include "support/system/Serial.h"
#include "support/system/Sound.h"

ScriptedConsoleRecord ScriptedConsole;

void ResetScriptedConsole(const std::string& bytes)
{
    ScriptedConsole = ScriptedConsoleRecord{};
    for (char c : bytes) ScriptedConsole.Bytes.push_back(static_cast<unsigned char>(c));
}

// --- Console ---
void ConsoleSignalsEarly() {}
void ConsoleStartup() {}
void ConsoleBreakCheckOff() {}

void ConsoleLineBegin(bool watchCarrier)
{
    ScriptedConsole.InLine = true;
    ScriptedConsole.WatchedCarrier = watchCarrier;
}

void ConsoleLineEnd() { ScriptedConsole.InLine = false; }

unsigned char PollConsoleByte()
{
    if (ScriptedConsole.Bytes.empty()) {
        ScriptedConsole.Lost = true;
        return 0;
    }
    unsigned char b = ScriptedConsole.Bytes.front();
    ScriptedConsole.Bytes.pop_front();
    ScriptedConsole.LastEchoed = ScriptedConsole.EchoedLeft > 0;
    if (ScriptedConsole.EchoedLeft > 0) --ScriptedConsole.EchoedLeft;
    return b;
}

void ConsoleWakeAt(std::int64_t) {}
bool ConsoleByteEchoed() { return ScriptedConsole.LastEchoed; }
bool ConsoleLineLost() { return ScriptedConsole.Lost; }
void ConsoleMarkLineLost() { ScriptedConsole.Lost = true; }
void StdWriteChar(char c) { ScriptedConsole.Transcript += c; }
void StdWrite(const Str& text) { ScriptedConsole.Transcript += text.View(); }
void StdWriteRaw(const char* bytes, int count) { ScriptedConsole.Transcript.append(bytes, std::size_t(count)); }
void StdWriteLn() { ScriptedConsole.Transcript += "\r\n"; }
void RestoreTerminal() {}
void ConsoleAddRestoreHook(void (*)()) {}
void ConsoleSetSignalRestore(const char*, int) {}
void ConsoleWatchCarrier(bool, int) {}
void ConsoleChildBegin() {}
int ConsoleChildTerminal() { return -1; }
int ConsoleWaitChild(pid_t) { return 0; }
bool ConsoleWaitMessage(int) { return true; }
bool ConsoleBreakSeen() { return false; }
void ConsoleChildEnd() {}

// --- Serial ---
std::uint16_t FossilStatus(int port)
{
    ScriptedConsole.PortsAsked.push_back(port);
    if (ScriptedConsole.CarrierQueriesLeft < 0) return 0x80;
    if (ScriptedConsole.CarrierQueriesLeft == 0) return 0x7F;  // every other modem bit, no carrier
    --ScriptedConsole.CarrierQueriesLeft;
    return 0xFF80;  // carrier; the high byte is not modem status
}

bool FossilPortDevice(int, char*, std::size_t) { return false; }

// --- Sound ---
void StartTone(int) {}
void StopTone() {}
void Pause(int) {}
void AlertTone()
{
    ++ScriptedConsole.Tones;
    ScriptedConsole.Transcript += "[TONE]";
}

// --- Log ---
void BindActivityLog(const Str&) {}
void MakeActivityLogAhead() {}
void LogToSyslogToo(const char*) {}
void SyslogOnlyEntry(const char*) {}
void WriteLogEntry(const Str& text)
{
    ScriptedConsole.LogEntries.emplace_back(text.View());
    ScriptedConsole.Transcript += "[LOG:" + std::string(text.View()) + "]";
}
