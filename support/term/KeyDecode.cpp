// The terminal key decoder.
// Encodings read: xterm (CSI and SS3, modifier parameter 1 + Shift + 2*Alt +
// 4*Ctrl), the Linux console (ESC [ [ A for F1, ESC [1~ Home, ESC [4~ End),
// screen and tmux (ESC [1~ and 4~), rxvt (ESC Oa..Od Ctrl-arrows, ESC [7~/8~,
// the ^ and $ finals), ANSI-BBS terminals (ESC [H, ESC [K End, ESC [@ Ins,
// ESC [V / ESC [U), Shift-Tab ESC [Z, Alt+key as ESC and the key, SGR and
// legacy xterm mouse reports, UTF-8 characters.
#include "support/term/KeyDecode.h"

#include "support/term/Keys.h"
#include "support/text/Ascii.h"
#include "support/text/CodePage.h"

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr int MaxSequenceBytes = 32;  // longer without a final byte: not a key

// The PC scan codes of one key plain and with Shift, Ctrl and Alt.
struct KeyScans {
    unsigned char Normal, Shift, Ctrl, Alt;
};

// The keys that terminals send as sequences, in the order of Scans.
enum NamedKey : int {
    NamedUp,
    NamedDown,
    NamedRight,
    NamedLeft,
    NamedHome,
    NamedEnd,
    NamedPgUp,
    NamedPgDn,
    NamedIns,
    NamedDel,
    NamedF1,
    NamedF2,
    NamedF3,
    NamedF4,
    NamedF5,
    NamedF6,
    NamedF7,
    NamedF8,
    NamedF9,
    NamedF10,
    NamedF11,
    NamedF12,
    NamedKeyCount
};

// The PC has no Shift code for the cursor keys: Shift leaves them as they are.
constexpr KeyScans Scans[NamedKeyCount] = {
    {ScanUp, ScanUp, ScanCtrlUp, ScanAltUp},
    {ScanDown, ScanDown, ScanCtrlDown, ScanAltDown},
    {ScanRight, ScanRight, ScanCtrlRight, ScanAltRight},
    {ScanLeft, ScanLeft, ScanCtrlLeft, ScanAltLeft},
    {ScanHome, ScanHome, ScanCtrlHome, ScanAltHome},
    {ScanEnd, ScanEnd, ScanCtrlEnd, ScanAltEnd},
    {ScanPgUp, ScanPgUp, ScanCtrlPgUp, ScanAltPgUp},
    {ScanPgDn, ScanPgDn, ScanCtrlPgDn, ScanAltPgDn},
    {ScanIns, ScanIns, ScanCtrlIns, ScanAltIns},
    {ScanDel, ScanDel, ScanCtrlDel, ScanAltDel},
    {ScanF1, ScanShiftF1, ScanCtrlF1, ScanAltF1},
    {ScanF2, ScanShiftF2, ScanCtrlF2, ScanAltF2},
    {ScanF3, ScanShiftF3, ScanCtrlF3, ScanAltF3},
    {ScanF4, ScanShiftF4, ScanCtrlF4, ScanAltF4},
    {ScanF5, ScanShiftF5, ScanCtrlF5, ScanAltF5},
    {ScanF6, ScanShiftF6, ScanCtrlF6, ScanAltF6},
    {ScanF7, ScanShiftF7, ScanCtrlF7, ScanAltF7},
    {ScanF8, ScanShiftF8, ScanCtrlF8, ScanAltF8},
    {ScanF9, ScanShiftF9, ScanCtrlF9, ScanAltF9},
    {ScanF10, ScanShiftF10, ScanCtrlF10, ScanAltF10},
    {ScanF11, ScanShiftF11, ScanCtrlF11, ScanAltF11},
    {ScanF12, ScanShiftF12, ScanCtrlF12, ScanAltF12},
};

