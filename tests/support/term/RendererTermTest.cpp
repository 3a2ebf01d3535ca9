// The full-screen renderer as a user sees it, on terminals of each colour
// mode: after each step of editing, every cell the terminal shows (its
// character, colours and modes) and the cursor are what the screen model
// holds; and after the end, what comes next is drawn in the terminal's
// normal attributes. The renderer keeps the terminal's attributes from one
// update to the next, so one it lost track of shows here as cells drawn in
// another cell's look.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/term/ModelDump.h"
#include "tests/common/harness/PtyHarness.h"

namespace {

enum class Colours { Sixteen, Eight, None };

struct TerminalCase {
    const char* Term;
    Colours Mode;
    bool Blinks;     // the description can make text blink
    bool AltScreen;  // ... and keeps the terminal's own screen aside meanwhile
    int Rows = 25, Cols = 80;
};

// Sixteen colours, also on a larger terminal (the model at its top left,
// nothing drawn beside it); eight with bright as bold, also where the form
// is drawn on the terminal's own screen (linux) and where the terminal
// wraps at once after the last column, so that the last cell takes care
// (ansi); none, but bold and reverse.
constexpr TerminalCase Terminals[] = {
    {"xterm-256color", Colours::Sixteen, true, true},
    {"xterm-256color", Colours::Sixteen, true, true, 30, 100},
    {"xterm", Colours::Eight, true, true},
    {"linux", Colours::Eight, true, false},
    {"ansi", Colours::Eight, true, false},
    {"xterm-mono", Colours::None, false, true},
};

constexpr const char* DumpKey = "\x1bOP";  // F1

struct Model {
    std::string Bytes;  // ModelDumpBytes of them
    int Char(int column, int row) const { return static_cast<unsigned char>(Bytes[Cell(column, row)]); }
    int Attr(int column, int row) const { return static_cast<unsigned char>(Bytes[Cell(column, row) + 1]); }
    int CursorColumn() const { return static_cast<unsigned char>(Bytes[ModelDumpBytes - 3]); }
    int CursorRow() const { return static_cast<unsigned char>(Bytes[ModelDumpBytes - 2]); }
    bool CursorHidden() const { return Bytes[ModelDumpBytes - 1] == 2; }  // CursorShape::Hidden
    static std::size_t Cell(int column, int row) { return std::size_t(((row - 1) * 80 + column - 1) * 2); }
};

bool IsBlank(const Pty::Cell& cell) { return cell.Chars.empty() || cell.Chars == U" "; }

bool ShowsChar(const Pty::Cell& cell, int c)
{
    char32_t expected = Pty::Cp437ToUnicode(static_cast<unsigned char>(c));
    return expected == U' ' ? IsBlank(cell) : cell.Chars == std::u32string(1, expected);
}

// Whether a cell in a PC attribute looks on the terminal as it should: in
// the PC colours (bright as bold where there are eight), or bold, reverse
// and blink where there are none. A blank shows only its background.
bool LooksLike(const Pty::Cell& cell, int attr, const TerminalCase& t)
{
    if (!t.Blinks) attr &= 0x7F;
    if (cell.Underline) return false;
    if (t.Mode == Colours::None) {
        bool modes = cell.Reverse == ((attr & 0x70) != 0) &&
                     (IsBlank(cell) || (cell.Bold == ((attr & 8) != 0) && cell.Blink == ((attr & 0x80) != 0)));
        return modes && cell.Fg < 0 && cell.Bg < 0;
    }
    if (cell.Reverse) return false;
    return IsBlank(cell) ? Pty::PcBackground(cell) == ((attr >> 4) & 7) : Pty::PcAttribute(cell) == attr;
}

// The cells where the screen differs from the model, as "column,row" lines
// (the first few), cells drawn beside it, and the cursor where it differs;
// empty when none.
std::string Differences(Pty::Session& s, const Model& model, const TerminalCase& t)
{
    std::ostringstream out;
    int shown = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            Pty::Cell cell = s.CellAt(column, row);
            int attr = model.Attr(column, row);
            if (ShowsChar(cell, model.Char(column, row)) && LooksLike(cell, attr, t)) continue;
            if (++shown > 8) continue;
            out << column << "," << row << ": model " << std::hex << model.Char(column, row) << "/" << attr << std::dec
                << ", terminal \"" << cell.Utf8 << "\" fg " << cell.Fg << " bg " << cell.Bg
                << (cell.Bold ? " bold" : "") << (cell.Blink ? " blink" : "") << (cell.Reverse ? " reverse" : "")
                << "\n";
        }
    for (int row = 1; row <= s.Rows(); ++row)
        for (int column = 1; column <= s.Cols(); ++column) {
            if (row <= 25 && column <= 80) continue;
            Pty::Cell cell = s.CellAt(column, row);
            if (IsBlank(cell) && !cell.Reverse && (cell.Bg < 0 || Pty::PcBackground(cell) == 0)) continue;
            if (++shown <= 8) out << column << "," << row << ": drawn beside the model\n";
        }
    if (shown > 8) out << "... " << shown << " cells in all\n";
    if (s.CursorVisible() == model.CursorHidden()) out << "cursor visible: " << s.CursorVisible() << "\n";
    if (!model.CursorHidden() && (s.CursorCol() != model.CursorColumn() || s.CursorRow() != model.CursorRow()))
        out << "cursor at " << s.CursorCol() << "," << s.CursorRow() << ", model " << model.CursorColumn() << ","
            << model.CursorRow() << "\n";
    return out.str();
}

