// The screen on a real terminal: the start-up probe of the terminal
// description, the screen console's output in shell mode (the description
// read by TermInfo.cpp, no curses library), and the full-screen renderer of
// the configuration mode (ncursesw, loaded only then: CursesLibrary.h).
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/screen/Crt.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/system/Console.h"
#include "support/system/Sound.h"
#include "support/term/CursesLibrary.h"
#include "support/term/TermInfo.h"
#include "support/term/TermShared.h"
#include "support/text/CodePage.h"

namespace {

// How colours reach the terminal: 16 foreground colours, 8 with bright ones
// as bold, or none at all (bold and reverse only).
enum class ColourMode : unsigned char { None, Eight, Sixteen };

constexpr int StepPauseMs = 6;  // one step of GrowFrame or of the slide-in
constexpr int OutBytes = 512;
constexpr int UndoBytes = 128;  // what the signal path writes to leave the full screen
constexpr char TooSmallNotice[] = "Belkarn needs a terminal of at least 80 x 25 for the configuration screen";
constexpr int MaxCapabilityBytes = 256;  // one instantiated capability (a cursor move, a colour)

struct TermScreenStateRecord {
    bool TermInfo;       // the terminal description was found
    bool StdoutTerminal; // standard output is a terminal
    int Colours;         // colours of the description, -1 when unknown
    const CursesLibraryRecord* Library;  // curses, once the full screen has loaded it
    char Out[OutBytes];  // terminfo output of one shell-mode console call
    int OutCount;
    bool FullScreen;
    bool HookAdded;
    bool Utf8;
    ColourMode Mode;
    SCREEN* Curses;
    ScreenCell Shown[ScreenRows][ScreenColumns];  // what the terminal shows now
    bool ShownValid;
    int ShownColumn, ShownRow;
    CursorShape ShownShape;
    bool TooSmall;          // resized below 80 x 25: the notice shows, not the model
    sigset_t WaitMask;      // the mask key waits use: SIGWINCH let through
    char Undo[UndoBytes];   // the bytes that leave the full screen (signal path)
    int UndoCount;
};

TermScreenStateRecord TermScreenState = {};
volatile std::sig_atomic_t TermResizeSeen = 0;  // SIGWINCH since the last refresh

// PC colour numbers in ANSI order: the PC has blue where ANSI has red.
constexpr short AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- Shell mode: terminfo strings into a small buffer, written at once. ---

int PutOutByte(int c)
{
    if (TermScreenState.OutCount == OutBytes) {
        StdWriteRaw(TermScreenState.Out, TermScreenState.OutCount);
        TermScreenState.OutCount = 0;
    }
    TermScreenState.Out[TermScreenState.OutCount++] = static_cast<char>(c);
    return c;
}

void PutString(const char* text) { TermInfoPut(text, PutOutByte); }

// A parameterised capability with its parameters filled in; nothing when
// the description lacks it.
void PutFormatted(const char* capability, std::initializer_list<int> params)
{
    char text[MaxCapabilityBytes];
    const char* pattern = TermCapability(capability);
    if (pattern != nullptr && TermInfoFormat(pattern, params.begin(), int(params.size()), text, sizeof text) >= 0)
        PutString(text);
}

void FlushOut()
{
    StdWriteRaw(TermScreenState.Out, TermScreenState.OutCount);
    TermScreenState.OutCount = 0;
}

// Escapes go out only to a terminal whose description can place the cursor.
bool Escapes() { return TermScreenState.StdoutTerminal && TermScreenState.TermInfo && TermCapability("cup") != nullptr; }

// The window size in cells that the kernel keeps for standard output's
// terminal; false when it keeps none (not a terminal). (term.h takes the
// names columns and lines for macros.)
bool WindowSize(int& width, int& height)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    width = size.ws_col;
    height = size.ws_row;
    return true;
}

// One dimension of the terminal: the kernel's, else the description's
// (capability "lines" or "cols"), else the PC screen's.
int TerminalDimension(bool wantRows, const char* capability, int fallback)
{
    int width = 0, height = 0;
    if (WindowSize(width, height) && (wantRows ? height : width) > 0) return wantRows ? height : width;
    int described = TermInfoNumber(capability);
    return described > 0 ? described : fallback;
}

int TerminalRows() { return TerminalDimension(true, "lines", ScreenRows); }
int TerminalColumns() { return TerminalDimension(false, "cols", ScreenColumns); }

// The model's rows stand on the terminal's bottom rows: row 25 is its last.
void PutCursorAddress(int column, int row)
{
    int terminalRow = TerminalRows() - ScreenRows + row - 1;
    if (terminalRow < 0) terminalRow = 0;
    PutFormatted("cup", {terminalRow, column - 1});
}

