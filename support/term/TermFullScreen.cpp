// The full-screen renderer of the configuration mode. ncursesw (loaded only
// when the full screen starts: CursesLibrary.h) opens and closes the full
// screen: the terminal's modes, the alternate screen, the keypad, and the
// orderly restore at the end. In between the renderer sends the cells
// itself through the terminal description (TermInfo.h), keeping what the
// terminal shows, its attributes and its cursor from one update to the next,
// so that each update sends only what changed: a key typed into a field is
// its character and nothing more. Also here: the resize, the cursor's shapes
// and the signal path's restore.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <initializer_list>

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

constexpr int StepPauseMs = 6;          // one step of GrowFrame or of the slide-in
constexpr int UndoBytes = 128;          // what the signal path writes to leave the full screen
constexpr int FrameBytes = 8192;        // output of one update, written at once when it fits
constexpr int MaxCapabilityBytes = 64;  // one instantiated cursor move, colour or erase
constexpr char TooSmallNotice[] = "Belkarn needs a terminal of at least 80 x 25 for the configuration screen";

// The capabilities the renderer sends, read once when the full screen starts.
struct Capabilities {
    const char *Cup, *Hpa, *Vpa, *Cuf, *Cuf1, *Cub, *Cub1;  // cursor moves
    const char *Sgr0, *Bold, *Blink, *Rev, *Op;             // attributes
    const char *Setaf, *Setab, *Setf, *Setb;                // colours: ANSI order, PC order
    const char *Ech, *El, *Clear;                           // erasing
    const char *Civis, *Cnorm, *Cvvis;                      // cursor shapes
    const char *Rmam, *Smam;                                // automatic margins off, on
    const char *Ich, *Ich1, *Smir, *Rmir;                   // inserting a cell
    bool Bce;                                               // erasing fills with the current background colour
    bool Msgr;                                              // the cursor may move while attributes are on
    bool Am;                                                // writing the last column wraps
    bool Xenl;                                              // ... only at the next character (the wrap is pending)
};

struct CapabilityName {
    const char* Name;
    const char* Capabilities::*Member;
};

constexpr CapabilityName StringCapabilities[] = {
    {"cup", &Capabilities::Cup},     {"hpa", &Capabilities::Hpa},     {"vpa", &Capabilities::Vpa},
    {"cuf", &Capabilities::Cuf},     {"cuf1", &Capabilities::Cuf1},   {"cub", &Capabilities::Cub},
    {"cub1", &Capabilities::Cub1},   {"sgr0", &Capabilities::Sgr0},   {"bold", &Capabilities::Bold},
    {"blink", &Capabilities::Blink}, {"rev", &Capabilities::Rev},     {"op", &Capabilities::Op},
    {"setaf", &Capabilities::Setaf}, {"setab", &Capabilities::Setab}, {"setf", &Capabilities::Setf},
    {"setb", &Capabilities::Setb},   {"ech", &Capabilities::Ech},     {"el", &Capabilities::El},
    {"clear", &Capabilities::Clear}, {"civis", &Capabilities::Civis}, {"cnorm", &Capabilities::Cnorm},
    {"cvvis", &Capabilities::Cvvis}, {"rmam", &Capabilities::Rmam},   {"smam", &Capabilities::Smam},
    {"ich", &Capabilities::Ich},     {"ich1", &Capabilities::Ich1},   {"smir", &Capabilities::Smir},
    {"rmir", &Capabilities::Rmir},
};

// What the terminal draws a cell with: the PC colour numbers (-1: the
// terminal's own colour) and the modes.
struct Look {
    short Fg, Bg;
    bool Bold, Blink, Reverse;
};

constexpr Look NormalLook = {-1, -1, false, false, false};

