// The form engine's table of fields: start-up, declaring the form, defining
// fields and their messages, drawing, and releasing the form.
#include "forms/FormEngine.h"

#include "forms/FormState.h"
#include "support/memory/Memory.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"

FormStateRecord FormState;

namespace {

void ClearRecord(FieldRecord& f)
{
    f.ExitUp = f.ExitDown = f.ExitLeft = f.ExitRight = 0;
    f.Column = f.Row = 0;
    f.MaxLength = 0;
    f.Picture.Clear();
    f.Message.Clear();
    f.MessageColumn = NoMessageColumn;
    f.MessageRow = 0;
    f.CursorColumn = f.HomeColumn = 0;
    f.CursorIndex = 1;
}

bool ValidExit(int exitId) { return exitId >= 0 && exitId <= FormState.FieldCount; }

// 1-based index of the first input position of picture; 0 when there is none.
int FirstInputPosition(const Str& picture)
{
    for (std::size_t i = 1; i <= picture.Size(); ++i)
        if (IsPictureChar(picture.At(i))) return static_cast<int>(i);
    return 0;
}

int CountInputPositions(const Str& picture)
{
    int n = 0;
    for (char c : picture.View())
        if (IsPictureChar(c)) ++n;
    return n;
}

// A message is accepted only where it lies whole on the screen: column 0
// (centred, which needs at least one cell of margin, so at most 78
// characters) or a first column from which it ends by column 80.
bool MessageFits(int column, int row, std::size_t length)
{
    if (row < 1 || row > ScreenRows) return false;
    if (column == 0) return length <= ScreenColumns - 2;
    return column >= 1 && column <= ScreenColumns && column + static_cast<int>(length) - 1 <= ScreenColumns;
}

std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

void IO_Startup()
{
    FormState.KeyHook = nullptr;
    if (ScreenIsMonochrome()) IO_SetColors(0, 7, 7, 0, 15, 0);
}

void IO_SetFields(int count)
{
    if (FormState.FieldsSet) FatalError(11, 0);
    if (count < 1 || count > MaxInputFields) FatalError(1, count);
    for (int id = 1; id <= count; ++id) {
        // Tested before each record: the figure reported is what is left now.
        if (LargestFreeBlock() < FieldRecordBytes) FatalError(2, FieldRecordBytes);
        auto* record = static_cast<FieldRecord*>(AreaAllocate(FieldRecordBytes));
        if (record == nullptr) FatalError(2, FieldRecordBytes);
        ClearRecord(*record);
        FormState.FieldTable[id] = record;
        FormState.FieldTexts[id] = nullptr;
    }
    FormState.FieldCount = Byte(count);
    FormState.FieldsSet = true;
}

void IO_SetColors(int activeFg, int activeBg, int inactiveFg, int inactiveBg, int messageFg, int messageBg)
{
    FormState.ActiveFg = Byte(activeFg);
    FormState.ActiveBg = Byte(activeBg);
    FormState.InactiveFg = Byte(inactiveFg);
    FormState.InactiveBg = Byte(inactiveBg);
    FormState.MessageFg = Byte(messageFg);
    FormState.MessageBg = Byte(messageBg);
}

void IO_AllowEsc(bool allow) { FormState.EscAllowed = allow; }

void IO_SetSound(bool on) { FormState.SoundOn = on; }

void IO_SetKeyHook(KeyHookProc hook) { FormState.KeyHook = hook; }

void IO_DefineStr(int id, int exitUp, int exitDown, int exitLeft, int exitRight, int column, int row, Str& text,
                  const Str& picture)
{
    if (!FormState.FieldsSet) FatalError(3, 0);
    if (id < 1 || id > FormState.FieldCount) FatalError(4, id);
    if (!ValidExit(exitUp) || !ValidExit(exitDown) || !ValidExit(exitLeft) || !ValidExit(exitRight)) FatalError(5, id);
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) FatalError(6, id);
    // Drawing writes the whole picture on the row and the cursor needs an
    // input position to rest on: refuse what cannot be shown or edited.
    if (column + static_cast<int>(picture.Size()) - 1 > ScreenColumns) FatalError(12, id);
    int first = FirstInputPosition(picture);
    if (first == 0) FatalError(13, id);

    FieldRecord& f = *FormState.FieldTable[id];
    f.ExitUp = Byte(exitUp);
    f.ExitDown = Byte(exitDown);
    f.ExitLeft = Byte(exitLeft);
    f.ExitRight = Byte(exitRight);
    f.Column = Byte(column);
    f.Row = Byte(row);
    FormState.FieldTexts[id] = &text;
    f.MaxLength = Byte(CountInputPositions(picture));
    f.Picture = picture;
    f.HomeColumn = Byte(column + first - 1);
    f.CursorColumn = f.HomeColumn;
    f.CursorIndex = 1;
}

void IO_DefineMsg(int id, int column, int row, const Str& message)
{
    if (!FormState.FieldsSet) FatalError(7, 0);
    if (id < 1 || id > FormState.FieldCount) FatalError(8, id);
    if (!MessageFits(column, row, message.Size())) FatalError(9, id);
    FieldRecord& f = *FormState.FieldTable[id];
    f.Message = message;
    f.MessageColumn = Byte(column);
    f.MessageRow = Byte(row);
}

Str MergePicture(const Str& picture, const Str& text)
{
    Str out;
    std::size_t literals = 0;
    for (std::size_t i = 1; i <= picture.Size(); ++i) {
        char p = picture.At(i);
        if (!IsPictureChar(p)) {
            out.Append(p);
            ++literals;
            continue;
        }
        std::size_t k = i - literals;
        out.Append(k <= text.Size() ? text.At(k) : ' ');
    }
    return out;
}

void DrawField(int id, bool active)
{
    const FieldRecord& f = *FormState.FieldTable[id];
    int fg = active ? FormState.ActiveFg : FormState.InactiveFg;
    int bg = active ? FormState.ActiveBg : FormState.InactiveBg;
    PutText(f.Column, f.Row, fg, bg, MergePicture(f.Picture, *FormState.FieldTexts[id]));
}

// Drawing and editing need a form whose every field has been defined.
void RequireCompleteForm()
{
    if (!FormState.FieldsSet) FatalError(15, 0);
    for (int id = 1; id <= FormState.FieldCount; ++id)
        if (FormState.FieldTexts[id] == nullptr) FatalError(14, id);
}

void IO_DisplayFields()
{
    RequireCompleteForm();
    for (int id = 1; id <= FormState.FieldCount; ++id) DrawField(id, false);
    FormState.FieldsShown = true;
}

void IO_ResetFields()
{
    if (!FormState.FieldsSet) FatalError(10, 0);
    FormState.KeyHook = nullptr;
    for (int id = 1; id <= FormState.FieldCount; ++id) {
        AreaRelease(FormState.FieldTable[id]);
        FormState.FieldTable[id] = nullptr;
        FormState.FieldTexts[id] = nullptr;
    }
    FormState.FieldsSet = false;
    FormState.FieldCount = 0;
    FormState.EscAllowed = false;
    FormState.FieldsShown = false;
    FormState.SoundOn = true;
    FormState.InsertMode = false;
    FormState.CurrentField = 1;
    FormState.MessageShownBy = 0;  // the screen is the caller's again
}
