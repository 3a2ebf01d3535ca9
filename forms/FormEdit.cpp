// The form engine's edit loop: one key at a time from the key reader, edited
// into the current field's text in place according to its picture, with
// moves between fields along their exits and the fields' message lines.
#include "forms/FormEngine.h"
#include "forms/FormState.h"
#include "forms/KeyReader.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"
#include "support/system/Sound.h"
#include "support/text/TextOps.h"

namespace {

enum class KeyAction : unsigned char {
    Escape,
    End,
    ExitRight,
    ExitLeft,
    Backspace,
    Delete,
    Left,
    Right,
    ExitUp,
    ExitDown,
    ClearField,
    ClearAll,
    ToggleInsert,
    Refuse
};

// A code from 32 to 126 would never be looked up here, since HandleKey enters those characters
// before it asks for a route.
struct KeyRoute {
    std::uint8_t Code;
    KeyAction Action;
};

// Key codes from the key reader and what each does; printable characters
// (32..126) are entered into the field, every code not listed gets the tone.
constexpr KeyRoute KeyRoutes[] = {
    {KeyEsc, KeyAction::Escape},
    {KeyRightButton, KeyAction::Escape},
    {KeyEnd, KeyAction::End},
    {KeyLeftButton, KeyAction::ExitRight},
    {KeyMouseRight, KeyAction::ExitRight},
    {KeyCtrlRight, KeyAction::ExitRight},
    {KeyTab, KeyAction::ExitRight},
    {KeyEnter, KeyAction::ExitRight},
    {KeyMouseLeft, KeyAction::ExitLeft},
    {KeyCtrlLeft, KeyAction::ExitLeft},
    {KeyShiftTab, KeyAction::ExitLeft},
    {KeyBackspace, KeyAction::Backspace},
    {KeyDel, KeyAction::Delete},
    {KeyLeft, KeyAction::Left},
    {KeyRight, KeyAction::Right},
    {KeyMouseUp, KeyAction::ExitUp},
    {KeyUp, KeyAction::ExitUp},
    {KeyMouseDown, KeyAction::ExitDown},
    {KeyDown, KeyAction::ExitDown},
    {KeyAltD, KeyAction::ClearField},
    {KeyAltE, KeyAction::ClearAll},
    {KeyIns, KeyAction::ToggleInsert},
};

KeyAction RouteOf(std::uint8_t key)
{
    for (const KeyRoute& r : KeyRoutes)
        if (r.Code == key) return r.Action;
    return KeyAction::Refuse;
}

FieldRecord& Current() { return *FormState.FieldTable[FormState.CurrentField]; }
// This is the caller's own string, bound by IO_DefineStr, so each edit changes it at once and
// leaving with Esc does not undo anything.
Str& CurrentText() { return *FormState.FieldTexts[FormState.CurrentField]; }

// Turns a screen column into a 1-based picture position: in a field starting at column 28, column
// 30 is position 3.
char PictureCharAt(const FieldRecord& f, int column)
{
    return f.Picture.At(static_cast<std::size_t>(column - f.Column + 1));
}

void PlaceCursor()
{
    const FieldRecord& f = Current();
    MoveCursor(f.CursorColumn, f.Row);
}

bool HasLiteral(const Str& picture)
{
    for (char c : picture.View())
        if (!IsPictureChar(c)) return true;
    return false;
}

// CursorIndex counts input positions and CursorColumn screen cells, so the two drift apart when
// literals are skipped. The index may stand one past the text but not beyond MaxLength. Because it
// is below MaxLength before the step, another input position still lies to the right and the
// skipping loop ends.
void CursorRight()
{
    FieldRecord& f = Current();
    if (f.CursorIndex <= CurrentText().Size() && f.CursorIndex < f.MaxLength) {
        ++f.CursorIndex;
        do ++f.CursorColumn;
        while (!IsPictureChar(PictureCharAt(f, f.CursorColumn)));
    }
    PlaceCursor();
}

void CursorLeft()
{
    FieldRecord& f = Current();
    // Beyond index 1 there is an input position further left, which is what stops the loop below.
    if (f.CursorIndex <= 1) return;
    --f.CursorIndex;
    do --f.CursorColumn;
    while (!IsPictureChar(PictureCharAt(f, f.CursorColumn)));
}

void EnterCharacter(std::uint8_t key)
{
    FieldRecord& f = Current();
    Str& text = CurrentText();
    // The picture decides both whether the key is accepted and which character is stored; a zero
    // character means refused.
    char c = PictureEntry(PictureCharAt(f, f.CursorColumn), static_cast<char>(key));
    if (c == '\0') {
        FieldTone();
        return;
    }
    if (FormState.InsertMode) {
        // A full field refuses insertion rather than pushing its last character out.
        if (text.Size() >= f.MaxLength || !text.Insert(f.CursorIndex, c)) {
            FieldTone();
            return;
        }
    } else {
        // Overwriting is a delete followed by an insert at the same index. In a full field the
        // cursor stays on the last position, so further typing keeps replacing that character.
        text.Delete(f.CursorIndex);
        text.Insert(f.CursorIndex, c);
    }
    CursorRight();
}

void Backspace()
{
    if (Current().CursorIndex <= 1) return;
    // The cursor moves first, so the delete hits the character before it: with "ABC" and index 4,
    // the index becomes 3 and "C" goes.
    CursorLeft();
    CurrentText().Delete(Current().CursorIndex);
}

// In a field with literals the cells keep their places: the character under
// the cursor becomes a blank instead of closing the gap.
void DeleteUnderCursor()
{
    FieldRecord& f = Current();
    Str& text = CurrentText();
    text.Delete(f.CursorIndex);
    if (HasLiteral(f.Picture)) text.Insert(f.CursorIndex, ' ');
}

void ClearField(int id)
{
    FieldRecord& f = *FormState.FieldTable[id];
    FormState.FieldTexts[id]->Clear();
    f.CursorColumn = f.HomeColumn;
    f.CursorIndex = 1;
}

void ClearAllFields()
{
    for (int id = 1; id <= FormState.FieldCount; ++id) ClearField(id);
    IO_DisplayFields();
    // Set after the redraw, which shows each field as inactive; KeyStep then draws field 1 as the
    // active one.
    FormState.CurrentField = 1;
}

void ToggleInsert()
{
    FormState.InsertMode = !FormState.InsertMode;
    if (FormState.InsertMode) HalfBlockCursor();
    else ShowCursor();
}

// A column past the screen's edge marks a field without a message, while column 0 still counts as
// one to be centred.
bool HasMessage(const FieldRecord& f) { return f.MessageColumn <= ScreenColumns; }

// Puts back the cells under the message line now shown, if any.
void RemoveMessage()
{
    // Field IDs start at 1, so 0 is free to mean that no message is shown.
    if (FormState.MessageShownBy == 0) return;
    if (FormState.MessageShownCells > 0)
        RestoreArea(FormState.MessageShownColumn, FormState.MessageShownRow,
                    FormState.MessageShownColumn + FormState.MessageShownCells - 1, FormState.MessageShownRow,
                    FormState.MessageSave);
    FormState.MessageShownBy = 0;
}

// Shows field id's message, saving what lies under it first. A message still
// standing from an earlier edit call is not saved over itself.
void ShowMessage(int id)
{
    FieldRecord& f = *FormState.FieldTable[id];
    if (!HasMessage(f)) return;
    int cells = static_cast<int>(f.Message.Size());
    // The computed column replaces the 0, so centring happens once: 40 characters give column 20,
    // and the longest accepted message, 78, gives column 1.
    if (f.MessageColumn == 0) f.MessageColumn = static_cast<std::uint8_t>((ScreenColumns - cells) / 2);
    if (FormState.MessageShownBy != id) {
        // The old message must go before the new area is saved, because both use the same save
        // buffer and the old text could otherwise be saved as background.
        RemoveMessage();
        FormState.MessageShownColumn = f.MessageColumn;
        FormState.MessageShownRow = f.MessageRow;
        FormState.MessageShownCells = cells;
        if (cells > 0)
            SaveArea(f.MessageColumn, f.MessageRow, f.MessageColumn + cells - 1, f.MessageRow, FormState.MessageSave);
        FormState.MessageShownBy = static_cast<std::uint8_t>(id);
    }
    if (cells > 0) PutText(f.MessageColumn, f.MessageRow, FormState.MessageFg, FormState.MessageBg, f.Message);
}

// The client's hook may replace the current field's text; the cursor then
// runs to just after the new text (or the last input position).
void RunKeyHook(std::uint8_t key)
{
    if (FormState.KeyHook == nullptr) return;
    Str replacement;
    FormState.KeyHook(key, FormState.CurrentField, replacement);
    // An empty replacement means the hook leaves the text alone, so a hook cannot clear a field
    // this way.
    if (replacement.Empty()) return;
    FieldRecord& f = Current();
    CurrentText() = LeftChars(f.MaxLength, replacement);
    f.CursorColumn = f.HomeColumn;
    f.CursorIndex = 1;
    // With "AB" in a five-position field the index runs 1, 2, 3 and stops there, one past the
    // text; an unchanged column is the sign that CursorRight refused to move.
    for (;;) {
        std::uint8_t before = f.CursorColumn;
        CursorRight();
        if (f.CursorColumn == before) break;
    }
}

// The exit code is 1 after Esc, and 0 after End or an exit leading to field 0.
void EndForm(std::int16_t& exitCode, std::int16_t code)
{
    exitCode = code;
    FormState.FormDone = true;
}

void HandleKey(std::uint8_t key, std::int16_t& exitCode)
{
    if (key >= 32 && key <= 126) {
        EnterCharacter(key);
        return;
    }
    const FieldRecord& f = Current();
    switch (RouteOf(key)) {
    case KeyAction::Escape:
        if (FormState.EscAllowed) EndForm(exitCode, 1);
        else FieldTone();
        break;
    case KeyAction::End: EndForm(exitCode, 0); break;
    case KeyAction::ExitRight: GoToField(f.ExitRight, exitCode); break;
    case KeyAction::ExitLeft: GoToField(f.ExitLeft, exitCode); break;
    case KeyAction::ExitUp: GoToField(f.ExitUp, exitCode); break;
    case KeyAction::ExitDown: GoToField(f.ExitDown, exitCode); break;
    case KeyAction::Backspace: Backspace(); break;
    case KeyAction::Delete: DeleteUnderCursor(); break;
    case KeyAction::Left: CursorLeft(); break;
    case KeyAction::Right: CursorRight(); break;
    case KeyAction::ClearField: ClearField(FormState.CurrentField); break;
    case KeyAction::ClearAll: ClearAllFields(); break;
    case KeyAction::ToggleInsert: ToggleInsert(); break;
    case KeyAction::Refuse: FieldTone(); break;
    }
}

void KeyStep(std::int16_t& exitCode)
{
    // Drawing done since the last key must reach the terminal before the wait for the next one.
    ScreenRefresh();
    std::uint8_t key = ReadKeyCode();
    // The hook runs before the key is handled, so the key acts on the text and cursor the hook
    // left behind.
    RunKeyHook(key);
    HandleKey(key, exitCode);
    // CurrentField is read again here because the key may have moved to another field.
    DrawField(FormState.CurrentField, true);
    PlaceCursor();
}

}  // namespace