struct TermFullScreenStateRecord {
    const CursesLibraryRecord* Library;  // curses, once the full screen has loaded it
    bool FullScreen;
    bool HookAdded;
    bool Utf8;
    ColourMode Mode;
    Capabilities Caps;
    SCREEN* Curses;
    int Width, Height;                            // the terminal's size in cells
    ScreenCell Shown[ScreenRows][ScreenColumns];  // what the terminal shows now
    bool Stale[ScreenRows][ScreenColumns];        // ... except where it may show anything
    bool ShownValid;
    CursorShape ShownShape;
    bool CursorKnown;  // the terminal's cursor stands at CursorColumn, CursorRow
    int CursorColumn, CursorRow;
    bool PenKnown;  // the terminal draws new characters with Pen
    Look Pen;
    bool ClearFirst;         // the next update starts from a cleared screen (after a resize)
    bool TooSmall;           // resized below 80 x 25: the notice shows, not the model
    sigset_t WaitMask;       // the mask key waits use: SIGWINCH let through
    char Frame[FrameBytes];  // the update being made
    int FrameCount;
    char Undo[UndoBytes];  // the bytes that leave the full screen (signal path)
    int UndoCount;
};

TermFullScreenStateRecord TermFullScreenState = {};
volatile std::sig_atomic_t TermResizeSeen = 0;  // SIGWINCH since the last refresh

// --- Starting and ending: curses, the colour mode, the signal path. ---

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

void ReadCapabilities()
{
    Capabilities& caps = TermFullScreenState.Caps;
    for (const CapabilityName& c : StringCapabilities) caps.*c.Member = TermCapability(c.Name);
    caps.Bce = TermInfoFlag("bce") > 0;
    caps.Msgr = TermInfoFlag("msgr") > 0;
    caps.Am = TermInfoFlag("am") > 0;
    caps.Xenl = TermInfoFlag("xenl") > 0;
}

// Colours where the description sets them, 16 where it has that many (the
// bright ones through setaf), else 8 with bright as bold.
ColourMode ModeOfDescription()
{
    const Capabilities& caps = TermFullScreenState.Caps;
    bool ansi = caps.Setaf != nullptr && caps.Setab != nullptr;
    bool pc = caps.Setf != nullptr && caps.Setb != nullptr;
    int colours = TermInfoNumber("colors");
    if (colours >= 16 && ansi) return ColourMode::Sixteen;
    if (colours >= 8 && (ansi || pc)) return ColourMode::Eight;
    return ColourMode::None;
}

// Curses sets the terminal's modes; the first refresh of a cleared screen
// sends what starts the full screen (the alternate screen, the keypad).
void StartCurses()
{
    const CursesLibraryRecord& curses = *TermFullScreenState.Library;
    curses.SetTerm(TermFullScreenState.Curses);
    curses.Raw();
    curses.NoEcho();
    curses.NoNl();
    curses.Keypad(*curses.StdScr, TRUE);  // the keys then send what the description says
    curses.Meta(*curses.StdScr, TRUE);
    curses.TypeAhead(-1);  // keys are read elsewhere: never hold output back for them
    curses.WClear(*curses.StdScr);
    curses.WRefresh(*curses.StdScr);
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
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) TermInfoPut(TermCapability(name), PutUndoByte);
    ConsoleSetSignalRestore(TermFullScreenState.Undo, TermFullScreenState.UndoCount);
}

void OnResizeSignal(int) { TermResizeSeen = 1; }