// Attribute 7 is left to the terminal's own colours; any other attribute is
// drawn in the PC colours the terminal has.
void PutAttr(unsigned char attr)
{
    PutString(TermCapability("sgr0"));
    if (attr == 7) return;
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    bool bright = fg >= 8;
    if (TermScreenState.Colours >= 8) {
        int ansiFg = AnsiOfPc[fg & 7] + (bright && TermScreenState.Colours >= 16 ? 8 : 0);
        PutFormatted("setaf", {ansiFg});
        PutFormatted("setab", {AnsiOfPc[bg]});
        if (bright && TermScreenState.Colours < 16) PutString(TermCapability("bold"));
    } else {
        if (bright) PutString(TermCapability("bold"));
        if (bg != 0) PutString(TermCapability("rev"));
    }
    if (attr & 0x80) PutString(TermCapability("blink"));
}

// Control bytes are glyphs in the model but commands to a terminal.
char Printable(char c)
{
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return ' ';
    return byte < 0x20 && c != '\r' && c != '\n' ? '?' : byte == 0x7F ? '?' : c;
}

void ShellWrite(const char* bytes, int count)
{
    bool escapes = Escapes();
    if (escapes) PutAttr(CrtAttr());
    for (int i = 0; i < count; ++i) PutOutByte(Printable(bytes[i]));
    if (escapes) PutString(TermCapability("sgr0"));
    FlushOut();
}

// A wrap after column 80 needs no line end where the terminal is 80 columns
// wide and wraps by itself at once (automatic margins without the xterm
// "pending wrap" behaviour); everywhere else CR LF keeps the two in step.
void ShellLineEnd(bool wrapped)
{
    if (wrapped) {
        if (!Escapes()) return;
        bool wrapsAtOnce = TerminalColumns() == ScreenColumns && TermInfoFlag("am") > 0 && TermInfoFlag("xenl") <= 0;
        if (wrapsAtOnce) return;
    }
    StdWriteRaw("\r\n", 2);
}

void ShellGotoXY(int column, int row)
{
    if (!Escapes()) return;
    PutCursorAddress(column, row);
    FlushOut();
}

void ShellClear()
{
    if (!Escapes()) return;
    PutString(TermCapability("clear"));
    PutCursorAddress(1, 1);
    FlushOut();
}

constexpr ScreenSink ShellSink = {ShellGotoXY, nullptr, ShellWrite, ShellLineEnd, ShellClear, nullptr};

}  // namespace

// The terminal description of TERM, set up without starting curses and
// without writing anything. The display counts as monochrome when there is
// no usable description (TERM unset, unknown or "dumb") or it has fewer than
// 8 colours.
void ScreenStartup()
{
    TermScreenState.StdoutTerminal = isatty(STDOUT_FILENO) == 1;
    const char* name = std::getenv("TERM");
    TermScreenState.TermInfo = TermInfoLoad(name);
    TermScreenState.Colours = TermScreenState.TermInfo ? TermInfoNumber("colors") : -1;
    bool dumb = name == nullptr || std::strcmp(name, "dumb") == 0;
    ScreenSetMonochrome(!TermScreenState.TermInfo || dumb || TermScreenState.Colours < 8);
    ScreenSetSink(&ShellSink);
}

// --- The full-screen renderer. ---

namespace {

void StepPause()
{
    ScreenRefresh();
    Pause(StepPauseMs);
}

constexpr ScreenSink FullScreenSink = {nullptr, nullptr, nullptr, nullptr, nullptr, StepPause};

bool TerminalIsBigEnough()
{
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
    int width = 0, height = 0;
    return WindowSize(width, height) && width >= ScreenColumns && height >= ScreenRows;
}

void RefuseFullScreen()
{
    StdWrite("Belkarn needs a terminal of at least 80 x 25 for the configuration screen");
    StdWriteLn();
}

// One colour pair per PC foreground and background. Sixteen colours need
// 128 pairs; with eight, pair 0 (the terminal's white on black) stands for
// light grey on black, so 64 pairs do.
short PairOf(int fg, int bg)
{
    if (TermScreenState.Mode == ColourMode::Sixteen) return static_cast<short>(1 + bg * 16 + fg);
    return static_cast<short>(AnsiOfPc[bg] * 8 + (7 - AnsiOfPc[fg & 7]));
}

void StartColours()
{
    const CursesLibraryRecord& curses = *TermScreenState.Library;
    TermScreenState.Mode = ColourMode::None;
    if (!curses.HasColors() || curses.StartColor() != OK) return;
    if (*curses.Colors >= 16 && *curses.ColorPairs >= 129)
        TermScreenState.Mode = ColourMode::Sixteen;
    else if (*curses.Colors >= 8 && *curses.ColorPairs >= 64)
        TermScreenState.Mode = ColourMode::Eight;
    else
        return;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < (TermScreenState.Mode == ColourMode::Sixteen ? 16 : 8); ++fg) {
            short pair = PairOf(fg, bg);
            short ansiFg = static_cast<short>(AnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0));
            if (pair != 0) curses.InitPair(pair, ansiFg, AnsiOfPc[bg]);
        }
}