void FieldTone()
{
    ScreenRefresh();
    if (FormState.SoundOn) StartTone(750);
    // The pause is kept with sound off, so a refusal or a field change takes equally long either
    // way.
    Pause(150);
    StopTone();
}

// The old field is drawn inactive and its message removed while CurrentField still names it.
// Target 0 ends the form and leaves CurrentField as it was.
void GoToField(int target, std::int16_t& exitCode)
{
    DrawField(FormState.CurrentField, false);
    RemoveMessage();
    if (target == 0) {
        EndForm(exitCode, 0);
        return;
    }
    FormState.CurrentField = static_cast<std::uint8_t>(target);
    // Insert mode does not carry over: each field is entered in overwrite mode with the normal
    // cursor.
    if (FormState.InsertMode) ToggleInsert();
    DrawField(FormState.CurrentField, true);
    ShowMessage(FormState.CurrentField);
    PlaceCursor();
    FieldTone();
}

void IO_EditFields(std::int16_t& exitCode)
{
    RequireCompleteForm();
    // CurrentField and the cursor positions survive between calls, so a second call resumes where
    // the first stopped, and the full drawing is needed only once per form.
    if (!FormState.FieldsShown) IO_DisplayFields();
    DrawField(FormState.CurrentField, true);
    ShowMessage(FormState.CurrentField);
    PlaceCursor();
    FormState.FormDone = false;
    while (!FormState.FormDone) KeyStep(exitCode);
    ScreenRefresh();
}