// SIGWINCH is caught while the full screen runs and held back except while
// the key reader waits (TermWaitMask), so a resize always ends a wait.
void CatchResize(bool on)
{
    struct sigaction action {};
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

// --- The update's output: capabilities and glyphs into one buffer. ---

int PutFrameByte(int c)
{
    if (TermFullScreenState.FrameCount == FrameBytes) {
        StdWriteRaw(TermFullScreenState.Frame, TermFullScreenState.FrameCount);
        TermFullScreenState.FrameCount = 0;
    }
    TermFullScreenState.Frame[TermFullScreenState.FrameCount++] = static_cast<char>(c);
    return c;
}

void PutString(const char* text) { TermInfoPut(text, PutFrameByte); }

void FlushFrame()
{
    StdWriteRaw(TermFullScreenState.Frame, TermFullScreenState.FrameCount);
    TermFullScreenState.FrameCount = 0;
}

// A parameterised capability instantiated into text; its length, or -1 when
// the description lacks it.
int Instantiate(const char* pattern, std::initializer_list<int> params, char (&text)[MaxCapabilityBytes])
{
    if (pattern == nullptr) return -1;
    return TermInfoFormat(pattern, params.begin(), int(params.size()), text, MaxCapabilityBytes);
}

void PutFormatted(const char* pattern, std::initializer_list<int> params)
{
    char text[MaxCapabilityBytes];
    if (Instantiate(pattern, params, text) >= 0) PutString(text);
}

// What shows a PC byte where the locale is not UTF-8: the byte itself where
// the locale reads it as a printable character, else "?"; never a control code.
char PlainByteOf(unsigned char c)
{
    if (c == 0) return ' ';
    wint_t wide = btowc(c);
    return wide == WEOF || std::iswprint(wide) == 0 ? '?' : static_cast<char>(c);
}

// The bytes that show a PC byte: its Unicode glyph in UTF-8 on a UTF-8
// locale, else PlainByteOf. Returns how many (1 to 3).
int GlyphBytes(unsigned char c, char (&out)[4])
{
    if (!TermFullScreenState.Utf8) {
        out[0] = PlainByteOf(c);
        return 1;
    }
    char32_t u = Cp437ToUnicode(c);  // all in the Basic Multilingual Plane
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// --- What the terminal has: its attributes (the pen) and its cursor. ---

bool SameLook(Look a, Look b)
{
    return a.Fg == b.Fg && a.Bg == b.Bg && a.Bold == b.Bold && a.Blink == b.Blink && a.Reverse == b.Reverse;
}

// How a PC attribute is drawn in the colour mode: bit 7 blinks; without
// colours a bright foreground is bold and any background reverse.
Look LookOf(unsigned char attr)
{
    int fg = attr & 15, bg = (attr >> 4) & 7;
    Look look = NormalLook;
    look.Blink = (attr & 0x80) != 0;
    switch (TermFullScreenState.Mode) {
    case ColourMode::None:
        look.Bold = fg >= 8;
        look.Reverse = bg != 0;
        break;
    case ColourMode::Eight: look = {short(fg & 7), short(bg), fg >= 8, look.Blink, false}; break;
    case ColourMode::Sixteen: look = {short(fg), short(bg), false, look.Blink, false}; break;
    }
    return look;
}

// Attributes normal: the only way to switch a mode off.
void ResetPen()
{
    PutString(TermFullScreenState.Caps.Sgr0);
    TermFullScreenState.Pen = NormalLook;
    TermFullScreenState.PenKnown = true;
}

// A PC colour through setaf/setab (ANSI order, bright ones 8 higher) or,
// where the description has only those, setf/setb (the PC's own order).
void PutColour(bool foreground, int colour)
{
    const Capabilities& caps = TermFullScreenState.Caps;
    const char* ansi = foreground ? caps.Setaf : caps.Setab;
    if (ansi != nullptr) PutFormatted(ansi, {AnsiOfPc[colour & 7] + (colour & 8)});
    else PutFormatted(foreground ? caps.Setf : caps.Setb, {colour});
}

// Makes the terminal draw with the attribute's look, sending only what
// differs from what it has now.
void SetPen(unsigned char attr)
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    Look want = LookOf(attr);
    if (s.PenKnown && SameLook(s.Pen, want)) return;
    const Look& pen = s.Pen;  // after a reset, the normal look
    bool modeOff = (pen.Bold && !want.Bold) || (pen.Blink && !want.Blink) || (pen.Reverse && !want.Reverse);
    bool colourOff = (pen.Fg >= 0 && want.Fg < 0) || (pen.Bg >= 0 && want.Bg < 0);
    if (!s.PenKnown || modeOff || colourOff) ResetPen();
    if (want.Fg >= 0 && want.Fg != pen.Fg) PutColour(true, want.Fg);
    if (want.Bg >= 0 && want.Bg != pen.Bg) PutColour(false, want.Bg);
    if (want.Bold && !pen.Bold) PutString(s.Caps.Bold);
    if (want.Blink && !pen.Blink) PutString(s.Caps.Blink);
    if (want.Reverse && !pen.Reverse) PutString(s.Caps.Rev);
    s.Pen = want;
}

// A cursor move, instantiated, and how long it is.
struct Move {
    char Text[MaxCapabilityBytes];
    int Length = -1;
};

void Consider(Move& best, const char* pattern, std::initializer_list<int> params)
{
    char text[MaxCapabilityBytes];
    int length = Instantiate(pattern, params, text);
    if (length < 0 || (best.Length >= 0 && length >= best.Length)) return;
    std::memcpy(best.Text, text, std::size_t(length) + 1);
    best.Length = length;
}

void ConsiderPlain(Move& best, const char* text)
{
    int length = text == nullptr ? -1 : int(std::strlen(text));
    if (length < 0 || (best.Length >= 0 && length >= best.Length)) return;
    std::memcpy(best.Text, text, std::size_t(length) + 1);
    best.Length = length;
}

// The shortest way the description has from where the cursor stands (when
// known) to a cell: cup, or along the row or the column. Model rows and
// columns count from 1 and stand on the terminal's top left.
Move CheapestMove(int column, int row)
{
    const TermFullScreenStateRecord& s = TermFullScreenState;
    Move best;
    Consider(best, s.Caps.Cup, {row - 1, column - 1});
    if (!s.CursorKnown) return best;
    if (row == s.CursorRow) {
        int step = column - s.CursorColumn;
        Consider(best, s.Caps.Hpa, {column - 1});
        if (step > 0) Consider(best, s.Caps.Cuf, {step});
        if (step < 0) Consider(best, s.Caps.Cub, {-step});
        if (step == 1) ConsiderPlain(best, s.Caps.Cuf1);
        if (step == -1) ConsiderPlain(best, s.Caps.Cub1);
    }
    if (column == s.CursorColumn) Consider(best, s.Caps.Vpa, {row - 1});
    return best;
}

bool IsBlank(unsigned char c) { return c == 0 || c == ' '; }

// Whether a cell written with the pen shows as its own look would: a
// blank shows only its background (and reverse), not its foreground, bold
// or blink.
bool ShowsAlike(ScreenCell cell, Look pen)
{
    Look look = LookOf(cell.Attr);
    if (!IsBlank(cell.Char)) return SameLook(look, pen);
    return look.Bg == pen.Bg && look.Reverse == pen.Reverse;
}

// The bytes that rewrite the unchanged cells from the cursor up to (not
// including) column of its row as they stand; -1 when any would show
// otherwise in the look the terminal has.
int GapBytes(int column, int row)
{
    const TermFullScreenStateRecord& s = TermFullScreenState;
    if (!s.CursorKnown || !s.PenKnown || s.CursorRow != row || s.CursorColumn >= column) return -1;
    int bytes = 0;
    char glyph[4];
    for (int c = s.CursorColumn; c < column; ++c) {
        ScreenCell cell = s.Shown[row - 1][c - 1];
        if (!ShowsAlike(cell, s.Pen)) return -1;
        bytes += GlyphBytes(cell.Char, glyph);
    }
    return bytes;
}

void PutGlyph(unsigned char c)
{
    char glyph[4];
    int count = GlyphBytes(c, glyph);
    for (int i = 0; i < count; ++i) PutFrameByte(glyph[i]);
}

// Where a glyph written at column leaves the cursor: one cell on, unknown
// at the terminal's last column (whether and when it wraps differs).
void CursorAfterGlyph(int column, int row)
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    s.CursorKnown = column < s.Width;
    s.CursorColumn = column + 1;
    s.CursorRow = row;
}

