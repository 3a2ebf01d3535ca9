// The configuration mode: a notice screen, then one full-screen form of 13
// fields over the settings in ConfigBlock. Leaving the form (there is no way
// out without saving) corrects the carrier switch and the log level, stores
// every text back into the record and writes the record into the program's
// own executable.
#include "config/ConfigScreen.h"

#include <cstdint>

#include "config/ConfigBlock.h"
#include "config/ConfigFields.h"
#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "generated/Version.h"
#include "support/image/SelfExe.h"
#include "support/screen/Crt.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/text/TextOps.h"

namespace {

constexpr int FieldCount = ConfigFieldCount;
constexpr unsigned char NoticeAttr = 7;
constexpr unsigned char PromptAttr = 143;  // bright white on black, blinking
constexpr unsigned char FormAttr = 14;     // yellow on black
constexpr unsigned char FrameChar = 176;   // light shade

// One working text per field, index = field ID - 1, edited in place by the
// form engine.
struct ConfigScreenStateRecord {
    Str EditTexts[FieldCount];
};

ConfigScreenStateRecord ConfigScreenState;

// --- The notice screen. ---

enum class NoticeKind : unsigned char { Empty, Centred, Indented16, Indented28 };

struct NoticeLine {
    NoticeKind Kind;
    const char* Text;
};

// Written top to bottom from row 1; a centred line fills all 80 columns, so
// the cursor wraps after it and its line end leaves an empty row. Title on row
// 2, centred lines on rows 4 and 6, the indented lines on rows 12 and 15-18,
// and the cursor ends at column 1 of row 24.
constexpr NoticeLine NoticeLines[] = {
    {NoticeKind::Empty, ""},
    {NoticeKind::Centred, "Belkarn v" BELKARN_VERSION " Self-Modifying Configuration Setup"},
    {NoticeKind::Centred, "Every setting is kept inside the program file itself."},
    {NoticeKind::Centred, "Keep a copy of the program file before you change them."},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Indented16, "The settings are written back when you leave the form."},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Indented28, "Log level:      1, 2 or 3"},
    {NoticeKind::Indented28, "Carrier check:  Y or N, then COM 1-8"},
    {NoticeKind::Indented28, "Lists:          words separated by blanks"},
    {NoticeKind::Indented28, "ESC:            save and leave"},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
    {NoticeKind::Empty, ""},
};

void WriteNoticeLine(const NoticeLine& line)
{
    Str text;
    if (line.Kind == NoticeKind::Indented16) text = RepeatChar(16, ' ');
    if (line.Kind == NoticeKind::Indented28) text = RepeatChar(28, ' ');
    text.Append(line.Text);
    if (line.Kind == NoticeKind::Centred) text = CenterPad(text, ScreenColumns, ' ');
    CrtWrite(text);
    CrtWriteLn();
}

void ShowNotice()
{
    CrtSetAttr(NoticeAttr);
    CrtClear();
    for (const NoticeLine& line : NoticeLines) WriteNoticeLine(line);
    CrtSetAttr(PromptAttr);
    CrtWrite("    Press any key to continue......");
    CrtSetAttr(FormAttr);
    ReadKeyCode();  // one key; an extended key's two codes arrive as one
}

// --- Between the record and the working texts. ---

void FillEditTexts()
{
    for (int id = 1; id <= FieldCount; ++id) ConfigScreenState.EditTexts[id - 1] = FieldText(ConfigBlock, id);
}

// Only the length and the characters go back: the bytes after the length in
// each slot stay as they were.
void StoreEditTexts()
{
    for (int id = 1; id <= FieldCount; ++id) StoreFieldText(ConfigBlock, id, ConfigScreenState.EditTexts[id - 1]);
}

// --- The form. ---

struct FormLabel {
    int Column, Row, Fg, Bg;
    const char* Text;
};

