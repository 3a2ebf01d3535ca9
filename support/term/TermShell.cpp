// The screen console's output in shell mode: the start-up probe of the
// terminal description and the banner's colours and cursor moves, written
// through the description that TermInfo.cpp reads (no curses library).
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <sys/ioctl.h>
#include <unistd.h>

#include "support/screen/Crt.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/system/Console.h"
#include "support/term/TermInfo.h"
#include "support/term/TermShared.h"

namespace {

constexpr int OutBytes = 512;
constexpr int MaxCapabilityBytes = 256;  // one instantiated capability (a cursor move, a colour)

struct TermShellStateRecord {
    bool TermInfo;        // the terminal description was found
    bool StdoutTerminal;  // standard output is a terminal
    int Colours;          // colours of the description, -1 when unknown
    char Out[OutBytes];   // terminfo output of one shell-mode console call
    int OutCount;
};

TermShellStateRecord TermShellState = {};

// --- Shell mode: terminfo strings into a small buffer, written at once. ---

int PutOutByte(int c)
{
    if (TermShellState.OutCount == OutBytes) {
        StdWriteRaw(TermShellState.Out, TermShellState.OutCount);
        TermShellState.OutCount = 0;
    }
    TermShellState.Out[TermShellState.OutCount++] = static_cast<char>(c);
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
    StdWriteRaw(TermShellState.Out, TermShellState.OutCount);
    TermShellState.OutCount = 0;
}

// Escapes go out only to a terminal whose description can place the cursor.
bool Escapes() { return TermShellState.StdoutTerminal && TermShellState.TermInfo && TermCapability("cup") != nullptr; }


// One dimension of the terminal: the kernel's, else the description's
// (capability "lines" or "cols"), else the PC screen's.
int TerminalDimension(bool wantRows, const char* capability, int fallback)
{
    int width = 0, height = 0;
    if (TermWindowSize(width, height) && (wantRows ? height : width) > 0) return wantRows ? height : width;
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
    if (TermShellState.Colours >= 8) {
        int ansiFg = AnsiOfPc[fg & 7] + (bright && TermShellState.Colours >= 16 ? 8 : 0);
        PutFormatted("setaf", {ansiFg});
        PutFormatted("setab", {AnsiOfPc[bg]});
        if (bright && TermShellState.Colours < 16) PutString(TermCapability("bold"));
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

// (The names width and height: term.h takes columns and lines for macros.)
bool TermWindowSize(int& width, int& height)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    width = size.ws_col;
    height = size.ws_row;
    return true;
}

const char* TermCapability(const char* name) { return TermInfoString(name); }

void TermUseShellSink() { ScreenSetSink(&ShellSink); }

// The terminal description of TERM, set up without starting curses and
// without writing anything. The display counts as monochrome when there is
// no usable description (TERM unset, unknown or "dumb") or it has fewer than
// 8 colours.
void ScreenStartup()
{
    TermShellState.StdoutTerminal = isatty(STDOUT_FILENO) == 1;
    const char* name = std::getenv("TERM");
    TermShellState.TermInfo = TermInfoLoad(name);
    TermShellState.Colours = TermShellState.TermInfo ? TermInfoNumber("colors") : -1;
    bool dumb = name == nullptr || std::strcmp(name, "dumb") == 0;
    ScreenSetMonochrome(!TermShellState.TermInfo || dumb || TermShellState.Colours < 8);
    ScreenSetSink(&ShellSink);
}
