// The configuration screen as the operator sees it: the real belkarn, a copy
// of it started with "config" on an 80 x 25 pty, read back through libvterm.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/harness/ProgramRun.h"
#include "generated/Version.h"
#include "tests/common/harness/PtyHarness.h"

namespace {

using Pty::RecordEdit;
namespace Record = Pty::Record;

// The version is joined in by the compiler, so a new version needs no edit here.
const std::string Title = "Belkarn v" BELKARN_VERSION " Self-Modifying Configuration Setup";
const std::string Prompt = "    Press any key to continue......";
const std::string Closing = "Installation successful, parameters saved...";

// Column and Row count from 1, as on the screen; RowPart takes off the 1 when it indexes the
// string.
struct Label {
    int Column, Row;
    std::string Text;
};

// The spaces are part of the comparison. The row 6 text holds two labels in one string: "Log
// Level:" ends at column 26, the level field stands at column 28, and the second label begins at
// column 32.
const Label Labels[] = {
    {2, 1, " Press ESC to save "},
    {3, 2, "      LogFile Path\\Name:"},
    {3, 4, "External List Path\\Name:"},
    {3, 6, "              Log Level:     Fossil Carrier Check (Y/N/COM):"},
    {3, 8, "Enter response for locked files/commands below"},
    {3, 11, "Enter response for locked directories/drives below"},
    {3, 14, "Enter response for wildcards/entry not a file/entry is directory/..."},
    {3, 17, "List all commands to lock out, seperated by a space"},
    {3, 21, "List the sub-directories or drives to lock out, seperated by a space"},
};

// The text of a row from column col, count characters (as code page 437 bytes).
std::string RowPart(Pty::Session& s, int row, int col, std::size_t count)
{
    // Code page 437 gives one byte for each character, so a column is a byte index. The padding to
    // 80 lets a test ask for blanks past the end of the text; without it substr would return too
    // little, or throw when col starts beyond the end.
    std::string text = s.RowCp437(row);
    text.resize(std::max(text.size(), static_cast<std::size_t>(80)), ' ');
    return text.substr(static_cast<std::size_t>(col - 1), count);
}

// The program saves its settings into its own executable, so each test works on a private copy and
// compares that file's bytes before and after a run.
class ConfigScreenTest : public ::testing::Test {
protected:
    // Drive must be declared before Exe, whose initialiser uses it: members are initialised in
    // order of declaration.
    Pty::ScratchDir Drive;
    std::string Exe = Drive / "belkarn";
    // The bytes of the copy as the last MakeCopy left them, the base for Expected and for the
    // checks that nothing was written.
    std::string Original;

    void SetUp() override { ASSERT_TRUE(MakeCopy({})); }

    // Can be called again within a test to start from another stored record. Original is read back
    // after the edits are applied, so Expected later adds only what the save itself should change.
    bool MakeCopy(const std::vector<RecordEdit>& edits)
    {
        std::string error;
        bool made = Pty::PatchedCopy(BELKARN_EXE, Exe, edits, error);
        EXPECT_TRUE(made) << error;
        Original = Pty::ReadFileOr(Exe);
        return made;
    }

    // The bytes the executable should hold after a save of these edits to
    // the record it held before: each text's length and characters, the
    // slot's later bytes kept.
    std::string Expected(const std::vector<RecordEdit>& edits)
    {
        std::string bytes = Original;
        // The record is found through its ELF symbol, and the offset of an edit counts from there.
        // A missing symbol is reported with EXPECT, because ASSERT cannot be used in a function
        // that returns a value.
        const std::int64_t record = ElfSymbolFileOffset(bytes, "ConfigBlock");
        EXPECT_GT(record, 0);
        for (const RecordEdit& e : edits) {
            char* at = bytes.data() + record + e.Offset;
            // The level takes two bytes, low byte first: 3 is stored as 03 00 and -1 as FF FF.
            if (e.IsLevel) {
                at[0] = static_cast<char>(e.Level & 0xFF);
                at[1] = static_cast<char>((e.Level >> 8) & 0xFF);
                continue;
            }
            // One length byte, then the characters: "N4" becomes 02 4E 34. Whatever a longer
            // earlier text left behind those bytes stays, and the comparison relies on that.
            at[0] = static_cast<char>(e.Textual.size());
            e.Textual.copy(at + 1, e.Textual.size());
        }
        return bytes;
    }

