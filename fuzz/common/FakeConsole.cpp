// Console stand-in: every operation of support/system/Console.h, with standard
// output collected in memory and no terminal touched. Defining all of them
// here keeps the real Console member out of the link.
#include <string>

#include "fuzz/common/FuzzFakes.h"
#include "support/system/Console.h"

namespace FuzzFakes {
std::string Console;
}

void ConsoleSignalsEarly() {}
void ConsoleStartup() {}
void ConsoleBreakCheckOff() {}
void ConsoleLineBegin(bool) {}
void ConsoleLineEnd() {}
unsigned char PollConsoleByte() { return 0; }
void ConsoleWakeAt(std::int64_t) {}
bool ConsoleByteEchoed() { return false; }
bool ConsoleLineLost() { return true; }
void ConsoleMarkLineLost() {}
void StdWriteChar(char c) { FuzzFakes::Console.push_back(c); }
void StdWrite(const Str& text) { FuzzFakes::Console.append(text.View()); }
void StdWriteRaw(const char* bytes, int count) { FuzzFakes::Console.append(bytes, std::size_t(count)); }
void StdWriteLn() { FuzzFakes::Console.append("\r\n"); }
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
