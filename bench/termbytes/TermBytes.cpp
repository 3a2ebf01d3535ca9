// termbytes: how many bytes the configuration form writes to the terminal,
// beside `dialog --form` with 13 fields of similar widths driven the same way
// in the same pty (same TERM, same locale). Three figures per program:
//   - the first full draw of the 13-field form,
//   - bytes per character typed into field 1 (each echo waited for; belkarn
//     also in insert mode, which moves the text along as dialog does),
//   - bytes per field change (Tab for belkarn; dialog moves between fields
//     with Down, its Tab goes to the buttons).
// Each of belkarn's keys is then set against the cells it changed on the
// screen (libvterm snapshots before and after): the bytes those cells need
// (for each run of changed cells a cursor move, a full attribute setting and
// the characters, plus a final cursor move) and whether it rewrote more
// cells than changed (an unchanged cell in a short gap between changed ones
// may be rewritten: that is cheaper than moving over it). The program fails
// (exit 1) when a typed character rewrote more than that or the measurement
// could not be made; bytes over the need are reported, with how many came
// after the last character.
//
// belkarn runs as a copy of the executable in a scratch directory and is
// ended with SIGKILL, so it never writes its settings anywhere.
//
// Usage: termbytes [--quick] [--show] [--dump PREFIX]
//   --quick  fewer keys      --show  print the first key's bytes and each excess
//   --dump   write each program's first draw to PREFIX-belkarn.out and
//            PREFIX-dialog.out
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/common/harness/PtyHarness.h"

