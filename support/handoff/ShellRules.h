// The shell's rules as the interpreter receives them. Format, writer and
// reader live here together so that the two programs cannot drift apart;
// the refusals that come back, in the interpreter's answer, are Handoff.h's.
//
// The rules reach the bundled interpreter with every command the shell asks
// its companion to run (support/handoff/CompanionLink.h), the path layer's
// directory summaries among them. A program the shell starts itself (an
// operator's COMMAND.COM, or the interpreter started by hand) finds them on
// descriptor 4 (HandoffRulesFd, support/handoff/Handoff.h, which has the
// whole hand-over): a pipe that the shell fills completely and closes before the
// child runs, with the rules alone (at most 2 KB, which a new pipe always
// takes without waiting for its reader), which the interpreter reads to its
// end at start-up and closes, so that programs it starts never see it.
// Nothing a caller can set reaches either. The bytes are:
//
//     "BKRULES1"                       eight bytes
//     records of: tag byte, length byte, that many bytes
//       'D'  the locked directory words (DirList), blank-separated
//       'E'  one protected-list entry (at most 12 characters), in list order
//       'Y'  the protected list is in force (length 0)
//       'L'  the locked-files reply (LockedReply)
//       'R'  the directory reply (DirReply)
//       'G'  the DOS path of the activity log, as the shell has it
//       'F'  the DOS path of the protected-file list, as the shell has it
//       'S'  one of the path layer's directory summaries (DosPath.h): the
//            directory's device, inode, change time in seconds and in
//            nanoseconds (8, 8, 8 and 4 bytes, little-endian)
//       'N'  a piece of the names of the summary before it (each name ended
//            by a NUL; the pieces joined in order hold them all)
//       'Z'  the end (length 0); nothing may follow it
//
// Anything else (an unknown tag, a record cut short, a 51st entry, no end
// record, names with no summary before them or more than a summary holds)
// makes the whole of it unreadable: the interpreter then runs no line. The
// record itself (EncodeShellRules) holds no summaries: the shell's pipe adds
// the ones its path layer keeps at each run, and the interpreter takes them
// over, each to be used only while its directory is unchanged (up to
// ShellRulesMaxBytes + ShellRulesMaxSummariesBytes, about 8.4 KB, in all).
#pragma once

#include <cstddef>
#include <string_view>

#include "support/dos/DosPath.h"
#include "support/text/Text.h"

constexpr int ShellRulesMaxEntries = 50;
constexpr int ShellRulesEntryChars = 12;

struct ShellRulesRecord {
    Str DirList;
    Text<ShellRulesEntryChars> ProtectedFiles[ShellRulesMaxEntries];
    int ProtectedCount = 0;
    bool ProtectedLoaded = false;
    Str LockedReply;
    Str DirReply;
    Str LogFileName;
    Str ExtListFileName;
};

// The magic, five full texts, fifty entries and the two flag records.
constexpr std::size_t ShellRulesMaxBytes = 8 + 5 * (2 + 255) + ShellRulesMaxEntries * (2 + ShellRulesEntryChars) + 2 +
                                           2;

// The summaries the pipe may add: every slot's record and its names in
// pieces of at most 255 bytes.
constexpr std::size_t ShellRulesSummaryBytes = 28;
constexpr std::size_t ShellRulesMaxNamePieces = (DosSummaryNameBytes + 254) / 255;
constexpr std::size_t ShellRulesMaxSummariesBytes =
    DosSummarySlots * (2 + ShellRulesSummaryBytes + ShellRulesMaxNamePieces * 2 + DosSummaryNameBytes);

struct ShellRulesBytes {
    char Bytes[ShellRulesMaxBytes];
    std::size_t Size = 0;
};

void EncodeShellRules(const ShellRulesRecord& rules, ShellRulesBytes& out);

// False when bytes are not one whole rules record (rules is then reset).
bool DecodeShellRules(const char* bytes, std::size_t size, ShellRulesRecord& rules);

// The shell's side: the encoded rules with the path layer's directory
// summaries before their end record, laid out in out. Returns the size, or
// 0 when they do not fit capacity.
std::size_t ShellRulesWithSummaries(const ShellRulesBytes& bytes, char* out, std::size_t capacity);

// A new pipe holding the encoded rules alone, its write end already closed.
// Returns the read end (close-on-exec), or -1.
int ShellRulesPipe(const ShellRulesBytes& bytes);

// Hands the directory summaries among whole rules bytes to the path layer
// (DosAdoptSummary); returns how many it took.
int AdoptShellSummaries(const char* bytes, std::size_t size);

// The interpreter's side: reads descriptor 4 to its end and closes it; the
// directory summaries in it go to the path layer. TakeShellRulesBytes does the
// same for rules that arrived with a command.
enum class ShellRulesArrival : unsigned char {
    Given,     // rules holds the shell's rules
    NotGiven,  // descriptor 4 is not a pipe: not started by the shell
    Unreadable,
};
ShellRulesArrival ReceiveShellRules(ShellRulesRecord& rules);
ShellRulesArrival TakeShellRulesBytes(const char* bytes, std::size_t size, ShellRulesRecord& rules);
