// The thirteen settings as the configuration form has them: the field ID,
// the name belkarn-admin gives each, the record field behind it, what the
// form lets the operator type into it (its picture), and the corrections
// made to the edited texts before they are saved. The form and belkarn-admin
// both work from this one table and these rules.
#pragma once

#include "config/ConfigBlock.h"

// The kinds of field: two paths, the log level, the carrier switch, three
// replies, six list lines.
enum class FieldKind : unsigned char { Path, Level, Carrier, Reply, List };

// A field's picture: the picture character of its first input position, the
// one of every later position, and the number of positions.
struct FieldPicture {
    char First;
    char Rest;
    int Width;
};

struct ConfigField {
    int Id;           // the form's field ID, 1 to 13, in the form's order
    const char* Key;  // the setting's name outside the form
    FieldKind Kind;
};

constexpr int ConfigFieldCount = 13;
constexpr int LogLevelField = 3;
constexpr int CarrierCheckField = 4;

constexpr ConfigField ConfigFields[ConfigFieldCount] = {
    {1, "LogFileName", FieldKind::Path},     {2, "ExtListFileName", FieldKind::Path},
    {3, "LogLevel", FieldKind::Level},       {4, "CarrierCheck", FieldKind::Carrier},
    {5, "LockedReply", FieldKind::Reply},    {6, "DirReply", FieldKind::Reply},
    {7, "WildcardReply", FieldKind::Reply},  {8, "LockedCommands1", FieldKind::List},
    {9, "LockedCommands2", FieldKind::List}, {10, "LockedCommands3", FieldKind::List},
    {11, "LockedDirs1", FieldKind::List},    {12, "LockedDirs2", FieldKind::List},
    {13, "LockedDirs3", FieldKind::List},
};

FieldPicture PictureOfKind(FieldKind kind);

// The working text the form edits for field id: a copy of the record's text,
// or for the log level its value in decimal ("-" first when negative).
Str FieldText(const ConfigBlockRecord& record, int id);

// Stores a working text back into the record: only the length and the
// characters (the slot's later bytes stay), the log level as TextToInt of it.
void StoreFieldText(ConfigBlockRecord& record, int id, const Str& text);

// The corrections made to the edited texts before they are saved: a carrier
// switch that does not start with "Y" or "N" becomes "N1", and a last
// character "9" or "0" turns the second character into "1"; a log level
// other than exactly "1", "2" or "3" becomes "3".
void CorrectCarrierCheck(Str& text);
void CorrectLogLevel(Str& text);
// The correction that belongs to field id (none for the other fields).
void CorrectFieldText(int id, Str& text);