bool Start(Pty::Session& form, const TerminalCase& t, const std::string& dumpPath, const std::string& dir)
{
    Pty::Options options;
    options.Program = FORM_PROGRAM;
    options.WorkDir = dir;
    options.Term = t.Term;
    options.Rows = t.Rows;
    options.Cols = t.Cols;
    options.Env = {"FORM_MODEL_DUMP=" + dumpPath};
    return form.Start(options) && form.WaitForText("Num:") && form.WaitForRawMode();
}

// Has the program write its model (F1), then waits until the screen shows
// it; the differences when it does not.
std::string ScreenAgainstModel(Pty::Session& form, const std::string& dumpPath, const TerminalCase& t, Model& model)
{
    std::remove(dumpPath.c_str());
    form.Write(DumpKey);
    bool dumped = form.WaitForScreen([&](Pty::Session&) { return Pty::ReadFile(dumpPath, model.Bytes); });
    if (!dumped || model.Bytes.size() != std::size_t(ModelDumpBytes)) return "no model written";
    std::string differences;
    form.WaitForScreen([&](Pty::Session& s) { return (differences = Differences(s, model, t)).empty(); },
                       Pty::Millis{2000});
    return differences;
}

// The row that holds text, from the bottom; 0 when none does.
int RowHolding(Pty::Session& s, const std::string& text)
{
    for (int row = s.Rows(); row >= 1; --row)
        if (s.Row(row).find(text) != std::string::npos) return row;
    return 0;
}

// Each step's keys, as xterm sends them; the whole screen is held against
// the model after each.
struct Step {
    const char* What;
    const char* Keys;
};

constexpr Step Steps[] = {
    {"the first draw", ""},
    {"typing over the text", "ab\x1b[Cc"},
    {"typing in insert mode, in the middle", "\x1b[D\x1b[D\x1b[2~xy"},
    {"changing fields and typing there", "\x1b[Bk\tnn\x1b[Z"},
    {"clearing a field, deleting, backspace",
     "\x1b"
     "d\x1b[A\x1b[3~\x7f"},
    {"back to the first field, typing", "\x1b[Z\x1b[Zq"},
};

class RendererTerm : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(RendererTerm, EveryCellShowsTheModelAfterEachStepAndTheEndIsNormal)
{
    const TerminalCase& t = GetParam();
    Pty::ScratchDir dir;
    std::string dumpPath = dir / "model";
    Pty::Session form;
    ASSERT_TRUE(Start(form, t, dumpPath, dir.Path)) << form.Error() << form.Screen();
    std::vector<std::string> models;
    for (const Step& step : Steps) {
        SCOPED_TRACE(step.What);
        form.Write(step.Keys);
        Model model;
        EXPECT_EQ(ScreenAgainstModel(form, dumpPath, t, model), "") << form.Screen();
        if (!models.empty()) {
            EXPECT_NE(model.Bytes, models.back()) << "the step changed nothing";
        }
        models.push_back(model.Bytes);
    }
    // Below 80 x 25 and back: the whole model drawn afresh.
    ASSERT_TRUE(form.Resize(20, 60));
    ASSERT_TRUE(form.WaitForText("Belkarn needs a terminal")) << form.Screen();
    ASSERT_TRUE(form.Resize(t.Rows, t.Cols));
    ASSERT_TRUE(form.WaitForText("Num:")) << form.Screen();
    Model model;
    EXPECT_EQ(ScreenAgainstModel(form, dumpPath, t, model), "") << "after a resize\n" << form.Screen();
    // After the end the program's report is drawn as the terminal draws
    // by itself, with the cursor shown; the terminal's own screen is back
    // as it was (blank) where it was kept aside.
    form.Write("\x1b");
    ASSERT_TRUE(form.WaitForExit().Ended);
    int row = RowHolding(form, "exit 1");
    ASSERT_GT(row, 0) << form.Screen();
    for (int column = 1; column <= 6; ++column) {
        Pty::Cell cell = form.CellAt(column, row);
        EXPECT_TRUE(cell.Fg < 0 && cell.Bg < 0 && !cell.Bold && !cell.Blink && !cell.Reverse && !cell.Underline)
            << column << "," << row << " fg " << cell.Fg << " bg " << cell.Bg << "\n"
            << form.Screen();
    }
    EXPECT_TRUE(form.CursorVisible());
    if (t.AltScreen) {
        EXPECT_FALSE(form.AltScreen());
        EXPECT_EQ(row, 4) << form.Screen();
        for (int rest = row + 1; rest <= form.Rows(); ++rest) EXPECT_EQ(form.Row(rest), "") << rest;
    }
}

std::string TermName(const ::testing::TestParamInfo<TerminalCase>& info)
{
    std::string name = info.param.Term;
    for (char& c : name)
        if (c == '-') c = '_';
    if (info.param.Cols != 80) name += "_" + std::to_string(info.param.Cols) + "x" + std::to_string(info.param.Rows);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererTerm, ::testing::ValuesIn(Terminals), TermName);

}  // namespace