    // Starts the copy with "config"; under a file-size limit when one is given.
    bool StartConfig(Pty::Session& screen, const std::string& term = "xterm-256color", long long fileSizeLimit = -1)
    {
        Pty::Options options;
        options.Program = Exe;
        options.Args = {"config"};
        // prlimit sets the limit on itself and then runs the copy, which inherits it. A negative
        // value means no limit, so 0 would be a real one.
        if (fileSizeLimit >= 0) {
            options.Program = "/usr/bin/prlimit";
            options.Args = {"--fsize=" + std::to_string(fileSizeLimit), Exe, "config"};
        }
        options.WorkDir = Drive.Path;
        options.Term = term;
        options.Env = {"LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS};
        return screen.Start(options);
    }

    // Past the notice screen to the form, field 1 active.
    void OpenForm(Pty::Session& screen, const std::string& term = "xterm-256color", const std::string& key = "x",
                  long long fileSizeLimit = -1)
    {
        ASSERT_TRUE(StartConfig(screen, term, fileSizeLimit)) << screen.Error();
        ASSERT_TRUE(screen.WaitForText("Press any key to continue")) << screen.Screen();
        screen.Write(key);
        ASSERT_TRUE(screen.WaitForText("Press ESC to save")) << screen.Screen();
        // The cursor is hidden on the notice screen, so its return shows that the form is ready
        // for keys. Keys sent on the label text alone could come before that.
        ASSERT_TRUE(screen.WaitForScreen([](Pty::Session& s) { return s.CursorVisible(); })) << screen.Screen();
    }

    // Esc alone (the key reader tells it from Alt by the pause after it),
    // then the closing message and the end.
    void SaveWithEsc(Pty::Session& screen)
    {
        screen.Write("\x1b");
        Pty::Exit end = screen.WaitForExit();
        ASSERT_TRUE(end.Ended) << screen.Screen();
        EXPECT_EQ(end.Code, 0) << screen.Screen();
        // The alternate screen must be left by now, which is why the closing message is looked for
        // on the normal one.
        EXPECT_FALSE(screen.AltScreen());
        EXPECT_NE(screen.Screen().find(Closing), std::string::npos) << screen.Screen();
    }
};

TEST_F(ConfigScreenTest, NoticeScreen)
{
    Pty::Session screen;
    ASSERT_TRUE(StartConfig(screen)) << screen.Error();
    ASSERT_TRUE(screen.WaitForText(Prompt)) << screen.Screen();
    EXPECT_TRUE(screen.AltScreen());
    EXPECT_EQ(screen.Row(1), "");
    EXPECT_EQ(screen.Row(2), std::string(16, ' ') + Title);
    for (int row : {4, 6}) EXPECT_NE(screen.Row(row).find_first_not_of(' '), std::string::npos) << row;
    // Offsets from find_first_not_of count from 0, so 16 is column 17, where the title also
    // begins, and 28 is column 29. A blank row gives npos and fails too.
    EXPECT_EQ(screen.Row(12).find_first_not_of(' '), 16u);
    for (int row = 15; row <= 18; ++row) EXPECT_EQ(screen.Row(row).find_first_not_of(' '), 28u) << row;
    for (int row : {3, 5, 7, 8, 9, 10, 11, 13, 14, 19, 20, 21, 22, 23, 25}) EXPECT_EQ(screen.Row(row), "") << row;
    EXPECT_EQ(screen.Row(24), Prompt);
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(5, 24)), 143);
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(17, 2)), 7);
    EXPECT_FALSE(screen.CursorVisible());
}

