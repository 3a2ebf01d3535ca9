// refresh: a board's copy of the programs brought up to the installed ones
// (those beside belkarn-admin), its own settings kept. Each program of the
// copy is replaced whole, as a settings save replaces the shell: the new
// file is written beside the old one, the shell's with the board's own
// settings record already in it, and renamed over it. Both new files are
// made ready before either is put in place, so a failure (a save in
// progress, a full disk, a file without a write bit) leaves the board as it
// was, and the board never runs with the installed program's settings.
//
// refresh acts as whoever runs it (root, from the package's maintainer
// scripts) on a directory named by the operator, so it refuses one that
// anybody else could change under it: the directory and the programs must
// belong to that account (or root) and be writable by no one else, and the
// programs must be files, not links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "support/dos/DosError.h"
#include "support/image/ElfRecord.h"
#include "support/image/SelfExe.h"

namespace {

constexpr const char* ShellName = "belkarn";
constexpr const char* InterpreterName = "belkarn-command";
constexpr std::size_t CompareBytes = 65536;

// One program of the board's copy and the installed one it is refreshed from.
struct RefreshedProgram {
    const char* Name = nullptr;
    std::string Installed;
    std::string Board;
    int InstalledFd = -1;
    int BoardFd = -1;
    std::int64_t RecordOffset = -1;  // in the installed file (the shell only)
    ConfigBlockRecord Record{};      // the board's own settings (the shell only)
    bool Current = false;            // the board's copy is the installed program already
    ExeReplacement Replacement;
};

// The directory of the running belkarn-admin: where the installed programs lie.
bool InstalledDir(std::string& dir)
{
    char self[PATH_MAX];
    if (!SelfExeDir(self, sizeof self)) return false;
    dir = self[0] == '\0' ? "/" : self;
    return true;
}

// Owned by this account or root, and writable by nobody else.
bool OnlyOwnerWrites(const struct stat& st)
{
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool CheckBoardDir(const std::string& dir)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        AdminError(dir + ": not a directory");
        return false;
    }
    if (OnlyOwnerWrites(st)) return true;
    AdminError(dir +
               ": another account could change it (it must belong to this account or root, and be "
               "writable by no one else); not refreshed");
    return false;
}

