// A pseudo-terminal harness for end-to-end tests: runs a real program on a
// new 80 x 25 pty as its controlling terminal and reads what a user would see
// back through libvterm (an xterm-compatible screen with colours, attributes
// and the cursor).
//
// Typical use:
//
//     Pty::Options options;
//     options.Program = BELKARN_EXE;
//     options.WorkDir = drive.Path;
//     Pty::Session shell;
//     ASSERT_TRUE(shell.Start(options)) << shell.Error();
//     ASSERT_TRUE(shell.WaitForText("C:\\>")) << shell.Screen();
//     shell.Write("dir\r");
//     Pty::Exit end = shell.WaitForExit();
//
// Reading model: there is no background thread. The pty's output is pumped
// into the screen by every Wait* call and, without waiting, by every reader
// (Row, Cell, Screen, Cursor*, RawOutput, ...), so a reader always shows what
// the program had written by the moment it was called. Waits poll the pty with
// a deadline (10 s by default) and return false when it passes: never use a
// sleep to wait for a program, wait for what it shows.
//
// Rows and columns count from 1, as on the PC screen (row 1 is the top).
// All calls are for one thread.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace Pty {

using Millis = std::chrono::milliseconds;
constexpr Millis DefaultDeadline{10000};

// How to start the program.
struct Options {
    std::string Program;            // path of the executable (not searched for)
    std::vector<std::string> Args;  // argv[1..]
    std::string Argv0;              // argv[0]; empty: Program
    // Changes to the harness process's environment, applied in order:
    // "NAME=value" sets or overrides, "NAME" alone removes the variable.
    std::vector<std::string> Env;
    std::string WorkDir;                  // the child's working directory; empty: ours
    std::string Term = "xterm-256color";  // TERM for the child; empty removes TERM
    // LC_ALL for the child, so that code page 437 glyphs arrive as UTF-8;
    // empty leaves the locale variables as they are.
    std::string Locale = "C.UTF-8";
    int Rows = 25;
    int Cols = 80;
    // The pty's output processing turns each LF into CR LF (ONLCR, the pty's
    // default). Off, RawOutput holds exactly the bytes the program wrote and
    // a bare LF shows on the screen as a line feed without a return.
    bool MapLfToCrLf = true;
    // Standard input from this file instead of the pty (for example
    // "/dev/null" for an input that ends at once); output stays on the pty.
    std::string StdinPath;
    // RLIMIT_NOFILE (soft and hard) for the program, which then also starts
    // with no descriptors but 0, 1 and 2 (nothing of ours takes its room);
    // 0 leaves the limit and the descriptors as they are.
    int OpenFileLimit = 0;
};

// One screen cell as the terminal shows it.
struct Cell {
    std::u32string Chars;  // the Unicode characters of the cell (empty: blank)
    std::string Utf8;      // the same, UTF-8 encoded; " " for a blank cell
    int Fg = -1;           // palette index 0-255; -1 default colour, -2 direct RGB
    int Bg = -1;
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
    bool Underline = false;
};

// How the program ended.
struct Exit {
    bool Ended = false;  // false: the deadline passed first
    int Code = -1;       // exit code when it exited, -1 when a signal ended it
    int Signal = 0;      // the signal that ended it, 0 when it exited
};