// The PC scan codes of Alt with a character key (letters in either case).
struct AltKey {
    char Key;
    unsigned char Scan;
};
constexpr AltKey AltKeys[] = {
    {'q', ScanAltQ},          {'w', ScanAltW},          {'e', ScanAltE},           {'r', ScanAltR},
    {'t', ScanAltT},          {'y', ScanAltY},          {'u', ScanAltU},           {'i', ScanAltI},
    {'o', ScanAltO},          {'p', ScanAltP},          {'[', ScanAltLeftBracket}, {']', ScanAltRightBracket},
    {'a', ScanAltA},          {'s', ScanAltS},          {'d', ScanAltD},           {'f', ScanAltF},
    {'g', ScanAltG},          {'h', ScanAltH},          {'j', ScanAltJ},           {'k', ScanAltK},
    {'l', ScanAltL},          {';', ScanAltSemicolon},  {'\'', ScanAltQuote},      {'`', ScanAltBackquote},
    {'\\', ScanAltBackslash}, {'z', ScanAltZ},          {'x', ScanAltX},           {'c', ScanAltC},
    {'v', ScanAltV},          {'b', ScanAltB},          {'n', ScanAltN},           {'m', ScanAltM},
    {',', ScanAltComma},      {'.', ScanAltPeriod},     {'/', ScanAltSlash},       {'1', ScanAlt1},
    {'2', ScanAlt2},          {'3', ScanAlt3},          {'4', ScanAlt4},           {'5', ScanAlt5},
    {'6', ScanAlt6},          {'7', ScanAlt7},          {'8', ScanAlt8},           {'9', ScanAlt9},
    {'0', ScanAlt0},          {'-', ScanAltMinus},      {'=', ScanAltEquals},      {'\r', ScanAltEnter},
    {'\b', ScanAltBackspace}, {0x7F, ScanAltBackspace}, {'\t', ScanAltTab},
};

// The "~" sequences by their first parameter.
struct TildeEntry {
    int Number;
    NamedKey Which;
};
constexpr TildeEntry TildeKeys[] = {
    {1, NamedHome}, {2, NamedIns}, {3, NamedDel}, {4, NamedEnd},  {5, NamedPgUp}, {6, NamedPgDn}, {7, NamedHome},
    {8, NamedEnd},  {11, NamedF1}, {12, NamedF2}, {13, NamedF3},  {14, NamedF4},  {15, NamedF5},  {17, NamedF6},
    {18, NamedF7},  {19, NamedF8}, {20, NamedF9}, {21, NamedF10}, {23, NamedF11}, {24, NamedF12},
};

// The final bytes of CSI and SS3 sequences that name a key.
struct FinalKey {
    char Final;
    NamedKey Which;
};
constexpr FinalKey FinalKeys[] = {
    {'A', NamedUp},  {'B', NamedDown}, {'C', NamedRight}, {'D', NamedLeft}, {'H', NamedHome},
    {'F', NamedEnd}, {'P', NamedF1},   {'Q', NamedF2},    {'R', NamedF3},   {'S', NamedF4},
};

// The application keypad's SS3 finals and the characters they stand for.
constexpr char KeypadFinals[] = "jklmnopqrstuvwxyXM";
constexpr char KeypadChars[] = "*+,-./0123456789=\r";

// --- Results. ---

KeyDecodeResult Character(unsigned char c, int consumed) { return {KeyDecodeKind::Key, consumed, 1, {c, 0}, {}}; }
KeyDecodeResult Extended(unsigned char scan, int consumed) { return {KeyDecodeKind::Key, consumed, 2, {0, scan}, {}}; }
KeyDecodeResult Unknown(int consumed) { return Extended(UnknownKeyScan, consumed); }
KeyDecodeResult NeedMore() { return {KeyDecodeKind::NeedMore, 0, 0, {0, 0}, {}}; }
KeyDecodeResult Mouse(MouseReport report, int consumed) { return {KeyDecodeKind::Mouse, consumed, 0, {0, 0}, report}; }

// A whole sequence that has no meaning; a cut one waits for more unless final.
// A sequence with no final byte within its first MaxSequenceBytes is given up
// at exactly that length, however the bytes arrived.
KeyDecodeResult Cut(int count, bool final)
{
    if (count >= MaxSequenceBytes) return Unknown(MaxSequenceBytes);
    return final ? Unknown(count) : NeedMore();
}

// --- Keys with modifiers. ---

// The modifier parameter is 1 + Shift + 2*Alt + 4*Ctrl; 0 or absent is none.
unsigned char ModifiedScan(NamedKey which, int modifier)
{
    int bits = modifier > 1 ? modifier - 1 : 0;
    const KeyScans& scans = Scans[which];
    if (bits & 2) return scans.Alt;
    if (bits & 4) return scans.Ctrl;
    if (bits & 1) return scans.Shift;
    return scans.Normal;
}

