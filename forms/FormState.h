// The form engine's state record and field records, and the internal
// operations shared by its source files (and read by its tests).
#pragma once

#include <cstdint>

#include "forms/FormEngine.h"
#include "forms/Picture.h"
#include "support/screen/Screen.h"
#include "support/text/Text.h"

// One declared field. Each lives in one 528-byte block of the dynamic memory
// area. The caller's text variable bound to the field is kept beside the
// table (FormState::FieldTexts) rather than in the record: a 64-bit pointer
// next to the two 256-byte texts would not fit the 528 bytes.
struct FieldRecord {
    std::uint8_t ExitUp;
    std::uint8_t ExitDown;
    std::uint8_t ExitLeft;
    std::uint8_t ExitRight;
    std::uint8_t Column;
    std::uint8_t Row;
    std::uint8_t MaxLength;  // input positions in Picture
    Str Picture;
    Str Message;
    std::uint8_t MessageColumn;  // above 80: no message; 0: centre on the row
    std::uint8_t MessageRow;
    std::uint8_t CursorColumn;  // screen column of input position CursorIndex
    std::uint8_t HomeColumn;    // screen column of the first input position
    std::uint8_t CursorIndex;   // 1-based position in the text
};
static_assert(sizeof(FieldRecord) <= FieldRecordBytes, "a field record must fit its 528-byte block");

constexpr std::uint8_t NoMessageColumn = 81;
constexpr int MessageSaveCells = ScreenColumns;

struct FormStateRecord {
    std::uint8_t ActiveFg = 15, ActiveBg = 1;
    std::uint8_t InactiveFg = 1, InactiveBg = 7;
    std::uint8_t MessageFg = 14, MessageBg = 4;
    std::uint8_t FieldCount = 0;
    std::uint8_t CurrentField = 1;
    bool EscAllowed = false;
    bool FieldsSet = false;
    bool FieldsShown = false;
    bool SoundOn = true;
    bool InsertMode = false;
    bool FormDone = false;
    KeyHookProc KeyHook = nullptr;
    // Indexed by field ID; entry 0 is unused.
    FieldRecord* FieldTable[MaxInputFields + 1] = {};
    // The caller's text bound to each field; null until IO_DefineStr.
    Str* FieldTexts[MaxInputFields + 1] = {};
    // What lies under the message line currently shown, and whose it is
    // (0: none shown). Kept across edit calls so a message left standing by
    // Esc or End is taken down over the right cells later.
    ScreenCell MessageSave[MessageSaveCells] = {};
    std::uint8_t MessageShownBy = 0;
    int MessageShownColumn = 0;
    int MessageShownRow = 0;
    int MessageShownCells = 0;
};

// The engine's one state record.
extern FormStateRecord FormState;

// Internal operations.
Str MergePicture(const Str& picture, const Str& text);
void DrawField(int id, bool active);
// Fatal error 15 without a form, 14 naming the first field never defined.
void RequireCompleteForm();
// Leaves the current field for target, or ends the form (exit code 0) for 0.
void GoToField(int target, std::int16_t& exitCode);
void FieldTone();
Str NumberText(long value);
[[noreturn]] void FatalError(int number, long value);