class Session {
public:
    Session();
    ~Session();  // ends a still-running child with SIGKILL and reaps it
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the program on a new pty (its own session, the pty as its
    // controlling terminal). False when the pty or the fork failed; an exec
    // failure shows as exit code 127. Error() says what went wrong.
    bool Start(const Options& options);
    const std::string& Error() const { return ErrorText; }
    pid_t Pid() const { return ChildPid; }

    // Writes the bytes to the program's terminal, as typed keys (Enter is
    // "\r"). Output is pumped meanwhile so a chatty program cannot block us.
    // False when the pty is closed or the write failed.
    bool Write(std::string_view bytes);

    // Waits until the text stands anywhere on the screen (see Screen()). The
    // text is UTF-8; rows are joined with "\n", so a text can span rows.
    bool WaitForText(std::string_view text, Millis deadline = DefaultDeadline);
    // Waits until the predicate, called after each pump, is true.
    bool WaitForScreen(const std::function<bool(Session&)>& predicate, Millis deadline = DefaultDeadline);
    // Waits until the raw output holds the bytes at or after offset `from`.
    bool WaitForOutput(std::string_view bytes, std::size_t from = 0, Millis deadline = DefaultDeadline);
    // Waits until the pty is in raw input mode (neither canonical input nor
    // echo), as a program sets it when it starts reading keys. Type only
    // after this: bytes that arrive while the pty is still in its cooked mode
    // are echoed and edited by the pty itself, and Ctrl-C raises SIGINT.
    bool WaitForRawMode(Millis deadline = DefaultDeadline);
    // Waits until the program has read every key written to it so far (the
    // pty's input queue is empty; in raw mode, where the queue counts bytes).
    bool WaitForKeysRead(Millis deadline = DefaultDeadline);
    // Waits until the program has ended, pumping its last output meanwhile.
    Exit WaitForExit(Millis deadline = DefaultDeadline);
    // True while the program runs (reaps it when it has ended).
    bool Running();

    // Closes the pty's master side: the program sees a hang-up (SIGHUP,
    // POLLHUP, EIO). Nothing more is read afterwards; the screen stays.
    void HangUp();
    // Sends a signal to the program. False when it has already been reaped.
    bool SendSignal(int signal);
    // Changes the pty's size (the program gets SIGWINCH) and the screen's.
    bool Resize(int rows, int cols);
    // The pty's terminal mode as the program left it (tcgetattr on the
    // master side, valid also after the program ended, until HangUp).
    bool TerminalMode(termios& mode);

    // Reading the screen.
    int Rows() const { return RowCount; }
    int Cols() const { return ColCount; }
    std::string Row(int row);       // UTF-8, trailing blanks removed
    std::string RowCp437(int row);  // the same converted to code page 437 bytes
    std::string Screen();           // every row, joined with "\n"
    Cell CellAt(int col, int row);
    int CursorRow();
    int CursorCol();
    bool CursorVisible();
    bool AltScreen();  // the alternate screen is shown
    // Lines that scrolled off the top, oldest first (UTF-8, trimmed).
    const std::vector<std::string>& Scrollback();
    // Every byte the program wrote to the terminal, from the start.
    const std::string& RawOutput();
    int BellCount();  // BEL bytes seen by the terminal

    // Reads what is waiting on the pty into the screen, without waiting.
    void Pump();

private:
    bool PumpFor(Millis wait);
    bool Reap(int options);
    void Feed(const char* bytes, std::size_t count);
    friend struct SessionCallbacks;  // the libvterm callbacks

    VTerm* Term = nullptr;
    VTermScreen* ScreenLayer = nullptr;
    int Master = -1;
    int PidFd = -1;
    pid_t ChildPid = -1;
    bool MasterEnded = false;
    bool Reaped = false;
    int WaitStatus = 0;
    int RowCount = 25;
    int ColCount = 80;
    bool CursorShown = true;
    bool AltShown = false;
    int Bells = 0;
    std::string Raw;
    std::vector<std::string> PushedLines;
    std::string ErrorText;
};

// Colours. The PC orders red and blue the other way round from ANSI.
// PcColourFromAnsi: ANSI palette index 0-15 to PC colour 0-15; -1 otherwise.
int PcColourFromAnsi(int ansiIndex);
// The PC colour a cell shows: the palette colour, a bright one (+8) when an
// ANSI colour 0-7 is drawn bold; a default foreground counts as light grey
// (7) and a default background as black (0); -1 for anything else.
int PcForeground(const Cell& cell);
int PcBackground(const Cell& cell);
// The PC attribute byte of a cell: background * 16 + foreground, plus 128
// when it blinks; -1 when a colour has no PC equivalent.
int PcAttribute(const Cell& cell);

// Code page 437: the Unicode character of each byte as the renderer shows it,
// and back (a character with no byte gives '?').
char32_t Cp437ToUnicode(unsigned char byte);
unsigned char UnicodeToCp437(char32_t ch);
std::string Utf8ToCp437(std::string_view utf8);
std::string Cp437ToUtf8(std::string_view bytes);

// The configuration record inside a copy of the belkarn executable.
// The record is found by its stored default: the LogFileName slot's length
// byte 22 and "C:\QUICKBBS\SYSTEM.LOG", confirmed by the default first
// LockedCommands line at +0x100. These helpers work on a copy; never patch
// the built program itself.
namespace Record {
constexpr std::size_t Bytes = 3074;
constexpr std::size_t LogFileName = 0x000;
constexpr std::size_t LockedCommands1 = 0x100;
constexpr std::size_t LockedCommands2 = 0x200;
constexpr std::size_t LockedCommands3 = 0x300;
constexpr std::size_t LockedDirs1 = 0x400;
constexpr std::size_t LockedDirs2 = 0x500;
constexpr std::size_t LockedDirs3 = 0x600;
constexpr std::size_t LogLevel = 0x700;  // 16-bit signed, little-endian
constexpr std::size_t ExtListFileName = 0x702;
constexpr std::size_t CarrierCheck = 0x802;
constexpr std::size_t LockedReply = 0x902;
constexpr std::size_t DirReply = 0xA02;
constexpr std::size_t WildcardReply = 0xB02;
}  // namespace Record

// The file offset of the record in the executable's bytes; -1 when it is not
// found or not found exactly once.
std::int64_t FindConfigRecord(const std::string& exeBytes);
// One change to the record: a text slot (length byte + characters, at most
// 255) or the log level.
struct RecordEdit {
    std::size_t Offset = 0;
    std::string Textual;  // used when IsLevel is false
    bool IsLevel = false;
    std::int16_t Level = 0;
};
RecordEdit SetText(std::size_t slotOffset, std::string_view text);
RecordEdit SetLogLevel(std::int16_t level);
// Copies the executable `from` to `to` (mode kept, executable) with the
// edits applied to its record. False with a reason in `error` on failure.
bool PatchedCopy(const std::string& from, const std::string& to, const std::vector<RecordEdit>& edits,
                 std::string& error);

// Files for tests.
// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
struct ScratchDir {
    std::string Path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(std::string_view name) const;  // Path + "/" + name
};
bool ReadFile(const std::string& path, std::string& bytes);
std::string ReadFileOr(const std::string& path, std::string_view missing = "");
bool WriteFile(const std::string& path, std::string_view bytes);
// Copies a program, read-only and executable (mode 0555), so that the
// write-xor-execute rule lets it run even for root.
bool CopyExecutable(const std::string& from, const std::string& to);

}  // namespace Pty