// Puts the cursor on a cell: by rewriting the cells before it on its row
// where that is shorter than a move, else by the shortest move. Attributes
// go normal first where the terminal cannot move safely with them on.
void MoveTo(int column, int row)
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    if (s.CursorKnown && s.CursorColumn == column && s.CursorRow == row) return;
    Move move = CheapestMove(column, row);
    int gap = GapBytes(column, row);
    if (gap >= 0 && gap < move.Length) {
        for (int c = s.CursorColumn; c < column; ++c) PutGlyph(s.Shown[row - 1][c - 1].Char);
        s.CursorColumn = column;
        return;
    }
    if (!s.Caps.Msgr && !(s.PenKnown && SameLook(s.Pen, NormalLook))) ResetPen();
    PutString(move.Text);
    s.CursorKnown = true;
    s.CursorColumn = column;
    s.CursorRow = row;
}

// --- Sending the cells that changed. ---

bool SameCell(ScreenCell a, ScreenCell b) { return a.Char == b.Char && a.Attr == b.Attr; }

bool Changed(int column, int row)
{
    const TermFullScreenStateRecord& s = TermFullScreenState;
    return s.Stale[row - 1][column - 1] || !SameCell(ScreenCellAt(column, row), s.Shown[row - 1][column - 1]);
}