TEST_F(ConfigScreenTest, FormLabelsFieldsAndColours)
{
    Pty::Session screen;
    // An extended key continues too, and nothing of it reaches the form.
    OpenForm(screen, "xterm-256color", "\x1b[A");
    for (const Label& l : Labels) {
        std::string shown = RowPart(screen, l.Row, l.Column, l.Text.size());
        if (l.Row == 6) shown[28 - l.Column] = ' ';  // the level field stands over the label's blank
        EXPECT_EQ(shown, l.Text);
    }
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(2, 1)), 0xEF);
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(4, 2)), 15);
    // The frame of light-shade characters in yellow on black, blank inside.
    for (auto [col, row] : {std::pair{1, 1}, {80, 1}, {1, 25}, {80, 25}, {1, 13}, {80, 13}, {40, 25}, {40, 1}}) {
        EXPECT_EQ(RowPart(screen, row, col, 1), "\xB0") << col << "," << row;
        EXPECT_EQ(Pty::PcAttribute(screen.CellAt(col, row)), 14) << col << "," << row;
    }
    EXPECT_EQ(RowPart(screen, 3, 2, 78), std::string(78, ' '));
    // Field 1 active (white on blue), the others inactive (blue on light grey).
    EXPECT_EQ(RowPart(screen, 2, 28, 22), "C:\\QUICKBBS\\SYSTEM.LOG");
    // An attribute is background times 16 plus foreground: 0x1F is blue (1) under white (15). The
    // field runs from column 28 to 78, 51 places, and column 79 already has the frame's colour 14.
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(28, 2)), 0x1F);
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(78, 2)), 0x1F);
    EXPECT_EQ(Pty::PcAttribute(screen.CellAt(79, 2)), 14);
    EXPECT_EQ(RowPart(screen, 4, 28, 23), "C:\\QUICKBBS\\PROTECT.FLS");
    // SetUp makes the copy without edits, so these are the values the executable was built with.
    EXPECT_EQ(RowPart(screen, 6, 28, 1), "2");
    EXPECT_EQ(RowPart(screen, 6, 64, 2), "N1");
    EXPECT_EQ(RowPart(screen, 9, 3, 45), "Command unavailable, or file is a locked file");
    EXPECT_EQ(RowPart(screen, 18, 3, 7), "COMMAND");
    EXPECT_EQ(RowPart(screen, 19, 3, 6), "PROMPT");
    for (auto [col, row] : {std::pair{28, 4}, {28, 6}, {64, 6}, {65, 6}, {3, 9}, {78, 9}, {3, 24}, {78, 24}})
        EXPECT_EQ(Pty::PcAttribute(screen.CellAt(col, row)), 0x71) << col << "," << row;
    EXPECT_EQ(screen.CursorCol(), 28);
    EXPECT_EQ(screen.CursorRow(), 2);
}

TEST_F(ConfigScreenTest, MonochromeTerminalShowsTheFieldsWithoutColour)
{
    Pty::Session screen;
    OpenForm(screen, "xterm-mono");
    // Active black on light grey stands out from inactive light grey on black.
    EXPECT_TRUE(screen.CellAt(28, 2).Reverse);
    EXPECT_FALSE(screen.CellAt(28, 4).Reverse);
    EXPECT_EQ(RowPart(screen, 6, 64, 2), "N1");
    for (int col : {28, 4, 64}) {
        // Row 4 is sampled in its label (column 4) and at two places in its field. Only black (0),
        // light grey (7) or a negative foreground may appear.
        const Pty::Cell cell = screen.CellAt(col, 4);
        EXPECT_TRUE(cell.Fg < 0 || cell.Fg == 7 || cell.Fg == 0) << col;
    }
}

// What a cell shows: its character and, for a blank, only its background.
std::string Shows(const Pty::Cell& c)
{
    bool blank = c.Utf8 == " ";
    std::string look = blank ? "bg " + std::to_string(c.Bg) + (c.Reverse ? " reverse" : "")
                             : "fg " + std::to_string(c.Fg) + " bg " + std::to_string(c.Bg) + (c.Bold ? " bold" : "") +
                                   (c.Blink ? " blink" : "") + (c.Reverse ? " reverse" : "");
    return "\"" + c.Utf8 + "\" " + look + (c.Underline ? " underline" : "");
}

// Every cell of the screen as it shows; the cells where two such differ.
std::vector<std::string> ShownCells(Pty::Session& s)
{
    std::vector<std::string> cells;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) cells.push_back(Shows(s.CellAt(col, row)));
    return cells;
}

std::string CellsDiffering(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::string out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i] && out.size() < 600)
            out += std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1) + ": " + a[i] + " / " + b[i] + "\n";
    return out;
}

