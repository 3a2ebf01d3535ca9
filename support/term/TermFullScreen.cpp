// The full-screen renderer of the configuration mode: the screen model shown
// through ncursesw, loaded only when the full screen starts (CursesLibrary.h),
// with the resize, the cursor's shapes and the signal path's restore.
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>

#include <langinfo.h>
#include <unistd.h>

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
constexpr int UndoBytes = 128;  // what the signal path writes to leave the full screen
constexpr char TooSmallNotice[] = "Belkarn needs a terminal of at least 80 x 25 for the configuration screen";

struct TermFullScreenStateRecord {
    const CursesLibraryRecord* Library;  // curses, once the full screen has loaded it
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

TermFullScreenStateRecord TermFullScreenState = {};
volatile std::sig_atomic_t TermResizeSeen = 0;  // SIGWINCH since the last refresh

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
    return TermWindowSize(width, height) && width >= ScreenColumns && height >= ScreenRows;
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
    if (TermFullScreenState.Mode == ColourMode::Sixteen) return static_cast<short>(1 + bg * 16 + fg);
    return static_cast<short>(AnsiOfPc[bg] * 8 + (7 - AnsiOfPc[fg & 7]));
}

void StartColours()
{
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    TermFullScreenState.Mode = ColourMode::None;
    if (!curses.HasColors() || curses.StartColor() != OK) return;
    if (*curses.Colors >= 16 && *curses.ColorPairs >= 129)
        TermFullScreenState.Mode = ColourMode::Sixteen;
    else if (*curses.Colors >= 8 && *curses.ColorPairs >= 64)
        TermFullScreenState.Mode = ColourMode::Eight;
    else
        return;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < (TermFullScreenState.Mode == ColourMode::Sixteen ? 16 : 8); ++fg) {
            short pair = PairOf(fg, bg);
            short ansiFg = static_cast<short>(AnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0));
            if (pair != 0) curses.InitPair(pair, ansiFg, AnsiOfPc[bg]);
        }
}

void StartCurses()
{
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    curses.SetTerm(TermFullScreenState.Curses);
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
    if (TermFullScreenState.UndoCount < UndoBytes)
        TermFullScreenState.Undo[TermFullScreenState.UndoCount++] = static_cast<char>(c);
    return c;
}

// The bytes that undo the full screen, as endwin would send them, prepared
// now so that the signal path only has to write them: mouse reports off,
// attributes and cursor normal, keypad off, the alternate screen left.
void PrepareSignalRestore(bool mouseReporting)
{
    TermFullScreenState.UndoCount = 0;
    if (mouseReporting)
        for (const char* c = "\033[?1006l\033[?1003l"; *c != '\0'; ++c) PutUndoByte(*c);
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
        TermInfoPut(TermCapability(name), PutUndoByte);
    ConsoleSetSignalRestore(TermFullScreenState.Undo, TermFullScreenState.UndoCount);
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
    sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &resize, on ? &TermFullScreenState.WaitMask : nullptr);
    sigdelset(&TermFullScreenState.WaitMask, SIGWINCH);
    TermResizeSeen = 0;
}

// The curses library, loaded now; false after a line saying why it cannot be.
bool LoadCurses()
{
    const char* why = nullptr;
    TermFullScreenState.Library = CursesLibrary(why);
    if (TermFullScreenState.Library != nullptr) return true;
    StdWrite("Belkarn cannot show the configuration screen without the ncursesw library");
    if (why != nullptr) {
        StdWrite(": ");
        StdWriteRaw(why, int(std::strlen(why)));
    }
    StdWriteLn();
    return false;
}