void EndFullScreenHook();

void StartCurses()
{
    const CursesLibraryRecord& curses = *TermScreenState.Library;
    curses.SetTerm(TermScreenState.Curses);
    curses.Raw();
    curses.NoEcho();
    curses.NoNl();
    curses.Keypad(*curses.StdScr, TRUE);  // the keys then send what the description says
    curses.Meta(*curses.StdScr, TRUE);
    curses.TypeAhead(-1);                 // keys are read elsewhere: never hold output back for them
    curses.LeaveOk(*curses.StdScr, FALSE);
    StartColours();
}

int PutUndoByte(int c)
{
    if (TermScreenState.UndoCount < UndoBytes) TermScreenState.Undo[TermScreenState.UndoCount++] = static_cast<char>(c);
    return c;
}

// The bytes that undo the full screen, as endwin would send them, prepared
// now so that the signal path only has to write them: mouse reports off,
// attributes and cursor normal, keypad off, the alternate screen left.
void PrepareSignalRestore(bool mouseReporting)
{
    TermScreenState.UndoCount = 0;
    if (mouseReporting)
        for (const char* c = "\033[?1006l\033[?1003l"; *c != '\0'; ++c) PutUndoByte(*c);
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
        TermInfoPut(TermCapability(name), PutUndoByte);
    ConsoleSetSignalRestore(TermScreenState.Undo, TermScreenState.UndoCount);
}

void OnResizeSignal(int) { TermResizeSeen = 1; }

// SIGWINCH is caught while the full screen runs and held back except while
// the key reader waits (TermWaitMask), so a resize always ends a wait.
void CatchResize(bool on)
{
    struct sigaction action{};
    action.sa_handler = on ? OnResizeSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &resize, on ? &TermScreenState.WaitMask : nullptr);
    sigdelset(&TermScreenState.WaitMask, SIGWINCH);
    TermResizeSeen = 0;
}

}  // namespace

const char* TermCapability(const char* name) { return TermInfoString(name); }

namespace {

// The curses library, loaded now; false after a line saying why it cannot be.
bool LoadCurses()
{
    const char* why = nullptr;
    TermScreenState.Library = CursesLibrary(why);
    if (TermScreenState.Library != nullptr) return true;
    StdWrite("Belkarn cannot show the configuration screen without the ncursesw library");
    if (why != nullptr) {
        StdWrite(": ");
        StdWriteRaw(why, int(std::strlen(why)));
    }
    StdWriteLn();
    return false;
}

}  // namespace

bool ScreenBeginFullScreen()
{
    if (TermScreenState.FullScreen) return true;
    if (!TerminalIsBigEnough()) {
        RefuseFullScreen();
        return false;
    }
    if (!LoadCurses()) return false;
    std::setlocale(LC_ALL, "");
    TermScreenState.Utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Curses reads the description for itself; the shell-mode console keeps its own.
    TermScreenState.Curses = TermScreenState.Library->NewTerm(nullptr, stdout, stdin);
    if (TermScreenState.Curses == nullptr) {
        RefuseFullScreen();
        return false;
    }
    StartCurses();
    TermScreenState.FullScreen = true;
    TermScreenState.ShownValid = false;
    TermScreenState.TooSmall = false;
    if (!TermScreenState.HookAdded) ConsoleAddRestoreHook(EndFullScreenHook);
    TermScreenState.HookAdded = true;
    ScreenSetSink(&FullScreenSink);
    CatchResize(true);
    TermScreenState.Library->WClear(*TermScreenState.Library->StdScr);
    ScreenRefresh();
    PrepareSignalRestore(TermInputBeginFullScreen());
    return true;
}

const sigset_t* TermWaitMask() { return TermScreenState.FullScreen ? &TermScreenState.WaitMask : nullptr; }

bool TermScreenTooSmall() { return TermScreenState.FullScreen && TermScreenState.TooSmall; }