// The screen updates only what changed and keeps the terminal's attributes
// from one update to the next: after typing, clearing, inserting and moving
// between fields, every cell shows what the whole screen drawn afresh (after
// a resize) shows. After the end the closing message is drawn in the
// terminal's normal attributes, also where the form stood on the
// terminal's own screen (linux has no alternate screen).
TEST_F(ConfigScreenTest, AfterEditingEveryCellShowsWhatAFreshDrawShowsAndTheEndIsNormal)
{
    for (const char* term : {"xterm-256color", "linux"}) {
        SCOPED_TRACE(term);
        ASSERT_TRUE(MakeCopy({}));
        Pty::Session screen;
        OpenForm(screen, term);
        // Field 1 typed over, field 2 cleared and typed, 3 and 4 typed, 5 in
        // insert mode, then up to field 1 again.
        screen.Write(
            "ab\x1b[B\x1b"
            "dq:\\x.fls\x1b[B1\x1b[By2\x1b[B\x1b[2~Hi \x1b[A\x1b[A\x1b[A\x1b[Az");
        auto edited = [](Pty::Session& s) {
            return RowPart(s, 2, 28, 3) == "ABZ" && s.CursorCol() == 31 && s.CursorRow() == 2 &&
                   s.Screen().find("Belkarn needs") == std::string::npos;
        };
        ASSERT_TRUE(screen.WaitForScreen(edited)) << screen.Screen();
        EXPECT_EQ(RowPart(screen, 9, 3, 6), "Hi Com");
        std::vector<std::string> updated = ShownCells(screen);
        ASSERT_TRUE(screen.Resize(20, 60));
        ASSERT_TRUE(screen.WaitForText("Belkarn needs a terminal")) << screen.Screen();
        ASSERT_TRUE(screen.Resize(25, 80));
        ASSERT_TRUE(screen.WaitForScreen(edited)) << screen.Screen();
        EXPECT_EQ(CellsDiffering(updated, ShownCells(screen)), "");
        SaveWithEsc(screen);
        std::string text = screen.Screen();
        std::size_t at = text.rfind(Closing);
        ASSERT_NE(at, std::string::npos) << text;
        int row = 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
        for (int col = 1; col <= int(Closing.size()); ++col) {
            Pty::Cell c = screen.CellAt(col, row);
            EXPECT_TRUE(c.Fg < 0 && c.Bg < 0 && !c.Bold && !c.Blink && !c.Reverse && !c.Underline)
                << col << "," << row << ": " << Shows(c);
        }
        EXPECT_TRUE(screen.CursorVisible());
    }
}