// What the terminal shows now, as the update sends it.
void MarkShown(int column, int row)
{
    TermFullScreenState.Shown[row - 1][column - 1] = ScreenCellAt(column, row);
    TermFullScreenState.Stale[row - 1][column - 1] = false;
}

// Blanks of this look can be erased rather than written: the erase fills
// with the current background colour (bce) but drops the modes, which a
// blank shows only in reverse, so wherever the background is a colour.
bool ErasableLook()
{
    const TermFullScreenStateRecord& s = TermFullScreenState;
    return s.Mode != ColourMode::None && s.Caps.Bce;
}

// Whether the terminal's last cell (bottom right) is written at column, row:
// with automatic margins but no pending wrap, writing it scrolls the screen.
bool ScrollsWhenWritten(int column, int row)
{
    const TermFullScreenStateRecord& s = TermFullScreenState;
    return column == s.Width && row == s.Height && s.Caps.Am && !s.Caps.Xenl;
}

// One changed cell: the look, then the glyph.
void SendCell(int column, int row, ScreenCell cell)
{
    SetPen(cell.Attr);
    PutGlyph(cell.Char);
    CursorAfterGlyph(column, row);
}

bool CanInsert()
{
    const Capabilities& caps = TermFullScreenState.Caps;
    return caps.Ich != nullptr || caps.Ich1 != nullptr || (caps.Smir != nullptr && caps.Rmir != nullptr);
}

// Writes a glyph into the row at the cursor, pushing the rest of the row
// right: after one inserted blank, or in insert mode (CanInsert).
void InsertGlyph(unsigned char c)
{
    const Capabilities& caps = TermFullScreenState.Caps;
    if (caps.Ich != nullptr) PutFormatted(caps.Ich, {1});
    else if (caps.Ich1 != nullptr) PutString(caps.Ich1);
    else PutString(caps.Smir);
    PutGlyph(c);
    if (caps.Ich == nullptr && caps.Ich1 == nullptr) PutString(caps.Rmir);
}

// The terminal's last cell where writing it would scroll the screen: written
// with the automatic margins off; else written one cell to its left and
// pushed into place by inserting that cell's own glyph before it; else not
// at all. The cell to its left has been sent already (rows go left to right).
void SendLastCell(int column, int row, ScreenCell cell)
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    if (s.Caps.Rmam != nullptr && s.Caps.Smam != nullptr) {
        MoveTo(column, row);
        SetPen(cell.Attr);
        PutString(s.Caps.Rmam);
        PutGlyph(cell.Char);
        PutString(s.Caps.Smam);
        s.CursorKnown = false;
        return;
    }
    if (column < 2 || !CanInsert()) return;
    MoveTo(column - 1, row);
    SendCell(column - 1, row, cell);
    MoveTo(column - 1, row);
    ScreenCell left = ScreenCellAt(column - 1, row);
    SetPen(left.Attr);
    InsertGlyph(left.Char);
    s.CursorKnown = false;
}