// Alt with a character key; 0 when the PC has no code for it.
unsigned char AltScan(int c)
{
    c = c < 0x80 ? AsciiLower(static_cast<char>(c)) : c;
    for (const AltKey& key : AltKeys)
        if (key.Key == c) return key.Scan;
    return 0;
}

// A character key that came with modifiers (xterm's CSI u and CSI 27;m;c~).
KeyDecodeResult ModifiedCharacter(int codePoint, int modifier, int consumed)
{
    int bits = modifier > 1 ? modifier - 1 : 0;
    unsigned char scan = AltScan(codePoint);
    if ((bits & 2) && scan != 0) return Extended(scan, consumed);
    if (bits & 2) return Unknown(consumed);
    int lower = codePoint < 0x80 ? AsciiLower(static_cast<char>(codePoint)) : codePoint;
    if ((bits & 4) && lower >= 'a' && lower <= 'z')
        return Character(static_cast<unsigned char>(lower & 0x1F), consumed);
    if (bits & 4) return Unknown(consumed);
    if (codePoint == 0x7F || codePoint == 8) return Character(8, consumed);
    if (codePoint >= 0x20 && codePoint < 0x7F) return Character(static_cast<unsigned char>(codePoint), consumed);
    if (codePoint == '\r' || codePoint == '\n') return Character(13, consumed);
    if (codePoint == '\t') return (bits & 1) ? Extended(ScanShiftTab, consumed) : Character(9, consumed);
    if (codePoint == Esc) return Character(27, consumed);
    return Unknown(consumed);
}

// --- Sequence layout. ---

struct Sequence {
    int Length;     // bytes up to and including the final byte
    char Private;   // '<', '?', '>' or '=' right after the introducer, else 0
    int Params[4];  // absent parameters are 0
    int ParamCount;
    bool TooMany;       // more parameters than Params holds
    bool Intermediate;  // an intermediate byte (20h-2Fh) came before the final
    char Final;
};

// Finds where the sequence that starts at bytes[start] ends. Returns the
// length; 0 when the bytes end first; a negative -n when byte n breaks it.
int SequenceEnd(const unsigned char* bytes, int count, int start)
{
    int limit = count < MaxSequenceBytes ? count : MaxSequenceBytes;
    int i = start;
    while (i < limit && IsParameterByte(bytes[i])) ++i;
    while (i < limit && IsIntermediateByte(bytes[i])) ++i;
    if (i == limit) return 0;
    return IsFinalByte(bytes[i]) ? i + 1 : -i;
}

Sequence ReadSequence(const unsigned char* bytes, int length, int start)
{
    Sequence seq = {};
    seq.Length = length;
    seq.Final = static_cast<char>(bytes[length - 1]);
    int i = start;
    if (i < length - 1 && bytes[i] >= '<' && bytes[i] <= '?') seq.Private = static_cast<char>(bytes[i++]);
    bool inParam = false;
    for (; i < length - 1; ++i) {
        unsigned char c = bytes[i];
        if (IsIntermediateByte(c)) {
            seq.Intermediate = true;
        } else if (c == ';' || c == ':') {
            if (!inParam) ++seq.ParamCount;
            inParam = false;
        } else if (c >= '0' && c <= '9') {
            if (!inParam) {
                ++seq.ParamCount;
                inParam = true;
            }
            if (seq.ParamCount > 4) continue;
            int& p = seq.Params[seq.ParamCount - 1];
            if (p < 100000) p = p * 10 + (c - '0');
        }
    }
    seq.TooMany = seq.ParamCount > 4;
    if (seq.TooMany) seq.ParamCount = 4;
    return seq;
}

int ExtraMatch(const KeyDecodeSetup& setup, const unsigned char* bytes, int length)
{
    for (int i = 0; i < setup.ExtraCount; ++i) {
        const KeySequence& extra = setup.Extra[i];
        if (extra.Length != length) continue;
        bool same = true;
        for (int j = 0; j < length && same; ++j) same = extra.Bytes[j] == bytes[j];
        if (same) return extra.Scan;
    }
    return -1;
}

// --- CSI. ---

KeyDecodeResult FinalLetterKey(const Sequence& seq, int modifier)
{
    for (const FinalKey& key : FinalKeys)
        if (key.Final == seq.Final) return Extended(ModifiedScan(key.Which, modifier), seq.Length);
    return Unknown(seq.Length);
}