TEST_F(ConfigScreenTest, TypedValuesFollowTheirPicturesAndReachTheNextStart)
{
    Pty::Session screen;
    // The shell starts in a drive of its own: one that holds the program
    // itself is no drive.
    std::filesystem::create_directories(Drive / "c/logs");
    OpenForm(screen);
    const std::string altD =
        "\x1b"
        "d";
    screen.Write(altD + "c:\\logs\\new.log\t");  // path: upper-cased
    screen.Write(altD + "x:\\list.fls\t");
    screen.Write(altD + "xe1\t");            // level: no letters but e and E; one position
    screen.Write(altD + "na4\t");            // carrier: a letter, then a digit
    screen.Write(altD + "No way, Friend.");  // a reply keeps its case
    ASSERT_TRUE(screen.WaitForText("No way, Friend.")) << screen.Screen();
    EXPECT_EQ(RowPart(screen, 2, 28, 16), "C:\\LOGS\\NEW.LOG ");
    EXPECT_EQ(RowPart(screen, 6, 28, 2), "1 ");  // the "1" overwrote the "e"
    EXPECT_EQ(RowPart(screen, 6, 64, 3), "N4 ");
    SaveWithEsc(screen);

    const std::vector<RecordEdit> edits = {Pty::SetText(Record::LogFileName, "C:\\LOGS\\NEW.LOG"),
                                           Pty::SetText(Record::ExtListFileName, "X:\\LIST.FLS"), Pty::SetLogLevel(1),
                                           Pty::SetText(Record::CarrierCheck, "N4"),
                                           Pty::SetText(Record::LockedReply, "No way, Friend.")};
    EXPECT_TRUE(Pty::ReadFileOr(Exe) == Expected(edits));

    // The next start takes the new reply and logs to the new path.
    Pty::Session shell;
    Pty::Options options;
    options.Program = Exe;
    options.WorkDir = Drive / "c";
    options.Env = {"LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS};
    ASSERT_TRUE(shell.Start(options)) << shell.Error();
    ASSERT_TRUE(shell.WaitForText("C:\\>")) << shell.Screen();
    shell.Write("type autoexec.bat\r");
    ASSERT_TRUE(shell.WaitForText("No way, Friend.")) << shell.Screen();
    shell.Write("exit\r");
    EXPECT_EQ(shell.WaitForExit().Code, 0);
    const std::string log = Pty::ReadFileOr(Drive / "c/logs/new.log");
    EXPECT_NE(log.find("Secured Command: TYPE AUTOEXEC.BAT"), std::string::npos) << log;
}

// Carrier and Level are patched into the copy before the start; the Saved pair is what the record
// must hold after Esc.
struct StoredCase {
    std::string Carrier;
    std::int16_t Level;
    std::string SavedCarrier;
    std::int16_t SavedLevel;
};

TEST_F(ConfigScreenTest, EscAtOnceSavesTheStoredValuesWithTheTwoCorrections)
{
    const std::string longReply(100, 'R');
    const std::string longPath = "C:\\" + std::string(60, 'P');
    const StoredCase cases[] = {
        {"N1", 2, "N1", 2}, {"Y9", 1, "Y1", 1}, {"N0", 12, "N1", 3}, {"y8", -1, "N1", 3}, {"", 0, "N1", 3},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE("stored carrier \"" + c.Carrier + "\", level " + std::to_string(c.Level));
        const std::vector<RecordEdit> stored = {Pty::SetText(Record::CarrierCheck, c.Carrier),
                                                Pty::SetLogLevel(c.Level), Pty::SetText(Record::LockedReply, longReply),
                                                Pty::SetText(Record::LogFileName, longPath)};
        ASSERT_TRUE(MakeCopy(stored));
        chmod(Exe.c_str(), 0750);
        Pty::Session screen;
        OpenForm(screen);
        // Texts longer than their fields are shown cut to the field.
        EXPECT_EQ(RowPart(screen, 9, 3, 77), std::string(76, 'R') + " ");
        EXPECT_EQ(RowPart(screen, 2, 28, 52), longPath.substr(0, 51) + " ");
        EXPECT_EQ(RowPart(screen, 6, 28, 3), std::to_string(c.Level).substr(0, 1) + "  ");
        SaveWithEsc(screen);
        // ... and saved whole; only the corrections change the record.
        EXPECT_TRUE(Pty::ReadFileOr(Exe) ==
                    Expected({Pty::SetText(Record::CarrierCheck, c.SavedCarrier), Pty::SetLogLevel(c.SavedLevel)}));
        struct stat st {};
        stat(Exe.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
    }
}

TEST_F(ConfigScreenTest, FailedSaveReportsTheErrorAndPutsTheTerminalBack)
{
    struct FailedCase {
        const char* Name;
        mode_t ExeMode;
        mode_t DirMode;
        bool LimitFileSize;
        int Error;
    };
    const FailedCase cases[] = {
        {"read-only executable", 0555, 0755, false, 5},
        {"read-only directory", 0755, 0555, false, 5},
        {"file-size limit, as a full disk", 0755, 0755, true, 101},
    };
    for (const FailedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        chmod(Exe.c_str(), c.ExeMode);
        chmod(Drive.Path.c_str(), c.DirMode);
        Pty::Session screen;
        OpenForm(screen, "xterm-256color", "x", c.LimitFileSize ? static_cast<long long>(Original.size() / 2) : -1);
        screen.Write(
            "\x1b"
            "dchanged");
        ASSERT_TRUE(screen.WaitForText("CHANGED")) << screen.Screen();
        screen.Write("\x1b");
        Pty::Exit end = screen.WaitForExit();
        EXPECT_EQ(end.Code, c.Error);
        // The terminal is put back before the report, so the form is gone.
        EXPECT_FALSE(screen.AltScreen());
        const std::string report = "Runtime error " + std::to_string(c.Error) + " at SaveConfigBlock";
        EXPECT_NE(screen.Screen().find(report), std::string::npos) << screen.Screen();
        EXPECT_EQ(screen.Screen().find(Closing), std::string::npos);
        EXPECT_TRUE(Pty::ReadFileOr(Exe) == Original);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Drive.Path), {}), 1);
        termios mode{};
        ASSERT_TRUE(screen.TerminalMode(mode));
        EXPECT_NE(mode.c_lflag & ICANON, 0u);
        EXPECT_NE(mode.c_lflag & ECHO, 0u);
        chmod(Drive.Path.c_str(), 0755);
    }
}

