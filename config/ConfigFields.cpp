/*
 * Carries the thirteen settings between the configuration record and the texts being edited, and
 * holds the rules for typing and correcting them. A field ID picks a text slot or, for the one
 * number, a null that sends the reader and the writer through decimal conversion. The corrections
 * work on the edited text alone, so they must run before it is stored.
 */
#include "config/ConfigFields.h"

#include "support/text/TextOps.h"

namespace {

// The record's text slot behind each field ID (index ID - 1); null for the
// log level, which is a number in the record. Record is the record type,
// const or not.
template <typename Record>
auto SlotOfField(Record& r, int id) -> decltype(&r.LogFileName)
{
    // The order follows the form's IDs, not the record's layout: CarrierCheck is fourth here but
    // tenth in the record. An ID must be 1 to 13, as nothing checks it.
    decltype(&r.LogFileName) slots[ConfigFieldCount] = {
        &r.LogFileName,       &r.ExtListFileName,   nullptr,          &r.CarrierCheck,
        &r.LockedReply,       &r.DirReply,          &r.WildcardReply, &r.LockedCommands[0],
        &r.LockedCommands[1], &r.LockedCommands[2], &r.LockedDirs[0], &r.LockedDirs[1],
        &r.LockedDirs[2]};
    return slots[id - 1];
}

}  // namespace

FieldPicture PictureOfKind(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Path: return {'!', '!', 51};
    case FieldKind::Level: return {'#', '#', 1};
    case FieldKind::Carrier: return {'!', '#', 2};
    case FieldKind::Reply: return {'*', '*', 76};
    case FieldKind::List: return {'!', '!', 76};
    }
    return {'*', '*', 0};
}

Str FieldText(const ConfigBlockRecord& record, int id)
{
    const TextSlot* slot = SlotOfField(record, id);
    return slot != nullptr ? SlotText(*slot) : IntToText(ConfigLogLevel(record));
}

void StoreFieldText(ConfigBlockRecord& record, int id, const Str& text)
{
    if (TextSlot* slot = SlotOfField(record, id)) SetSlotText(*slot, text);
    else SetConfigLogLevel(record, TextToInt(text));
}

void CorrectCarrierCheck(Str& text)
{
    if (!(LeftChars(1, text) == "Y") && !(LeftChars(1, text) == "N")) text = "N1";
    // "Y9" becomes "Y1", while a lone "Y" stays. A text ending in a digit here starts with Y or N,
    // so it has a second character to replace.
    if (RightChars(1, text) == "9") text.Chars[1] = '1';
    if (RightChars(1, text) == "0") text.Chars[1] = '1';
}

void CorrectLogLevel(Str& text)
{
    if (!(text == "1") && !(text == "2") && !(text == "3")) text = "3";
}

void CorrectFieldText(int id, Str& text)
{
    if (id == CarrierCheckField) CorrectCarrierCheck(text);
    if (id == LogLevelField) CorrectLogLevel(text);
}
