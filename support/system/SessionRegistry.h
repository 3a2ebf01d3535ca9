// The sessions on now, for max-sessions, belkarn-admin who and kick.
//
// Each copy of the shell (each executable path) has a directory of its own
// under a run-time directory outside every drive: /run/belkarn/KEY, where
// KEY is the executable's path with "/" turned into "-" (and any byte but
// letters, digits, "_" and "." into "%XX", so that the name is one path
// component; a very long path is cut and followed by a hash of it). Root
// makes /run/belkarn (mode 1777, as /tmp: every account may add its
// sessions, none may remove another's) when it is missing; the package's
// tmpfiles.d makes it at boot. Where /run/belkarn is missing or not
// writable for the account, the account's own /tmp/belkarn-UID (mode 0700)
// serves instead: it counts that account's sessions only.
//
// A session holds the file node.N of that directory, N being its place
// under max-sessions (1 to max-sessions) or, without max-sessions, its
// process id. It holds it with a POSIX record lock (fcntl F_SETLK), which
// the kernel drops when the process ends however it ends, SIGKILL included,
// and which no child inherits; F_GETLK tells anyone the holder's process
// id, so a file whose lock is gone is a free place, whatever it still holds.
// Files are mode 0666: sessions of other accounts take the same places. A
// killed session's file stays: a node's waits for the node's next session,
// one numbered by a process id is cleared by a later session.
//
// The file holds the session's record (SessionRecordBytes, text lines of
// "key value", padded with blanks, ending in "end"), rewritten whole with one
// pwrite, and after it one byte that belkarn-admin kick sets to 'K' before
// it sends SIGHUP, so that the session logs why its line was lost.
#pragma once

#include <climits>
#include <cstddef>
#include <ctime>
#include <sys/types.h>

constexpr char RegistryBase[] = "/run/belkarn";
constexpr char RegistryFallbackPrefix[] = "/tmp/belkarn-";  // followed by the account's uid
constexpr int SessionRecordBytes = 2048;
constexpr off_t SessionKickOffset = SessionRecordBytes;
constexpr char SessionKickMark = 'K';
constexpr int SessionTextChars = 255;

// What the record tells of a session.
struct SessionFacts {
    pid_t Pid = 0;
    int Node = 0;
    char Program[SessionTextChars + 1] = {};  // the shell's executable
    char Account[64] = {};
    char Terminal[SessionTextChars + 1] = {};  // "-" when standard input is none
    char Remote[64] = {};                      // "-" when sshd gave no address
    std::time_t Start = 0;
    std::time_t LastKey = 0;                    // the last key the shell read
    char Directory[SessionTextChars + 1] = {};  // the current DOS directory
    char Command[SessionTextChars + 1] = {};    // the line running, "" at the prompt
};

// The directory of exePath's sessions under base; false when it does not fit.
bool RegistryDirFor(const char* base, const char* exePath, char* out, std::size_t size);

// --- The shell's side. ---

enum class PlaceResult : unsigned char {
    Taken,        // the session has its place
    Full,         // max-sessions places, every one held
    Unavailable,  // no registry directory could be used (why says which)
};

// Takes this session's place: the first free of nodes 1 to maxSessions, or
// node = the process id when maxSessions is 0. facts holds what to record
// (Program, Account, Terminal, Remote, Start; Pid and Node are set here).
// why names the directory or file that could not be used.
PlaceResult TakeSessionPlace(int maxSessions, const SessionFacts& facts, const char*& why);

// The session's facts as the registry has them (after TakeSessionPlace).
SessionFacts& OwnSessionFacts();
bool SessionPlaced();

// Rewrites the record from OwnSessionFacts (a failed write is ignored: who
// then shows the older record).
void PublishSession();

// Notes a key read at the prompt: the record is rewritten at most once a second.
void NoteSessionKey();

// True when belkarn-admin kick has marked this session.
bool SessionKicked();

// The orderly end: a place numbered by the process id is removed, a node
// under max-sessions emptied; either way the lock goes.
void LeaveSessionPlace();

// The account's name from /etc/passwd (no name service, no memory taken);
// its number in decimal when it has none there.
void AccountNameOf(uid_t uid, char* out, std::size_t size);

// --- Readers (belkarn-admin). ---

// The process that holds node file path, or 0 when it is free or cannot be
// opened (F_GETLK; the file is opened without following a link).
pid_t SessionHolder(const char* path);

// Reads the record of node file path; false when it holds no whole record.
bool ReadSessionRecord(const char* path, SessionFacts& facts);

// Marks node file path as kicked; false when it cannot be written.
bool MarkSessionKicked(const char* path);