namespace {

// What shows a PC byte: its Unicode glyph on a UTF-8 locale, else the byte
// as the locale reads it; never a control code.
wchar_t GlyphOf(unsigned char c)
{
    if (TermScreenState.Utf8) return static_cast<wchar_t>(Cp437ToUnicode(c));
    if (c == 0) return L' ';
    if (c < 0x20 || c == 0x7F) return L'?';
    wint_t wide = btowc(c);
    return wide == WEOF ? L'?' : static_cast<wchar_t>(wide);
}

void DrawCell(int column, int row, ScreenCell cell)
{
    int fg = cell.Attr & 15;
    int bg = (cell.Attr >> 4) & 7;
    attr_t attrs = (cell.Attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (TermScreenState.Mode == ColourMode::None) {
        if (fg >= 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
    } else {
        pair = PairOf(fg, bg);
        if (fg >= 8 && TermScreenState.Mode == ColourMode::Eight) attrs |= A_BOLD;
    }
    wchar_t text[2] = {GlyphOf(cell.Char), L'\0'};
    const CursesLibraryRecord& curses = *TermScreenState.Library;
    cchar_t shown;
    curses.SetCchar(&shown, text, attrs, pair, nullptr);
    curses.WMove(*curses.StdScr, row - 1, column - 1);
    curses.WAddWch(*curses.StdScr, &shown);
}

bool SameCell(ScreenCell a, ScreenCell b) { return a.Char == b.Char && a.Attr == b.Attr; }

void ShowCursorShape(CursorShape shape)
{
    TermScreenState.Library->CursSet(shape == CursorShape::Hidden ? 0 : shape == CursorShape::HalfBlock ? 2 : 1);
}

}  // namespace

namespace {

// After SIGWINCH: curses takes the new size; below 80 x 25 the screen shows
// one line saying so instead of the model, and at 80 x 25 or more again the
// whole model is drawn afresh (top left).
void ApplyResize()
{
    TermResizeSeen = 0;
    int width = 0, height = 0;
    if (!WindowSize(width, height) || width <= 0 || height <= 0) return;
    const CursesLibraryRecord& curses = *TermScreenState.Library;
    curses.ResizeTerm(height, width);
    TermScreenState.TooSmall = width < ScreenColumns || height < ScreenRows;
    TermScreenState.ShownValid = false;
    curses.ClearOk(*curses.CurScr, TRUE);
    if (!TermScreenState.TooSmall) return;
    curses.WErase(*curses.StdScr);
    curses.WMove(*curses.StdScr, 0, 0);
    curses.WAddNStr(*curses.StdScr, TooSmallNotice, width);
    curses.WRefresh(*curses.StdScr);
}

}  // namespace

// Sends the cells that differ from what the terminal shows, then the
// cursor. A cursor that goes away goes before the cells are sent and one
// that shows shows after them (curses sends a change of shape at once), so
// that a visible cursor means the screen it stands on is there.
void ScreenRefresh()
{
    if (!TermScreenState.FullScreen) return;
    if (TermResizeSeen) ApplyResize();
    if (TermScreenState.TooSmall) return;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            ScreenCell cell = ScreenCellAt(column, row);
            ScreenCell& shown = TermScreenState.Shown[row - 1][column - 1];
            if (TermScreenState.ShownValid && SameCell(cell, shown)) continue;
            DrawCell(column, row, cell);
            shown = cell;
        }
    CursorShape shape = ScreenCursorShape();
    bool reshaped = !TermScreenState.ShownValid || shape != TermScreenState.ShownShape;
    if (reshaped && shape == CursorShape::Hidden) ShowCursorShape(shape);
    const CursesLibraryRecord& curses = *TermScreenState.Library;
    curses.WMove(*curses.StdScr, ScreenCursorRow() - 1, ScreenCursorColumn() - 1);
    curses.WRefresh(*curses.StdScr);
    if (reshaped && shape != CursorShape::Hidden) ShowCursorShape(shape);
    TermScreenState.ShownShape = shape;
    TermScreenState.ShownValid = true;
}

namespace {

// Every orderly way out comes here (through RestoreTerminal): mouse reports
// off, curses ended, which leaves the alternate screen. A signal writes the
// bytes PrepareSignalRestore made instead.
void EndFullScreenHook()
{
    if (!TermScreenState.FullScreen) return;
    TermScreenState.FullScreen = false;
    TermInputEndFullScreen();
    TermScreenState.Library->EndWin();
    ConsoleSetSignalRestore(nullptr, 0);
    CatchResize(false);
    ScreenSetSink(&ShellSink);
}

}  // namespace

// The orderly end also releases curses' screen (the hook, which also runs
// on the run-time error's way out, only puts the terminal back).
void ScreenEndFullScreen()
{
    if (!TermScreenState.FullScreen) return;
    ScreenRefresh();
    EndFullScreenHook();
    TermScreenState.Library->DelScreen(TermScreenState.Curses);
    TermScreenState.Curses = nullptr;
}