namespace {

struct Settings {
    int TypedKeys = 20;
    int FieldChanges = 12;  // stays below 13 so no change wraps round
    bool Show = false;
    std::string DumpPrefix;  // when set, each first draw is written to PREFIX-<program>.out
};

// One cell of a screen snapshot: what libvterm shows.
struct SnapCell {
    std::string Utf8;
    int Fg = -1, Bg = -1;
    bool Bold = false, Blink = false, Reverse = false, Underline = false;
    bool SameLook(const SnapCell& o) const
    {
        return Fg == o.Fg && Bg == o.Bg && Bold == o.Bold && Blink == o.Blink && Reverse == o.Reverse &&
               Underline == o.Underline;
    }
    bool operator==(const SnapCell& o) const { return Utf8 == o.Utf8 && SameLook(o); }
};

struct Snapshot {
    std::vector<SnapCell> Cells;  // row-major, Rows() x Cols()
    int CursorRow = 0, CursorCol = 0;
};

// The figures of one program.
struct Figures {
    bool Ok = false;
    std::string Failure;
    std::size_t DrawBytes = 0;
    std::string Draw;            // the first draw's bytes
    int DrawGlyphs = 0;          // cells the draw rewrote (see GlyphCount)
    std::size_t DrawNeeded = 0;  // what the standing form needs, drawn once on a blank screen
    std::size_t TypedBytes = 0;
    std::size_t InsertedBytes = 0;  // belkarn typing in insert mode
    std::size_t ChangeBytes = 0;
    int Typed = 0, Changes = 0;
};

// What one typed character wrote against what its changed cells need.
struct KeyCheck {
    std::size_t Written = 0, Needed = 0;
    std::size_t Trailing = 0;  // bytes after the last glyph (attribute resets, cursor moves)
    int GlyphsWritten = 0, CellsChanged = 0;
    int CellsAllowed = 0;  // the changed cells and the short gaps between them (see GapCells)
    std::string Bytes;
};

// --- Waiting. ---

// Waits until the program has written nothing for `quietMs`, so a figure
// holds everything one step wrote. False when it never falls quiet.
bool WaitQuiet(Pty::Session& s, int quietMs = 150)
{
    for (int round = 0; round < 200; ++round) {
        std::size_t size = s.RawOutput().size();
        bool more = s.WaitForScreen([size](Pty::Session& t) { return t.RawOutput().size() != size; },
                                    Pty::Millis{quietMs});
        if (!more) return true;
    }
    return false;
}

bool WaitCursorMoved(Pty::Session& s, int row, int col)
{
    return s.WaitForScreen([row, col](Pty::Session& t) { return t.CursorRow() != row || t.CursorCol() != col; });
}

// --- Screen snapshots and what a change needs. ---

Snapshot Snap(Pty::Session& s)
{
    Snapshot snap;
    for (int row = 1; row <= s.Rows(); ++row)
        for (int col = 1; col <= s.Cols(); ++col) {
            Pty::Cell c = s.CellAt(col, row);
            snap.Cells.push_back({c.Utf8, c.Fg, c.Bg, c.Bold, c.Blink, c.Reverse, c.Underline});
        }
    snap.CursorRow = s.CursorRow();
    snap.CursorCol = s.CursorCol();
    return snap;
}

std::size_t CursorMoveBytes(int row, int col)
{
    return std::string("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H").size();
}

// A full attribute setting as xterm-256color's terminfo spells it: sgr0
// (ESC ( B ESC [ m), the modes, then setaf and setab.
std::size_t ColourBytes(int colour)
{
    if (colour < 0) return 0;
    if (colour < 8) return 5;                  // ESC [ 3 n m
    if (colour < 16) return 5;                 // ESC [ 9 n m
    return 7 + std::to_string(colour).size();  // ESC [ 3 8 ; 5 ; n m
}

std::size_t AttributeBytes(const SnapCell& c)
{
    std::size_t bytes = 6;  // sgr0
    bytes += (c.Bold ? 4u : 0u) + (c.Blink ? 4u : 0u) + (c.Reverse ? 4u : 0u) + (c.Underline ? 4u : 0u);
    return bytes + ColourBytes(c.Fg) + ColourBytes(c.Bg);
}

// The bytes the change from `before` to `after` needs at the least a
// terminfo program would write: per run of changed cells in a row, a cursor
// move, an attribute setting wherever the look changes, and the cells; then
// a cursor move unless the cursor already stands where it should.
// Unchanged cells between two changed ones in a row that a program may
// rewrite rather than move over: a cursor move costs at least 4 bytes, a
// cell 1 to 3.
constexpr int GapCells = 4;

std::size_t NeededBytes(const Snapshot& before, const Snapshot& after, int cols, int& changed, int* allowed = nullptr)
{
    std::size_t bytes = 0;
    changed = 0;
    if (allowed != nullptr) *allowed = 0;
    int endRow = before.CursorRow, endCol = before.CursorCol;
    const SnapCell* look = nullptr;
    for (std::size_t i = 0; i < after.Cells.size(); ++i) {
        if (after.Cells[i] == before.Cells[i]) continue;
        int row = static_cast<int>(i) / cols + 1, col = static_cast<int>(i) % cols + 1;
        ++changed;
        if (allowed != nullptr)
            *allowed += 1 + (row == endRow && col > endCol && col - endCol <= GapCells ? col - endCol : 0);
        if (row != endRow || col != endCol) bytes += CursorMoveBytes(row, col);
        if (look == nullptr || !look->SameLook(after.Cells[i])) bytes += AttributeBytes(after.Cells[i]);
        look = &after.Cells[i];
        bytes += after.Cells[i].Utf8.size();
        endRow = row;
        endCol = col + 1;
    }
    if (after.CursorRow != endRow || after.CursorCol != endCol)
        bytes += CursorMoveBytes(after.CursorRow, after.CursorCol);
    return bytes;
}

// The cells the bytes rewrite: every UTF-8 character outside escape
// sequences and control codes, and the cells an ECH erases (a line erase is
// not counted: that would need the cursor's column). `lastEnd` gets the offset just past
// the last one's first byte (0 when there is none).
int GlyphCount(const std::string& bytes, std::size_t* lastEnd = nullptr)
{
    int glyphs = 0;
    if (lastEnd != nullptr) *lastEnd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1b && i + 1 < bytes.size()) {
            char kind = bytes[++i];
            if (kind == '[') {
                std::size_t params = i + 1;
                while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7e)) ++i;
                ++i;
                // ECH rewrites as many cells as it erases.
                if (i < bytes.size() && bytes[i] == 'X') glyphs += std::max(1, std::atoi(bytes.c_str() + params));
            } else if (kind == ']') {
                while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1b) ++i;
            } else if (kind == '(' || kind == ')') {
                ++i;
            }
            continue;
        }
        if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xc0)) continue;
        ++glyphs;
        if (lastEnd != nullptr) *lastEnd = i + 1;
    }
    return glyphs;
}

