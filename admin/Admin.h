// belkarn-admin: the shell's settings and an operator's layout, from scripts.
// The commands share these helpers; each command lives in its own file.
#pragma once

#include <string>

#include "config/ConfigBlock.h"

// Exit statuses: every command's.
constexpr int AdminOk = 0;
constexpr int AdminFound = 1;   // check: something was found
constexpr int AdminUsage = 2;   // a wrong command line, an unknown key, a value the form would refuse
constexpr int AdminFailed = 3;  // a file that cannot be read, saved, or holds no record

// Writes "belkarn-admin: message" and a line end to standard error.
void AdminError(const std::string& message);

// Writes "Usage: belkarn-admin form" to standard error; returns AdminUsage.
int AdminUsageOf(const char* form);

// What a failed save's DOS error number means for the operator.
std::string SaveFailureText(int error);
// The shell a command works on when none is named: the belkarn beside
// belkarn-admin.
std::string AdminDefaultExe();

// The configuration record of a Belkarn shell executable, read from it.
struct ExeRecordFile {
    std::string Path;  // the file itself, symbolic links resolved
    int Fd = -1;       // open for reading: the bytes a save copies
    std::int64_t Offset = -1;
    ConfigBlockRecord Record{};
};

// Opens the executable and reads its record. On failure says why on
// standard error and returns false.
bool OpenExeRecord(const char* path, ExeRecordFile& exe);

// Saves record into the executable through a copy renamed over it (owner and
// mode kept); on failure says why and returns false, the file unchanged.
bool SaveExeRecord(ExeRecordFile& exe, const ConfigBlockRecord& record);

void CloseExeRecord(ExeRecordFile& exe);

int RunShow(int argc, char** argv);
int RunSet(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunImport(int argc, char** argv);
int RunCheck(int argc, char** argv);
int RunRefresh(int argc, char** argv);
int RunTry(int argc, char** argv);
int RunWho(int argc, char** argv);
int RunKick(int argc, char** argv);