// The run of changed blanks of one look that starts at column: its last
// column, and whether it reaches the terminal's right edge (toEdge).
int BlankRunEnd(int column, int row, bool& toEdge)
{
    unsigned char attr = ScreenCellAt(column, row).Attr;
    int last = column;
    while (last < ScreenColumns && Changed(last + 1, row)) {
        ScreenCell next = ScreenCellAt(last + 1, row);
        if (!IsBlank(next.Char) || next.Attr != attr) break;
        ++last;
    }
    toEdge = last == ScreenColumns && TermFullScreenState.Width == ScreenColumns;
    return last;
}

// Whether a later cell of the row after column changed.
bool ChangedAfter(int column, int row)
{
    for (int c = column + 1; c <= ScreenColumns; ++c)
        if (Changed(c, row)) return true;
    return false;
}

// Erases a run of changed blanks with ech, or el where it runs to the
// edge, where that is shorter than writing the blanks and moving on after
// them; the cursor stays. False, with nothing sent, where it is not.
bool EraseRun(int column, int row)
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    ScreenCell first = ScreenCellAt(column, row);
    if (!IsBlank(first.Char) || !ErasableLook()) return false;
    bool toEdge = false;
    int last = BlankRunEnd(column, row, toEdge);
    int count = last - column + 1;
    char text[MaxCapabilityBytes];
    bool line = toEdge && s.Caps.El != nullptr;
    int erase = line ? Instantiate(s.Caps.El, {}, text) : Instantiate(s.Caps.Ech, {count}, text);
    if (erase < 0) return false;
    int moveOn = ChangedAfter(last, row) ? 4 : 0;  // about a move along the row
    if (erase + moveOn >= count) return false;
    SetPen(first.Attr);
    PutString(text);
    for (int c = column; c <= last; ++c) MarkShown(c, row);
    return true;
}

void SendRow(int row)
{
    for (int column = 1; column <= ScreenColumns; ++column) {
        if (!Changed(column, row)) continue;
        if (ScrollsWhenWritten(column, row)) {
            SendLastCell(column, row, ScreenCellAt(column, row));
            MarkShown(column, row);
            continue;
        }
        MoveTo(column, row);
        if (EraseRun(column, row)) continue;  // its cells now stand as the model has them
        SendCell(column, row, ScreenCellAt(column, row));
        MarkShown(column, row);
    }
}

void PutCursorShape(CursorShape shape)
{
    const Capabilities& caps = TermFullScreenState.Caps;
    if (shape == CursorShape::Hidden) PutString(caps.Civis);
    else PutString(shape == CursorShape::HalfBlock && caps.Cvvis != nullptr ? caps.Cvvis : caps.Cnorm);
}

// Attributes normal and a cleared screen, the cursor at its top left.
void ClearTerminal()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    ResetPen();
    PutString(s.Caps.Clear);
    s.CursorKnown = true;
    s.CursorColumn = 1;
    s.CursorRow = 1;
    s.ClearFirst = false;
}

// After SIGWINCH: curses takes the new size (for its restore at the end);
// below 80 x 25 the screen shows one line saying so instead of the model,
// and at 80 x 25 or more again the whole model is drawn afresh (top left)
// on a cleared screen.
void ApplyResize()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    TermResizeSeen = 0;
    int width = 0, height = 0;
    if (!TermWindowSize(width, height) || width <= 0 || height <= 0) return;
    s.Library->ResizeTerm(height, width);
    s.Width = width;
    s.Height = height;
    s.TooSmall = width < ScreenColumns || height < ScreenRows;
    s.ShownValid = false;
    s.ClearFirst = true;
    if (!s.TooSmall) return;
    ClearTerminal();
    s.ClearFirst = true;
    for (int i = 0; TooSmallNotice[i] != '\0' && i < width; ++i) PutFrameByte(TooSmallNotice[i]);
    s.CursorKnown = false;
}

