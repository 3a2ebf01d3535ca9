// The form engine: one screen of fixed-position text input fields bound to
// the caller's text variables and edited in place.
#pragma once

#include <cstdint>

#include "support/text/Text.h"

constexpr int MaxInputFields = 40;
constexpr int FieldRecordBytes = 528;

// Optional client procedure called with every key: the key code, the current
// field's ID and a text (empty on entry) that it may fill to replace the
// field's text.
using KeyHookProc = void (*)(std::uint8_t key, std::uint8_t fieldId, Str& text);

void IO_Startup();
void IO_SetFields(int count);
void IO_SetColors(int activeFg, int activeBg, int inactiveFg, int inactiveBg, int messageFg, int messageBg);
void IO_AllowEsc(bool allow);
void IO_SetSound(bool on);
void IO_DefineStr(int id, int exitUp, int exitDown, int exitLeft, int exitRight, int column, int row, Str& text,
                  const Str& picture);
void IO_DefineMsg(int id, int column, int row, const Str& message);
void IO_DisplayFields();
void IO_EditFields(std::int16_t& exitCode);
void IO_ResetFields();

// The engine's public hook variable; IO_Startup and IO_ResetFields clear it.
void IO_SetKeyHook(KeyHookProc hook);