bool OpenBoardProgram(RefreshedProgram& p)
{
    struct stat st {};
    if (lstat(p.Board.c_str(), &st) != 0) {
        AdminError(p.Board + ": " + std::strerror(errno) +
                   " (refresh brings a board's copy up to date; make the "
                   "copy first, as the README says)");
        return false;
    }
    if (!S_ISREG(st.st_mode) || !OnlyOwnerWrites(st)) {
        AdminError(p.Board + ": not a file that only this account or root may change; not refreshed");
        return false;
    }
    p.BoardFd = open(p.Board.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (p.BoardFd >= 0) return true;
    AdminError(p.Board + ": " + std::strerror(errno));
    return false;
}

bool OpenPrograms(RefreshedProgram& p)
{
    p.InstalledFd = open(p.Installed.c_str(), O_RDONLY | O_CLOEXEC);
    if (p.InstalledFd < 0) {
        AdminError(p.Installed + ": " + std::strerror(errno));
        return false;
    }
    return OpenBoardProgram(p);
}

// The shell's record: the board's own settings, and where they go in the
// installed program.
bool ReadShellRecords(RefreshedProgram& p)
{
    ExeRecordFile board;
    if (!OpenExeRecord(p.Board.c_str(), board)) return false;
    p.Record = board.Record;
    CloseExeRecord(board);
    p.RecordOffset = ElfRecordOffset(p.InstalledFd, "ConfigBlock", ConfigBlockBytes);
    if (p.RecordOffset >= 0) return true;
    AdminError(p.Installed + ": not a Belkarn shell executable (it holds no settings record)");
    return false;
}

// Whether the two files hold the same bytes, but for the record's (from
// offset, when it is not -1).
bool SameBytes(int a, int b, std::int64_t recordOffset)
{
    struct stat sa {
    }, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::vector<char> first(CompareBytes), second(CompareBytes);
    for (off_t at = 0; at < sa.st_size;) {
        ssize_t n = pread(a, first.data(), first.size(), at);
        if (n <= 0 || pread(b, second.data(), static_cast<std::size_t>(n), at) != n) return false;
        for (ssize_t i = 0; i < n; ++i) {
            std::int64_t place = at + i;
            bool inRecord = recordOffset >= 0 && place >= recordOffset &&
                            place < recordOffset + static_cast<std::int64_t>(ConfigBlockBytes);
            if (!inRecord && first[i] != second[i]) return false;
        }
        at += n;
    }
    return true;
}

void CloseProgram(RefreshedProgram& p)
{
    if (p.InstalledFd >= 0) close(p.InstalledFd);
    if (p.BoardFd >= 0) close(p.BoardFd);
    p.InstalledFd = p.BoardFd = -1;
}

std::string SaveFailure(const RefreshedProgram& p, int error)
{
    return p.Board + ": not refreshed, " + SaveFailureText(error) + "; the board is as it was";
}

// Makes the program's new file ready beside the board's copy, unless that is
// the installed program already.
bool Prepare(RefreshedProgram& p)
{
    bool shell = std::strcmp(p.Name, ShellName) == 0;
    p.Current = SameBytes(p.InstalledFd, p.BoardFd, shell ? p.RecordOffset : -1);
    if (p.Current) return true;
    int error = ExePrepareReplacement(p.Board.c_str(), p.BoardFd, p.InstalledFd, p.RecordOffset,
                                      shell ? &p.Record : nullptr, shell ? ConfigBlockBytes : 0, p.Replacement);
    if (error == DosOk) return true;
    AdminError(SaveFailure(p, error));
    return false;
}

int Refresh(RefreshedProgram (&programs)[2])
{
    for (RefreshedProgram& p : programs)
        if (!OpenPrograms(p)) return AdminFailed;
    if (!ReadShellRecords(programs[1])) return AdminFailed;
    for (RefreshedProgram& p : programs)
        if (!Prepare(p)) return AdminFailed;
    // The interpreter first: a session that starts in between finds the new
    // interpreter beside the old shell, as every session still running does.
    for (RefreshedProgram& p : programs) {
        if (p.Current) {
            std::printf("%s is the installed program already\n", p.Board.c_str());
            continue;
        }
        int error = ExePutReplacement(p.Replacement);
        if (error != DosOk) {
            AdminError(p.Board + ": not refreshed, " + SaveFailureText(error));
            return AdminFailed;
        }
        std::printf("%s refreshed from %s%s\n", p.Board.c_str(), p.Installed.c_str(),
                    std::strcmp(p.Name, ShellName) == 0 ? ", its own settings kept" : "");
    }
    return std::fflush(stdout) == 0 ? AdminOk : AdminFailed;
}

}  // namespace

int RunRefresh(int argc, char** argv)
{
    if (argc != 1) return AdminUsageOf("refresh DIR");
    char board[PATH_MAX];
    std::string installed;
    if (realpath(argv[0], board) == nullptr) {
        AdminError(std::string(argv[0]) + ": " + std::strerror(errno));
        return AdminFailed;
    }
    if (!InstalledDir(installed)) {
        AdminError("the directory of the installed programs cannot be read from /proc/self/exe");
        return AdminFailed;
    }
    if (installed == board) {
        AdminError(std::string(board) + " holds the installed programs themselves; refresh a board's copy");
        return AdminUsage;
    }
    if (!CheckBoardDir(board)) return AdminFailed;
    RefreshedProgram programs[2];
    for (RefreshedProgram& p : programs) {
        p.Name = &p == &programs[0] ? InterpreterName : ShellName;
        p.Installed = installed + "/" + p.Name;
        p.Board = std::string(board) + "/" + p.Name;
    }
    int status = Refresh(programs);
    for (RefreshedProgram& p : programs) {
        ExeDropReplacement(p.Replacement);
        CloseProgram(p);
    }
    return status;
}