// What shows a PC byte: its Unicode glyph on a UTF-8 locale, else the byte
// as the locale reads it; never a control code.
wchar_t GlyphOf(unsigned char c)
{
    if (TermFullScreenState.Utf8) return static_cast<wchar_t>(Cp437ToUnicode(c));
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
    if (TermFullScreenState.Mode == ColourMode::None) {
        if (fg >= 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
    } else {
        pair = PairOf(fg, bg);
        if (fg >= 8 && TermFullScreenState.Mode == ColourMode::Eight) attrs |= A_BOLD;
    }
    wchar_t text[2] = {GlyphOf(cell.Char), L'\0'};
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    cchar_t shown;
    curses.SetCchar(&shown, text, attrs, pair, nullptr);
    curses.WMove(*curses.StdScr, row - 1, column - 1);
    curses.WAddWch(*curses.StdScr, &shown);
}

bool SameCell(ScreenCell a, ScreenCell b) { return a.Char == b.Char && a.Attr == b.Attr; }

void ShowCursorShape(CursorShape shape)
{
    TermFullScreenState.Library->CursSet(shape == CursorShape::Hidden ? 0 : shape == CursorShape::HalfBlock ? 2 : 1);
}

// After SIGWINCH: curses takes the new size; below 80 x 25 the screen shows
// one line saying so instead of the model, and at 80 x 25 or more again the
// whole model is drawn afresh (top left).
void ApplyResize()
{
    TermResizeSeen = 0;
    int width = 0, height = 0;
    if (!TermWindowSize(width, height) || width <= 0 || height <= 0) return;
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    curses.ResizeTerm(height, width);
    TermFullScreenState.TooSmall = width < ScreenColumns || height < ScreenRows;
    TermFullScreenState.ShownValid = false;
    curses.ClearOk(*curses.CurScr, TRUE);
    if (!TermFullScreenState.TooSmall) return;
    curses.WErase(*curses.StdScr);
    curses.WMove(*curses.StdScr, 0, 0);
    curses.WAddNStr(*curses.StdScr, TooSmallNotice, width);
    curses.WRefresh(*curses.StdScr);
}

// Every orderly way out comes here (through RestoreTerminal): mouse reports
// off, curses ended, which leaves the alternate screen. A signal writes the
// bytes PrepareSignalRestore made instead.
void EndFullScreenHook()
{
    if (!TermFullScreenState.FullScreen) return;
    TermFullScreenState.FullScreen = false;
    TermInputEndFullScreen();
    TermFullScreenState.Library->EndWin();
    ConsoleSetSignalRestore(nullptr, 0);
    CatchResize(false);
    TermUseShellSink();
}

}  // namespace

bool ScreenBeginFullScreen()
{
    if (TermFullScreenState.FullScreen) return true;
    if (!TerminalIsBigEnough()) {
        RefuseFullScreen();
        return false;
    }
    if (!LoadCurses()) return false;
    std::setlocale(LC_ALL, "");
    TermFullScreenState.Utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Curses reads the description for itself; the shell-mode console keeps its own.
    TermFullScreenState.Curses = TermFullScreenState.Library->NewTerm(nullptr, stdout, stdin);
    if (TermFullScreenState.Curses == nullptr) {
        RefuseFullScreen();
        return false;
    }
    StartCurses();
    TermFullScreenState.FullScreen = true;
    TermFullScreenState.ShownValid = false;
    TermFullScreenState.TooSmall = false;
    if (!TermFullScreenState.HookAdded) ConsoleAddRestoreHook(EndFullScreenHook);
    TermFullScreenState.HookAdded = true;
    ScreenSetSink(&FullScreenSink);
    CatchResize(true);
    TermFullScreenState.Library->WClear(*TermFullScreenState.Library->StdScr);
    ScreenRefresh();
    PrepareSignalRestore(TermInputBeginFullScreen());
    return true;
}

const sigset_t* TermWaitMask() { return TermFullScreenState.FullScreen ? &TermFullScreenState.WaitMask : nullptr; }

bool TermScreenTooSmall() { return TermFullScreenState.FullScreen && TermFullScreenState.TooSmall; }

// Sends the cells that differ from what the terminal shows, then the
// cursor. A cursor that goes away goes before the cells are sent and one
// that shows shows after them (curses sends a change of shape at once), so
// that a visible cursor means the screen it stands on is there.
void ScreenRefresh()
{
    if (!TermFullScreenState.FullScreen) return;
    if (TermResizeSeen) ApplyResize();
    if (TermFullScreenState.TooSmall) return;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            ScreenCell cell = ScreenCellAt(column, row);
            ScreenCell& shown = TermFullScreenState.Shown[row - 1][column - 1];
            if (TermFullScreenState.ShownValid && SameCell(cell, shown)) continue;
            DrawCell(column, row, cell);
            shown = cell;
        }
    CursorShape shape = ScreenCursorShape();
    bool reshaped = !TermFullScreenState.ShownValid || shape != TermFullScreenState.ShownShape;
    if (reshaped && shape == CursorShape::Hidden) ShowCursorShape(shape);
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    curses.WMove(*curses.StdScr, ScreenCursorRow() - 1, ScreenCursorColumn() - 1);
    curses.WRefresh(*curses.StdScr);
    if (reshaped && shape != CursorShape::Hidden) ShowCursorShape(shape);
    TermFullScreenState.ShownShape = shape;
    TermFullScreenState.ShownValid = true;
}

// The orderly end also releases curses' screen (the hook, which also runs
// on the run-time error's way out, only puts the terminal back).
void ScreenEndFullScreen()
{
    if (!TermFullScreenState.FullScreen) return;
    ScreenRefresh();
    EndFullScreenHook();
    TermFullScreenState.Library->DelScreen(TermFullScreenState.Curses);
    TermFullScreenState.Curses = nullptr;
}