KeyDecodeResult TildeKey(const Sequence& seq, int modifier)
{
    if (seq.Params[0] == 27 && seq.ParamCount >= 3) return ModifiedCharacter(seq.Params[2], seq.Params[1], seq.Length);
    for (const TildeEntry& key : TildeKeys)
        if (key.Number == seq.Params[0]) return Extended(ModifiedScan(key.Which, modifier), seq.Length);
    return Unknown(seq.Length);
}

KeyDecodeResult SgrMouse(const Sequence& seq)
{
    if (seq.ParamCount != 3) return Unknown(seq.Length);
    return Mouse({seq.Params[0], seq.Params[1], seq.Params[2], seq.Final == 'm'}, seq.Length);
}

// Finals that need no parameters: ANSI-BBS keys, rxvt's shifted arrows.
KeyDecodeResult BareFinalKey(const Sequence& seq)
{
    switch (seq.Final) {
    case 'K': return Extended(Scans[NamedEnd].Normal, seq.Length);
    case '@': return Extended(Scans[NamedIns].Normal, seq.Length);
    case 'V': return Extended(Scans[NamedPgUp].Normal, seq.Length);
    case 'U': return Extended(Scans[NamedPgDn].Normal, seq.Length);
    case 'a': return Extended(Scans[NamedUp].Shift, seq.Length);
    case 'b': return Extended(Scans[NamedDown].Shift, seq.Length);
    case 'c': return Extended(Scans[NamedRight].Shift, seq.Length);
    case 'd': return Extended(Scans[NamedLeft].Shift, seq.Length);
    default: return FinalLetterKey(seq, 1);
    }
}

KeyDecodeResult CsiKey(const Sequence& seq)
{
    if (seq.Private == '<' && (seq.Final == 'M' || seq.Final == 'm') && !seq.Intermediate) return SgrMouse(seq);
    if (seq.Private != 0 || seq.Intermediate || seq.TooMany) return Unknown(seq.Length);
    int modifier = seq.ParamCount >= 2 ? seq.Params[1] : 1;
    switch (seq.Final) {
    case '~': return TildeKey(seq, modifier);
    case '^': return TildeKey(seq, 5);  // rxvt: Ctrl
    case '$': return TildeKey(seq, 2);  // rxvt: Shift
    case '@': return seq.ParamCount > 0 ? TildeKey(seq, 6) : BareFinalKey(seq);
    case 'Z': return Extended(ScanShiftTab, seq.Length);
    case 'u': return seq.ParamCount > 0 ? ModifiedCharacter(seq.Params[0], modifier, seq.Length) : Unknown(seq.Length);
    default: return seq.ParamCount == 0 ? BareFinalKey(seq) : FinalLetterKey(seq, modifier);
    }
}

// The legacy xterm report ESC [ M and three bytes of 32 + value.
KeyDecodeResult LegacyMouse(const unsigned char* bytes, int count, bool final)
{
    if (count < 6) return final ? Unknown(count) : NeedMore();
    return Mouse({bytes[3] - 32, bytes[4] - 32, bytes[5] - 32, false}, 6);
}

// The Linux console's F1..F5: ESC [ [ A..E.
KeyDecodeResult LinuxFunctionKey(const unsigned char* bytes, int count, bool final)
{
    if (count < 4) return Cut(count, final);
    unsigned char c = bytes[3];
    if (c >= 'A' && c <= 'E') return Extended(Scans[NamedF1 + (c - 'A')].Normal, 4);
    return IsFinalByte(c) ? Unknown(4) : Unknown(3);
}

KeyDecodeResult DecodeCsi(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final)
{
    if (count == 2) return final ? Extended(AltScan('['), 2) : NeedMore();
    if (bytes[2] == '[') return LinuxFunctionKey(bytes, count, final);
    int end = SequenceEnd(bytes, count, 2);
    if (end == 0) return Cut(count, final);
    if (end < 0) return Unknown(-end);
    int scan = ExtraMatch(setup, bytes, end);
    if (scan >= 0) return Extended(static_cast<unsigned char>(scan), end);
    if (end == 3 && bytes[2] == 'M') return LegacyMouse(bytes, count, final);
    return CsiKey(ReadSequence(bytes, end, 2));
}

// --- SS3. ---