// A lost line ends the configuration screen as a lost carrier ends the
// shell: at once, with exit code 0 and nothing saved, on the notice screen,
// in the form after an edit, and while a mouse button is held down (whose
// code repeats without any input arriving).
TEST_F(ConfigScreenTest, AHangUpEndsTheScreenAtOnceWithoutSaving)
{
    enum class Where { Notice, Form, ButtonHeld };
    for (Where where : {Where::Notice, Where::Form, Where::ButtonHeld}) {
        SCOPED_TRACE(static_cast<int>(where));
        Pty::Session screen;
        if (where == Where::Notice) {
            ASSERT_TRUE(StartConfig(screen)) << screen.Error();
            ASSERT_TRUE(screen.WaitForText(Prompt)) << screen.Screen();
        } else {
            OpenForm(screen);
            screen.Write(
                "\x1b"
                "dchanged");
            ASSERT_TRUE(screen.WaitForText("CHANGED")) << screen.Screen();
        }
        if (where == Where::ButtonHeld) {
            // Pressed on the reference cell and never released: the form
            // steps to the next field with every repeat.
            screen.Write("\x1b[<0;40;13M");
            ASSERT_TRUE(screen.WaitForScreen([](Pty::Session& s) { return s.CursorRow() == 4; })) << screen.Screen();
        }
        screen.HangUp();
        Pty::Exit end = screen.WaitForExit();
        ASSERT_TRUE(end.Ended);
        EXPECT_EQ(end.Code, 0);
        EXPECT_TRUE(Pty::ReadFileOr(Exe) == Original);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Drive.Path), {}), 1);
    }
}

// Esc still leaves (and saves) while a button is held down.
TEST_F(ConfigScreenTest, EscLeavesTheFormWhileAMouseButtonIsHeld)
{
    Pty::Session screen;
    OpenForm(screen);
    screen.Write("\x1b[<0;40;13M");
    ASSERT_TRUE(screen.WaitForScreen([](Pty::Session& s) { return s.CursorRow() != 2; })) << screen.Screen();
    SaveWithEsc(screen);
}

TEST_F(ConfigScreenTest, WithoutAWholeScreenNothingChanges)
{
    struct NoScreenCase {
        const char* Name;
        int Rows;
        const char* Stdin;
    };
    // Each case breaks one condition only: the first is a row short, the second has all 25 rows
    // but reads from /dev/null.
    const NoScreenCase cases[] = {{"24 rows", 24, ""}, {"input not a terminal", 25, "/dev/null"}};
    for (const NoScreenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Pty::Session screen;
        // Set up here instead of through StartConfig, which has no way to pass the rows or the
        // input path.
        Pty::Options options;
        options.Program = Exe;
        options.Args = {"config"};
        options.WorkDir = Drive.Path;
        options.Rows = c.Rows;
        options.StdinPath = c.Stdin;
        options.Env = {"LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS};
        ASSERT_TRUE(screen.Start(options)) << screen.Error();
        // No key is sent, so the program has to end by itself. It counts as a normal end with code
        // 0, and the size it needs is named on the normal screen.
        Pty::Exit end = screen.WaitForExit();
        ASSERT_TRUE(end.Ended);
        EXPECT_EQ(end.Code, 0);
        EXPECT_NE(screen.Screen().find("80 x 25"), std::string::npos) << screen.Screen();
        EXPECT_FALSE(screen.AltScreen());
        EXPECT_TRUE(Pty::ReadFileOr(Exe) == Original);
    }
}

}  // namespace