// Writes the frame as curses writes its end, whatever comes of it: the way
// out of the full screen raises no error of its own.
void FlushFrameQuietly()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    for (int at = 0; at < s.FrameCount;) {
        ssize_t done = write(STDOUT_FILENO, s.Frame + at, std::size_t(s.FrameCount - at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        at += int(done);
    }
    s.FrameCount = 0;
}

// Every orderly way out comes here (through RestoreTerminal, also on the
// run-time error's way out, when an update may be half made): mouse reports
// off, attributes, colours and the cursor put back to normal (curses no
// longer knows what the terminal shows, so its end would not), then curses
// ended, which leaves the alternate screen. A signal writes the bytes
// PrepareSignalRestore made instead.
void EndFullScreenHook()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    if (!s.FullScreen) return;
    s.FullScreen = false;
    TermInputEndFullScreen();
    s.FrameCount = 0;
    ResetPen();
    if (s.Mode != ColourMode::None) PutString(s.Caps.Op);
    PutString(s.Caps.Cnorm);
    FlushFrameQuietly();
    s.Library->EndWin();
    ConsoleSetSignalRestore(nullptr, 0);
    CatchResize(false);
    TermUseShellSink();
}

}  // namespace

bool ScreenBeginFullScreen()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    if (s.FullScreen) return true;
    if (!TerminalIsBigEnough()) {
        RefuseFullScreen();
        return false;
    }
    if (!LoadCurses()) return false;
    ReadCapabilities();
    if (s.Caps.Cup == nullptr) {  // no full screen without cursor addressing
        RefuseFullScreen();
        return false;
    }
    std::setlocale(LC_ALL, "");
    s.Utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Curses reads the description for itself; the renderer uses its own reading.
    s.Curses = s.Library->NewTerm(nullptr, stdout, stdin);
    if (s.Curses == nullptr) {
        RefuseFullScreen();
        return false;
    }
    StartCurses();
    s.Mode = ModeOfDescription();
    TermWindowSize(s.Width, s.Height);
    s.FullScreen = true;
    s.ShownValid = false;
    s.CursorKnown = false;
    s.PenKnown = false;
    s.ClearFirst = false;
    s.TooSmall = false;
    s.FrameCount = 0;
    if (!s.HookAdded) ConsoleAddRestoreHook(EndFullScreenHook);
    s.HookAdded = true;
    ScreenSetSink(&FullScreenSink);
    CatchResize(true);
    ScreenRefresh();
    PrepareSignalRestore(TermInputBeginFullScreen());
    return true;
}

const sigset_t* TermWaitMask() { return TermFullScreenState.FullScreen ? &TermFullScreenState.WaitMask : nullptr; }

bool TermScreenTooSmall() { return TermFullScreenState.FullScreen && TermFullScreenState.TooSmall; }

// Sends the cells that differ from what the terminal shows, then the
// cursor, in one write. A cursor that goes away goes before the cells are
// sent and one that shows shows after them, so that a visible cursor means
// the screen it stands on is there; a hidden cursor is not moved.
void ScreenRefresh()
{
    TermFullScreenStateRecord& s = TermFullScreenState;
    if (!s.FullScreen) return;
    if (TermResizeSeen) ApplyResize();
    if (s.TooSmall) {
        FlushFrame();
        return;
    }
    CursorShape shape = ScreenCursorShape();
    bool reshaped = !s.ShownValid || shape != s.ShownShape;
    if (reshaped && shape == CursorShape::Hidden) PutCursorShape(shape);
    if (s.ClearFirst) ClearTerminal();
    if (!s.ShownValid) std::memset(s.Stale, true, sizeof s.Stale);
    for (int row = 1; row <= ScreenRows; ++row) SendRow(row);
    if (shape != CursorShape::Hidden) MoveTo(ScreenCursorColumn(), ScreenCursorRow());
    if (reshaped && shape != CursorShape::Hidden) PutCursorShape(shape);
    s.ShownShape = shape;
    s.ShownValid = true;
    FlushFrame();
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