constexpr FormLabel FormLabels[] = {
    {2, 1, 15, 14, " Press ESC to save "},  // attribute 0xEF: shows blinking bright white on brown
    {3, 2, 15, 0, "      LogFile Path\\Name:"},
    {3, 4, 15, 0, "External List Path\\Name:"},
    {3, 6, 15, 0, "              Log Level:     Fossil Carrier Check (Y/N/COM):"},
    {3, 8, 15, 0, "Enter response for locked files/commands below"},
    {3, 11, 15, 0, "Enter response for locked directories/drives below"},
    {3, 14, 15, 0, "Enter response for wildcards/entry not a file/entry is directory/..."},
    {3, 17, 15, 0, "List all commands to lock out, seperated by a space"},
    {3, 21, 15, 0, "List the sub-directories or drives to lock out, seperated by a space"},
};

// Where each field stands and where its exits lead; what it takes is its
// kind's picture (ConfigFields): paths and lists upper-case as typed, the
// replies keep the case typed, the level and the port digit take the
// characters of a number.
struct FormField {
    int Id, ExitUp, ExitDown, ExitLeft, ExitRight, Column, Row;
};

constexpr FormField FormFields[FieldCount] = {
    {1, 13, 2, 13, 2, 28, 2},  {2, 1, 3, 1, 3, 28, 4},    {3, 2, 4, 2, 4, 28, 6},      {4, 3, 5, 3, 5, 64, 6},
    {5, 4, 6, 4, 6, 3, 9},     {6, 5, 7, 5, 7, 3, 12},    {7, 6, 8, 6, 8, 3, 15},      {8, 7, 9, 7, 9, 3, 18},
    {9, 8, 10, 8, 10, 3, 19},  {10, 9, 11, 9, 11, 3, 20}, {11, 10, 12, 10, 12, 3, 22}, {12, 11, 13, 11, 13, 3, 23},
    {13, 12, 1, 12, 1, 3, 24},
};

// The long pictures are made with RepeatChar; the carrier switch's first
// position differs from its second.
Str PictureText(int id)
{
    FieldPicture picture = PictureOfKind(ConfigFields[id - 1].Kind);
    Str text = RepeatChar(picture.Width, picture.Rest);
    text.Chars[0] = picture.First;
    return text;
}

void DrawFormBackground()
{
    CrtSetAttr(FormAttr);
    CrtClear();
    GrowFrame(1, 1, ScreenColumns, ScreenRows, 14, 0, FrameChar);
    for (const FormLabel& label : FormLabels) PutText(label.Column, label.Row, label.Fg, label.Bg, label.Text);
}

void DefineForm()
{
    IO_SetFields(FieldCount);
    IO_SetSound(false);
    IO_AllowEsc(true);
    for (const FormField& f : FormFields)
        IO_DefineStr(f.Id, f.ExitUp, f.ExitDown, f.ExitLeft, f.ExitRight, f.Column, f.Row,
                     ConfigScreenState.EditTexts[f.Id - 1], PictureText(f.Id));
}

// However the form was left, its values are corrected and saved.
void EditForm()
{
    std::int16_t exitCode = 0;
    ShowCursor();
    IO_EditFields(exitCode);
    HideCursor();
}

void ShowClosingMessage()
{
    CrtGotoXY(3, ScreenRows);
    CrtSetAttr(FormAttr);
    CrtWrite("Installation successful, parameters saved...");
    CrtWriteLn();
    ShowCursor();
    ScreenRefresh();
}

}  // namespace

void RunConfigScreen()
{
    // The terminal must hold the whole 80 x 25 screen; otherwise nothing is
    // shown or changed and the program ends as an orderly refusal.
    if (!ScreenBeginFullScreen()) EndProgram(0);
    if (SelfExePath()[0] == '\0') SelfExeStartup(&ConfigBlock);
    StoreScreen(1);
    HideCursor();
    ShowNotice();
    FillEditTexts();
    DrawFormBackground();
    DefineForm();
    EditForm();
    for (int id = 1; id <= FieldCount; ++id) CorrectFieldText(id, ConfigScreenState.EditTexts[id - 1]);
    StoreEditTexts();
    SaveConfigBlock();
    IO_ResetFields();
    RecallScreen(1, 2);
    DropScreen(1);
    ShowClosingMessage();
    // Leaving the alternate screen brings back the terminal's own screen and
    // hides what was drawn, so the operator gets the message there as well.
    ScreenEndFullScreen();
    StdWrite("Installation successful, parameters saved...");
    StdWriteLn();
    EndProgram(0);
}
