// The pseudo-terminal harness: a child on a pty, its output fed to libvterm.
#include "tests/common/harness/PtyHarness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <vterm.h>
}

extern char** environ;

namespace Pty {

namespace {

using Clock = std::chrono::steady_clock;

// How long one poll of the pty may block before the pty is read anyway. Echo
// that the pty's line discipline produces for typed bytes can sit readable
// on the master without waking a poll (seen on Linux 6.x), so a wait never
// trusts one poll for its whole deadline.
constexpr int PollStepMs = 20;

void AppendUtf8(std::string& out, char32_t ch)
{
    auto c = static_cast<std::uint32_t>(ch);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8; a malformed byte stands for itself (U+FFFD would hide it).
std::u32string DecodeUtf8(std::string_view s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b >= 0x80 && b < 0xC0) extra = -1;
        if (extra <= 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
            out += static_cast<char32_t>(b);
            ++i;
            continue;
        }
        char32_t c = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string CellsText(int cols, const VTermScreenCell* cells)
{
    std::string out;
    for (int c = 0; c < cols; ++c) {
        if (cells[c].chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cells[c].chars[k] != 0; ++k) AppendUtf8(out, cells[c].chars[k]);
        c += std::max(0, cells[c].width - 1);
    }
    return TrimRight(out);
}

int ColourIndex(const VTermColor& colour, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;
}

// The child's environment: ours with the options' changes.
std::vector<std::string> ChildEnvironment(const Options& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    auto apply = [&env](const std::string& change) {
        auto eq = change.find('=');
        std::string name = change.substr(0, eq);
        std::erase_if(env, [&name](const std::string& v) {
            return v.compare(0, name.size(), name) == 0 && v.size() > name.size() && v[name.size()] == '=';
        });
        if (eq != std::string::npos) env.push_back(change);
    };
    apply(options.Term.empty() ? std::string("TERM") : "TERM=" + options.Term);
    if (!options.Locale.empty()) apply("LC_ALL=" + options.Locale);
    for (const auto& change : options.Env) apply(change);
    return env;
}

// In the child after forkpty: only async-signal-safe calls up to the exec.
[[noreturn]] void ExecChild(const Options& options, char* const* argv, char* const* envp)
{
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(126);
    if (!options.StdinPath.empty()) {
        int in = open(options.StdinPath.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(126);
        if (in != 0) close(in);
    }
    if (options.OpenFileLimit > 0) {
        rlimit limit{rlim_t(options.OpenFileLimit), rlim_t(options.OpenFileLimit)};
        if (close_range(3, ~0U, 0) != 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execve(options.Program.c_str(), argv, envp);
    _exit(127);
}

}  // namespace

// libvterm calls back into the session through these.
struct SessionCallbacks {
    static int PushLine(int cols, const VTermScreenCell* cells, void* user)
    {
        static_cast<Session*>(user)->PushedLines.push_back(CellsText(cols, cells));
        return 1;
    }
    static int TermProp(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<Session*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->CursorShown = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->AltShown = value->boolean != 0;
        return 1;
    }
    static int Bell(void* user)
    {
        ++static_cast<Session*>(user)->Bells;
        return 1;
    }
    // Answers the program's queries (cursor position, device attributes) as
    // a terminal would.
    static void Output(const char* bytes, size_t count, void* user)
    {
        auto* self = static_cast<Session*>(user);
        if (self->Master < 0) return;
        while (count > 0) {
            ssize_t n = ::write(self->Master, bytes, count);
            if (n <= 0) return;
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }
};

namespace {
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr,                     // damage
    nullptr,                     // moverect
    nullptr,                     // movecursor
    SessionCallbacks::TermProp,  // settermprop
    SessionCallbacks::Bell,      // bell
    nullptr,                     // resize
    SessionCallbacks::PushLine,  // sb_pushline
    nullptr,                     // sb_popline
};
}  // namespace

Session::Session() = default;

Session::~Session()
{
    if (ChildPid > 0 && !Reaped) {
        kill(ChildPid, SIGKILL);
        Reap(0);
    }
    if (Master >= 0) close(Master);
    if (PidFd >= 0) close(PidFd);
    if (Term != nullptr) vterm_free(Term);
}

bool Session::Start(const Options& options)
{
    RowCount = options.Rows;
    ColCount = options.Cols;
    Term = vterm_new(RowCount, ColCount);
    vterm_set_utf8(Term, 1);
    vterm_output_set_callback(Term, SessionCallbacks::Output, this);
    ScreenLayer = vterm_obtain_screen(Term);
    vterm_screen_set_callbacks(ScreenLayer, &ScreenCallbacks, this);
    vterm_screen_enable_altscreen(ScreenLayer, 1);
    vterm_screen_reset(ScreenLayer, 1);

    std::vector<std::string> args;
    args.push_back(options.Argv0.empty() ? options.Program : options.Argv0);
    args.insert(args.end(), options.Args.begin(), options.Args.end());
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(RowCount);
    size.ws_col = static_cast<unsigned short>(ColCount);
    termios mode{};
    termios* initial = nullptr;
    if (!options.MapLfToCrLf) {
        // A fresh pty's mode, minus ONLCR: take it from a probe pty.
        int probeMaster = -1, probeSlave = -1;
        if (openpty(&probeMaster, &probeSlave, nullptr, nullptr, nullptr) == 0) {
            if (tcgetattr(probeSlave, &mode) == 0) {
                mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
                initial = &mode;
            }
            close(probeSlave);
            close(probeMaster);
        }
    }
    ChildPid = forkpty(&Master, nullptr, initial, &size);
    if (ChildPid < 0) {
        ErrorText = std::string("forkpty: ") + std::strerror(errno);
        return false;
    }
    if (ChildPid == 0) ExecChild(options, argv.data(), envp.data());
    fcntl(Master, F_SETFD, FD_CLOEXEC);
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
    PidFd = static_cast<int>(syscall(SYS_pidfd_open, ChildPid, 0));
#endif
    return true;
}

void Session::Feed(const char* bytes, std::size_t count)
{
    Raw.append(bytes, count);
    vterm_input_write(Term, bytes, count);
}

// Reads what the master holds; waits up to `wait` for the first byte. True
// when anything was read.
bool Session::PumpFor(Millis wait)
{
    if (Master < 0 || MasterEnded) return false;
    pollfd fd{Master, POLLIN, 0};
    poll(&fd, 1, std::min<int>(PollStepMs, static_cast<int>(wait.count())));
    bool any = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0) {
            Feed(buffer, static_cast<std::size_t>(n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) MasterEnded = true;
        return any;
    }
}

void Session::Pump() { PumpFor(Millis{0}); }

bool Session::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (Master < 0) return false;
        pollfd fds{Master, POLLOUT | POLLIN, 0};
        if (poll(&fds, 1, static_cast<int>(DefaultDeadline.count())) <= 0) return false;
        if (fds.revents & POLLIN) Pump();
        if (!(fds.revents & POLLOUT)) {
            if (fds.revents & (POLLHUP | POLLERR)) return false;
            continue;
        }
        ssize_t n = ::write(Master, bytes.data(), bytes.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Session::WaitForScreen(const std::function<bool(Session&)>& predicate, Millis deadline)
{
    auto end = Clock::now() + deadline;
    Pump();
    for (;;) {
        if (predicate(*this)) return true;
        auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
        if (left.count() <= 0) return false;
        if (Master < 0 || MasterEnded) {
            // Nothing more can arrive; let the predicate see the final state.
            return predicate(*this);
        }
        PumpFor(left);
    }
}

bool Session::WaitForText(std::string_view text, Millis deadline)
{
    return WaitForScreen([text](Session& s) { return s.Screen().find(text) != std::string::npos; }, deadline);
}

bool Session::WaitForOutput(std::string_view bytes, std::size_t from, Millis deadline)
{
    return WaitForScreen(
        [bytes, from](Session& s) { return s.Raw.size() >= from && s.Raw.find(bytes, from) != std::string::npos; },
        deadline);
}

bool Session::WaitForRawMode(Millis deadline)
{
    return WaitForScreen(
        [](Session& s) {
            termios mode{};
            return s.TerminalMode(mode) && (mode.c_lflag & (ICANON | ECHO)) == 0;
        },
        deadline);
}

bool Session::WaitForKeysRead(Millis deadline)
{
    return WaitForScreen(
        [](Session& s) {
            // The queue is the slave's: looked at through a descriptor of our own.
            int slave = s.Master < 0 ? -1 : ::open(ptsname(s.Master), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            int waiting = -1;
            if (slave >= 0 && ioctl(slave, FIONREAD, &waiting) != 0) waiting = -1;
            if (slave >= 0) ::close(slave);
            return waiting == 0;
        },
        deadline);
}

bool Session::Reap(int options)
{
    if (Reaped) return true;
    if (ChildPid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(ChildPid, &status, options);
    if (r == ChildPid) {
        Reaped = true;
        WaitStatus = status;
    }
    return Reaped;
}

bool Session::Running() { return ChildPid > 0 && !Reap(WNOHANG); }

Exit Session::WaitForExit(Millis deadline)
{
    auto end = Clock::now() + deadline;
    while (!Reap(WNOHANG)) {
        auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
        if (left.count() <= 0 || ChildPid <= 0) return Exit{};
        pollfd fds[2] = {{MasterEnded ? -1 : Master, POLLIN, 0}, {PidFd, POLLIN, 0}};
        poll(fds, 2, std::min<int>(PollStepMs, static_cast<int>(left.count())));
        Pump();
    }
    Pump();
    Exit e;
    e.Ended = true;
    if (WIFEXITED(WaitStatus)) e.Code = WEXITSTATUS(WaitStatus);
    if (WIFSIGNALED(WaitStatus)) e.Signal = WTERMSIG(WaitStatus);
    return e;
}

void Session::HangUp()
{
    Pump();
    if (Master >= 0) close(Master);
    Master = -1;
}

bool Session::SendSignal(int signal)
{
    if (ChildPid <= 0 || Reaped) return false;
    return kill(ChildPid, signal) == 0;
}

bool Session::Resize(int rows, int cols)
{
    if (Master < 0) return false;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(Master, TIOCSWINSZ, &size) != 0) return false;
    RowCount = rows;
    ColCount = cols;
    vterm_set_size(Term, rows, cols);
    return true;
}

bool Session::TerminalMode(termios& mode) { return Master >= 0 && tcgetattr(Master, &mode) == 0; }

std::string Session::Row(int row)
{
    Pump();
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(ColCount));
    for (int c = 0; c < ColCount; ++c)
        vterm_screen_get_cell(ScreenLayer, VTermPos{row - 1, c}, &cells[static_cast<std::size_t>(c)]);
    return CellsText(ColCount, cells.data());
}

std::string Session::RowCp437(int row) { return Utf8ToCp437(Row(row)); }

std::string Session::Screen()
{
    std::string out;
    for (int r = 1; r <= RowCount; ++r) {
        if (r > 1) out += '\n';
        out += Row(r);
    }
    return out;
}

Cell Session::CellAt(int col, int row)
{
    Pump();
    VTermScreenCell raw{};
    vterm_screen_get_cell(ScreenLayer, VTermPos{row - 1, col - 1}, &raw);
    Cell cell;
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && raw.chars[k] != 0; ++k) {
        cell.Chars += static_cast<char32_t>(raw.chars[k]);
        AppendUtf8(cell.Utf8, static_cast<char32_t>(raw.chars[k]));
    }
    if (cell.Utf8.empty()) cell.Utf8 = " ";
    cell.Fg = ColourIndex(raw.fg, true);
    cell.Bg = ColourIndex(raw.bg, false);
    cell.Bold = raw.attrs.bold != 0;
    cell.Blink = raw.attrs.blink != 0;
    cell.Reverse = raw.attrs.reverse != 0;
    cell.Underline = raw.attrs.underline != 0;
    return cell;
}

int Session::CursorRow()
{
    Pump();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Term), &pos);
    return pos.row + 1;
}

int Session::CursorCol()
{
    Pump();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Term), &pos);
    return pos.col + 1;
}

bool Session::CursorVisible()
{
    Pump();
    return CursorShown;
}

bool Session::AltScreen()
{
    Pump();
    return AltShown;
}

const std::vector<std::string>& Session::Scrollback()
{
    Pump();
    return PushedLines;
}

const std::string& Session::RawOutput()
{
    Pump();
    return Raw;
}

int Session::BellCount()
{
    Pump();
    return Bells;
}

// Colours --------------------------------------------------------------

int PcColourFromAnsi(int ansiIndex)
{
    // ANSI black red green yellow blue magenta cyan white -> PC numbers.
    constexpr int Map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (ansiIndex < 0 || ansiIndex > 15) return -1;
    return Map[ansiIndex & 7] + (ansiIndex & 8);
}

int PcForeground(const Cell& cell)
{
    if (cell.Fg == -1) return cell.Bold ? 15 : 7;
    int pc = PcColourFromAnsi(cell.Fg);
    if (pc >= 0 && pc < 8 && cell.Bold) pc += 8;
    return pc;
}

int PcBackground(const Cell& cell)
{
    if (cell.Bg == -1) return 0;
    return PcColourFromAnsi(cell.Bg);
}

int PcAttribute(const Cell& cell)
{
    int fg = PcForeground(cell);
    int bg = PcBackground(cell);
    if (fg < 0 || bg < 0) return -1;
    return bg * 16 + fg + (cell.Blink ? 128 : 0);
}

// Code page 437 ---------------------------------------------------------

namespace {
// The glyphs of bytes 00h-1Fh (00h shows as a blank), and 7Fh-FFh.
constexpr char16_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t HighGlyphs[129] = {
    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF,
    0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1,
    0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593,
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264,
    0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
}  // namespace

char32_t Cp437ToUnicode(unsigned char byte)
{
    if (byte < 0x20) return LowGlyphs[byte];
    if (byte < 0x7F) return byte;
    return HighGlyphs[byte - 0x7F];
}

unsigned char UnicodeToCp437(char32_t ch)
{
    if (ch >= 0x20 && ch < 0x7F) return static_cast<unsigned char>(ch);
    for (int b = 1; b < 0x20; ++b)
        if (LowGlyphs[b] == ch) return static_cast<unsigned char>(b);
    for (int b = 0x7F; b <= 0xFF; ++b)
        if (HighGlyphs[b - 0x7F] == ch) return static_cast<unsigned char>(b);
    return '?';
}

std::string Utf8ToCp437(std::string_view utf8)
{
    std::string out;
    for (char32_t ch : DecodeUtf8(utf8)) out += static_cast<char>(UnicodeToCp437(ch));
    return out;
}

std::string Cp437ToUtf8(std::string_view bytes)
{
    std::string out;
    for (char b : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

// The record -------------------------------------------------------------

namespace {
constexpr std::string_view DefaultLogSlot{
    "\x16"
    "C:\\QUICKBBS\\SYSTEM.LOG",
    23};
constexpr std::string_view DefaultCommandsStart{"COMMAND FORMAT REN"};
}  // namespace

std::int64_t FindConfigRecord(const std::string& exeBytes)
{
    std::int64_t found = -1;
    int count = 0;
    for (std::size_t at = exeBytes.find(DefaultLogSlot); at != std::string::npos;
         at = exeBytes.find(DefaultLogSlot, at + 1)) {
        std::size_t commands = at + Record::LockedCommands1;
        if (at + Record::Bytes > exeBytes.size()) continue;
        if (exeBytes.compare(commands + 1, DefaultCommandsStart.size(), DefaultCommandsStart) != 0) continue;
        found = static_cast<std::int64_t>(at);
        ++count;
    }
    return count == 1 ? found : -1;
}

RecordEdit SetText(std::size_t slotOffset, std::string_view text)
{
    RecordEdit edit;
    edit.Offset = slotOffset;
    edit.Textual = std::string(text.substr(0, 255));
    return edit;
}

RecordEdit SetLogLevel(std::int16_t level)
{
    RecordEdit edit;
    edit.Offset = Record::LogLevel;
    edit.IsLevel = true;
    edit.Level = level;
    return edit;
}

bool PatchedCopy(const std::string& from, const std::string& to, const std::vector<RecordEdit>& edits,
                 std::string& error)
{
    std::string bytes;
    if (!ReadFile(from, bytes)) {
        error = "cannot read " + from;
        return false;
    }
    std::int64_t record = FindConfigRecord(bytes);
    if (record < 0) {
        error = "the configuration record was not found exactly once in " + from;
        return false;
    }
    for (const RecordEdit& edit : edits) {
        auto at = static_cast<std::size_t>(record) + edit.Offset;
        if (edit.IsLevel) {
            auto level = static_cast<std::uint16_t>(edit.Level);
            bytes[at] = static_cast<char>(level & 0xFF);
            bytes[at + 1] = static_cast<char>(level >> 8);
        } else {
            bytes[at] = static_cast<char>(edit.Textual.size());
            bytes.replace(at + 1, edit.Textual.size(), edit.Textual);
        }
    }
    if (!WriteFile(to, bytes) || chmod(to.c_str(), 0755) != 0) {
        error = "cannot write " + to;
        return false;
    }
    return true;
}

// Files ---------------------------------------------------------------

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/belkarn-pty-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) Path = name.data();
}

ScratchDir::~ScratchDir()
{
    if (Path.empty()) return;
    std::error_code ignored;
    // Read-only entries made by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(Path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(Path, ignored);
}

std::string ScratchDir::operator/(std::string_view name) const { return Path + "/" + std::string(name); }

bool ReadFile(const std::string& path, std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

std::string ReadFileOr(const std::string& path, std::string_view missing)
{
    std::string bytes;
    return ReadFile(path, bytes) ? bytes : std::string(missing);
}

bool WriteFile(const std::string& path, std::string_view bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool CopyExecutable(const std::string& from, const std::string& to)
{
    std::string bytes;
    return ReadFile(from, bytes) && WriteFile(to, bytes) && chmod(to.c_str(), 0555) == 0;
}

}  // namespace Pty