std::string Escaped(const std::string& bytes)
{
    std::string out;
    char hex[8];
    for (unsigned char b : bytes) {
        if (b == 0x1b) out += "\\e";
        else if (b >= 0x20 && b < 0x7f) out += static_cast<char>(b);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

// --- Driving one program. ---

KeyCheck CheckKey(const Snapshot& before, const Snapshot& after, int cols, const std::string& bytes)
{
    KeyCheck k;
    k.Needed = NeededBytes(before, after, cols, k.CellsChanged, &k.CellsAllowed);
    k.Written = bytes.size();
    std::size_t lastEnd = 0;
    k.GlyphsWritten = GlyphCount(bytes, &lastEnd);
    while (lastEnd > 0 && lastEnd < bytes.size() && (static_cast<unsigned char>(bytes[lastEnd]) & 0xc0) == 0x80)
        ++lastEnd;  // the rest of a multi-byte character
    k.Trailing = lastEnd == 0 ? 0 : bytes.size() - lastEnd;
    k.Bytes = bytes;
    return k;
}

// Writes one key, waits for the cursor to move and for the output to end.
// Returns the bytes the key brought, or false in `ok`.
std::string OneKey(Pty::Session& s, const std::string& key, bool& ok)
{
    int row = s.CursorRow(), col = s.CursorCol();
    std::size_t from = s.RawOutput().size();
    ok = s.Write(key) && WaitCursorMoved(s, row, col) && WaitQuiet(s, 100);
    return s.RawOutput().substr(from);
}

// Writes the key `count` times (a typed key: the letters a, b, c, ... in
// turn), adding the bytes to `total`; when `checks` is given each key is
// compared with the cells it changed.
bool MeasureKeys(Pty::Session& s, int count, const std::string& key, std::size_t& total, std::vector<KeyCheck>* checks)
{
    for (int i = 0; i < count; ++i) {
        Snapshot before = Snap(s);
        bool ok = false;
        std::string sent = key.empty() ? std::string(1, static_cast<char>('a' + i % 26)) : key;
        std::string bytes = OneKey(s, sent, ok);
        if (!ok) return false;
        total += bytes.size();
        if (checks != nullptr) checks->push_back(CheckKey(before, Snap(s), s.Cols(), bytes));
    }
    return true;
}

// What drawing the screen as it stands needs in one pass on a blank screen.
std::size_t SinglePassBytes(Pty::Session& s)
{
    Snapshot blank;
    blank.Cells.resize(static_cast<std::size_t>(s.Rows() * s.Cols()), SnapCell{" "});
    blank.CursorRow = 1;
    blank.CursorCol = 1;
    int changed = 0;
    return NeededBytes(blank, Snap(s), s.Cols(), changed);
}

Figures Fail(Figures f, Pty::Session& s, const char* what)
{
    f.Failure = std::string(what) + "; the screen:\n" + s.Screen();
    return f;
}

// --- belkarn. ---

struct FieldPlace {
    int Column, Row, Width;
};

// The configuration form's fields: where each stands and how wide it is.
constexpr FieldPlace ConfigFields[13] = {
    {28, 2, 51}, {28, 4, 51}, {28, 6, 1},  {64, 6, 2},  {3, 9, 76},  {3, 12, 76}, {3, 15, 76},
    {3, 18, 76}, {3, 19, 76}, {3, 20, 76}, {3, 22, 76}, {3, 23, 76}, {3, 24, 76},
};

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The texts the form shows in its fields as it first stands.
std::vector<std::string> FieldTexts(Pty::Session& s)
{
    std::vector<std::string> texts;
    for (const FieldPlace& f : ConfigFields) {
        std::string row = s.RowCp437(f.Row);
        row.resize(80, ' ');
        texts.push_back(Trimmed(row.substr(static_cast<std::size_t>(f.Column - 1), static_cast<std::size_t>(f.Width))));
    }
    return texts;
}

// belkarn's keys, each against the cells it changed.
struct BelkarnChecks {
    std::vector<KeyCheck> Typed, Inserted, Changes;
};

// Leaves the notice screen and records the first draw of the form, from the
// key that leaves the notice to the form standing with the cursor in field 1.
bool RecordFirstDraw(Pty::Session& s, Figures& f)
{
    if (!s.WaitForText("Press any key to continue") || !s.WaitForRawMode() || !WaitQuiet(s)) return false;
    std::size_t from = s.RawOutput().size();
    if (!s.Write(" ") || !s.WaitForText("List the sub-directories") ||
        !s.WaitForScreen([](Pty::Session& t) { return t.CursorRow() == 2 && t.CursorCol() == 28; }) ||
        !WaitQuiet(s, 300))
        return false;
    f.Draw = s.RawOutput().substr(from);
    f.DrawBytes = f.Draw.size();
    f.DrawGlyphs = GlyphCount(f.Draw);
    f.DrawNeeded = SinglePassBytes(s);
    return true;
}

// Types into field 1 over the text, then in insert mode (Ins, which changes
// only the cursor's shape), then changes the field with Tab.
const char* MeasureBelkarnKeys(Pty::Session& s, const Settings& set, Figures& f, BelkarnChecks& checks)
{
    if (!MeasureKeys(s, set.TypedKeys, "", f.TypedBytes, &checks.Typed)) return "a typed character was not echoed";
    if (!s.Write("\x1b[2~") || !WaitQuiet(s)) return "Ins was not taken";
    if (!MeasureKeys(s, set.TypedKeys, "", f.InsertedBytes, &checks.Inserted))
        return "a character typed in insert mode was not echoed";
    if (!MeasureKeys(s, set.FieldChanges, "\t", f.ChangeBytes, &checks.Changes)) return "Tab did not change the field";
    f.Typed = set.TypedKeys;
    f.Changes = set.FieldChanges;
    return nullptr;
}

Figures MeasureBelkarn(const Settings& set, std::vector<std::string>& texts, BelkarnChecks& checks, bool& copyKept)
{
    Figures f;
    Pty::ScratchDir dir;
    std::string exe = dir / "belkarn";
    std::string original;
    Pty::Options options;
    options.Program = exe;
    options.Args = {"config"};
    options.WorkDir = dir.Path;
    Pty::Session s;
    if (!Pty::CopyExecutable(BELKARN_EXE, exe) || !Pty::ReadFile(exe, original) || !s.Start(options)) {
        f.Failure = "cannot copy or start " BELKARN_EXE " " + s.Error();
        return f;
    }
    if (!RecordFirstDraw(s, f)) return Fail(f, s, "the form did not stand");
    texts = FieldTexts(s);
    if (const char* failure = MeasureBelkarnKeys(s, set, f, checks)) return Fail(f, s, failure);
    s.SendSignal(SIGKILL);  // never let it leave the form: that saves
    s.WaitForExit();
    std::string after;
    copyKept = Pty::ReadFile(exe, after) && after == original;
    f.Ok = true;
    return f;
}

// --- dialog. ---

constexpr const char* DialogPath = "/usr/bin/dialog";

// 13 fields of the configuration form's widths (the widest cut to what fits
// dialog's 80-column box) with the texts belkarn showed.
std::vector<std::string> DialogArgs(const std::vector<std::string>& texts)
{
    std::vector<std::string> args = {"--form", "Belkarn settings", "0", "80", "13"};
    for (int i = 0; i < 13; ++i) {
        int width = std::min(ConfigFields[i].Width, 60);
        std::string label = "Field " + std::to_string(i + 1) + ":";
        std::string text = i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : "";
        for (const std::string& a : {label, std::to_string(i + 1), std::string("1"), text, std::to_string(i + 1),
                                     std::string("11"), std::to_string(width), std::to_string(ConfigFields[i].Width)})
            args.push_back(a);
    }
    return args;
}

Figures MeasureDialog(const Settings& set, const std::vector<std::string>& texts, std::vector<KeyCheck>& typed)
{
    Figures f;
    Pty::ScratchDir dir;
    Pty::Options options;
    options.Program = DialogPath;
    if (access(DialogPath, X_OK) != 0) {
        f.Failure = std::string(DialogPath) + " is not installed (Debian package dialog)";
        return f;
    }
    options.Args = DialogArgs(texts);
    options.WorkDir = dir.Path;
    Pty::Session s;
    if (!s.Start(options)) {
        f.Failure = s.Error();
        return f;
    }
    if (!s.WaitForText("Field 13:") || !s.WaitForRawMode() || !WaitQuiet(s, 300))
        return Fail(f, s, "dialog's form did not stand");
    f.DrawBytes = s.RawOutput().size();
    f.Draw = s.RawOutput();
    f.DrawGlyphs = GlyphCount(f.Draw);
    f.DrawNeeded = SinglePassBytes(s);
    if (!MeasureKeys(s, set.TypedKeys, "", f.TypedBytes, &typed)) return Fail(f, s, "a typed character was not echoed");
    // dialog sets the keypad's application mode, so Down arrives as ESC O B.
    if (!MeasureKeys(s, set.FieldChanges, "\x1bOB", f.ChangeBytes, nullptr))
        return Fail(f, s, "Down did not change the field");
    f.Typed = set.TypedKeys;
    f.Changes = set.FieldChanges;
    s.SendSignal(SIGKILL);
    s.WaitForExit();
    f.Ok = true;
    return f;
}

// --- Report. ---

void PrintRow(const char* figure, double belkarn, double dialog)
{
    std::printf("%-34s %12.1f %12.1f %8.2f\n", figure, belkarn, dialog, dialog > 0 ? belkarn / dialog : 0.0);
}

void PrintTable(const Figures& b, const Figures& d)
{
    std::printf("%-34s %12s %12s %8s\n", "figure (bytes)", "belkarn", "dialog", "ratio");
    PrintRow("first full draw of the form", static_cast<double>(b.DrawBytes), static_cast<double>(d.DrawBytes));
    PrintRow("  the standing form needs, one pass", static_cast<double>(b.DrawNeeded),
             static_cast<double>(d.DrawNeeded));
    PrintRow("per typed character (field 1)", static_cast<double>(b.TypedBytes) / std::max(b.Typed, 1),
             static_cast<double>(d.TypedBytes) / std::max(d.Typed, 1));
    PrintRow("  the same in insert mode", static_cast<double>(b.InsertedBytes) / std::max(b.Typed, 1),
             static_cast<double>(d.TypedBytes) / std::max(d.Typed, 1));
    PrintRow("per field change", static_cast<double>(b.ChangeBytes) / std::max(b.Changes, 1),
             static_cast<double>(d.ChangeBytes) / std::max(d.Changes, 1));
    std::printf("%-34s %12d %12d %8.2f\n", "  cells rewritten by the first draw", b.DrawGlyphs, d.DrawGlyphs,
                d.DrawGlyphs > 0 ? static_cast<double>(b.DrawGlyphs) / d.DrawGlyphs : 0.0);
    std::printf(
        "(%d typed characters, %d field changes; ratio = belkarn / dialog; TERM=xterm-256color,\n"
        " LC_ALL=C.UTF-8, 80 x 25; belkarn's draw counts from the key that leaves the notice screen,\n"
        " dialog's from its start; belkarn types over the text by default, dialog inserts;\n"
        " field change: Tab in belkarn, Down in dialog)\n",
        b.Typed, b.Changes);
}

// Prints how belkarn's typed characters compare with what their changed
// cells need. True when no character redrew more cells than it changed.
bool PrintChecks(const char* program, const char* what, const std::vector<KeyCheck>& checks, bool show)
{
    bool cellsWithin = true;
    int overKeys = 0;
    std::size_t written = 0, needed = 0, trailing = 0;
    int glyphs = 0, cells = 0, allowed = 0;
    for (const KeyCheck& k : checks) {
        written += k.Written;
        needed += k.Needed;
        trailing += k.Trailing;
        glyphs += k.GlyphsWritten;
        cells += k.CellsChanged;
        allowed += k.CellsAllowed;
        if (k.GlyphsWritten > k.CellsAllowed) {
            cellsWithin = false;
            if (show)
                std::printf("  redrew more than changed: %d glyphs for %d changed cells: %s\n", k.GlyphsWritten,
                            k.CellsChanged, Escaped(k.Bytes).c_str());
        }
        if (k.Written > k.Needed) ++overKeys;
    }
    double n = static_cast<double>(std::max<std::size_t>(checks.size(), 1));
    std::printf("\n%s, %s, %zu keys:\n", program, what, checks.size());
    std::printf("  cells: %d rewritten for %d changed cells (%d with gaps of up to %d cells between them): %s\n",
                glyphs, cells, allowed, GapCells,
                cellsWithin ? "no more than the changed cells" : "MORE THAN THE CHANGED CELLS");
    std::printf(
        "  bytes: %.1f written per key; the changed cells need %.1f; %d of %zu keys wrote more than"
        " theirs need\n",
        static_cast<double>(written) / n, static_cast<double>(needed) / n, overKeys, checks.size());
    std::printf("  of which %.1f per key come after the last character written (attribute reset, cursor)\n",
                static_cast<double>(trailing) / n);
    if (show && !checks.empty()) std::printf("  the first key wrote: %s\n", Escaped(checks.front().Bytes).c_str());
    return cellsWithin;
}

Settings ParseArgs(int argc, char** argv)
{
    Settings set;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) set.TypedKeys = 5, set.FieldChanges = 4;
        if (std::strcmp(argv[i], "--show") == 0) set.Show = true;
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) set.DumpPrefix = argv[++i];
    }
    return set;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings set = ParseArgs(argc, argv);
    std::vector<std::string> texts;
    BelkarnChecks checks;
    bool copyKept = false;
    Figures b = MeasureBelkarn(set, texts, checks, copyKept);
    if (!b.Ok) {
        std::fprintf(stderr, "belkarn: %s\n", b.Failure.c_str());
        return 1;
    }
    std::vector<KeyCheck> dialogTyped;
    Figures d = MeasureDialog(set, texts, dialogTyped);
    if (!d.Ok) {
        std::fprintf(stderr, "dialog: %s\n", d.Failure.c_str());
        return 1;
    }
    if (!set.DumpPrefix.empty() && !(Pty::WriteFile(set.DumpPrefix + "-belkarn.out", b.Draw) &&
                                     Pty::WriteFile(set.DumpPrefix + "-dialog.out", d.Draw)))
        std::fprintf(stderr, "cannot write the draws to %s-*.out\n", set.DumpPrefix.c_str());
    PrintTable(b, d);
    std::printf(
        "\n(a change needs: a cursor move where the cursor is not already there, a full attribute\n"
        " setting where the look changes, the cells' characters, a final cursor move)\n");
    bool within = PrintChecks("belkarn", "typing into field 1", checks.Typed, set.Show);
    within = PrintChecks("belkarn", "typing into field 1 in insert mode", checks.Inserted, set.Show) && within;
    PrintChecks("belkarn", "changing the field with Tab", checks.Changes, set.Show);
    PrintChecks("dialog (for comparison)", "typing into field 1", dialogTyped, set.Show);
    std::printf("the executable's copy was %s\n", copyKept ? "left unchanged" : "CHANGED");
    return within && copyKept ? 0 : 1;
}