KeyDecodeResult Ss3Key(const Sequence& seq)
{
    int modifier = seq.ParamCount >= 1 ? seq.Params[seq.ParamCount - 1] : 1;
    switch (seq.Final) {
    case 'a': return Extended(Scans[NamedUp].Ctrl, seq.Length);
    case 'b': return Extended(Scans[NamedDown].Ctrl, seq.Length);
    case 'c': return Extended(Scans[NamedRight].Ctrl, seq.Length);
    case 'd': return Extended(Scans[NamedLeft].Ctrl, seq.Length);
    default: break;
    }
    for (int i = 0; KeypadFinals[i] != '\0'; ++i)
        if (KeypadFinals[i] == seq.Final) return Character(static_cast<unsigned char>(KeypadChars[i]), seq.Length);
    return FinalLetterKey(seq, modifier);
}

KeyDecodeResult DecodeSs3(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final)
{
    if (count == 2) return final ? Extended(AltScan('o'), 2) : NeedMore();
    int end = SequenceEnd(bytes, count, 2);
    if (end == 0) return Cut(count, final);
    if (end < 0) return Unknown(-end);
    int scan = ExtraMatch(setup, bytes, end);
    if (scan >= 0) return Extended(static_cast<unsigned char>(scan), end);
    Sequence seq = ReadSequence(bytes, end, 2);
    if (seq.Private != 0 || seq.Intermediate || seq.TooMany) return Unknown(end);
    return Ss3Key(seq);
}

// --- Esc, characters, UTF-8. ---

KeyDecodeResult DecodeEscape(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final)
{
    if (count == 1) return final ? Character(27, 1) : NeedMore();
    unsigned char next = bytes[1];
    if (next == '[') return DecodeCsi(setup, bytes, count, final);
    if (next == 'O') return DecodeSs3(setup, bytes, count, final);
    // Esc, then a key of its own (Alt-Esc's scan 1 would read as a mouse code).
    if (next >= 0x80 || next == Esc) return Character(27, 1);
    int described = ExtraMatch(setup, bytes, 2);  // the terminal's own two-byte keys first
    if (described >= 0) return Extended(static_cast<unsigned char>(described), 2);
    unsigned char scan = AltScan(next);
    return scan != 0 ? Extended(scan, 2) : Unknown(2);
}

int Utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte's narrower range after E0, ED, F0 and F4 (no overlong
// forms, no surrogates, nothing past U+10FFFF).
bool SecondByteFits(unsigned char lead, unsigned char second)
{
    if (lead == 0xE0) return second >= 0xA0;
    if (lead == 0xED) return second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90;
    if (lead == 0xF4) return second <= 0x8F;
    return true;
}

KeyDecodeResult DecodeUtf8(const unsigned char* bytes, int count, bool final)
{
    int length = Utf8Length(bytes[0]);
    if (length == 0) return Unknown(1);
    char32_t codePoint = bytes[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (i == count) return final ? Unknown(count) : NeedMore();
        bool continuation = (bytes[i] & 0xC0) == 0x80 && (i > 1 || SecondByteFits(bytes[0], bytes[i]));
        if (!continuation) return Unknown(i);
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    unsigned char pc = UnicodeToCp437(codePoint);
    return pc != 0 ? Character(pc, length) : Unknown(length);
}

KeyDecodeResult DecodeControl(unsigned char c)
{
    switch (c) {
    case 0x00: return Unknown(1);  // Ctrl-@: a bare 0 would read as an extended prefix
    case 0x7F:
    case 0x08: return Character(8, 1);
    case 0x0A:
    case 0x0D: return Character(13, 1);
    default: return Character(c, 1);
    }
}

}  // namespace

KeyDecodeResult DecodeKey(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final)
{
    if (count <= 0) return NeedMore();
    unsigned char c = bytes[0];
    if (c == Esc) return DecodeEscape(setup, bytes, count, final);
    if (c >= 0x80) return setup.Utf8 ? DecodeUtf8(bytes, count, final) : Character(c, 1);
    return DecodeControl(c);
}

bool IsWholeKeySequence(const unsigned char* bytes, int length)
{
    if (length < 2 || bytes[0] != Esc) return false;
    // Esc and one byte, such as the Linux console's Shift-Tab (Esc Tab).
    if (length == 2) return bytes[1] != '[' && bytes[1] != 'O' && bytes[1] != Esc && bytes[1] < 0x80;
    if (bytes[1] != '[' && bytes[1] != 'O') return false;
    return SequenceEnd(bytes, length, 2) == length;
}
