// terminfo's parameter language (terminfo(5), "Parameterized Strings") run
// as the terminal library's tiparm runs it, for integer parameters: a stack
// machine over the pattern, with its conditionals, its variables and its
// printf-style conversions. Pure apart from the static variables, which the
// terminal library keeps from one string to the next.
#include <cstdio>
#include <cstring>

#include "support/term/TermInfo.h"

namespace {

constexpr int StackDepth = 20;
constexpr int MaxParams = 9;
constexpr int Variables = 26;
constexpr std::size_t FormatBytes = 32;
constexpr int MaxWidth = 10000;

struct TermInfoFormatStateRecord {
    int StaticVariables[Variables] = {};  // %PA .. %PZ
};

TermInfoFormatStateRecord TermInfoFormatState;

struct Machine {
    const char* At;  // the pattern byte being run
    int Params[MaxParams];
    bool Incremented;   // %i has run
    bool TermcapOrder;  // no %p anywhere: the parameters were pushed for successive pops
    int Stack[StackDepth];
    int Depth;
    int Dynamic[Variables];  // %Pa .. %Pz, fresh for each string
    char* Out;
    int Used;
    int Size;
    bool Failed;
};

// A full stack drops the value and an empty one gives 0, as the library has it.
void Push(Machine& m, int value)
{
    if (m.Depth < StackDepth) m.Stack[m.Depth++] = value;
}

int Pop(Machine& m) { return m.Depth > 0 ? m.Stack[--m.Depth] : 0; }

void Emit(Machine& m, char c)
{
    if (m.Used + 1 < m.Size) m.Out[m.Used++] = c;
    else m.Failed = true;
}

// %c: a NUL cannot be sent inside a string, so it goes out as 0200.
void EmitChar(Machine& m, int value) { Emit(m, value == 0 ? char(0200) : char(value)); }

bool IsConversion(char c) { return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's' || c == 'c'; }

// Reads "[[:]flags][width[.precision]]" after a '%' into format (which starts
// with '%'), stopping at the first byte that is none of them; m.At ends there.
// A malformed one (two dots, a width over 10000) is dropped.
void ReadFormat(Machine& m, char (&format)[FormatBytes])
{
    std::size_t n = 1;
    bool minusAllowed = false, dot = false, bad = false;
    int value = 0;
    format[0] = '%';
    for (char c = *m.At; c != '\0'; c = *m.At) {
        bool digit = c >= '0' && c <= '9';
        if (c == ':') minusAllowed = true;
        else if (c == '.') bad = bad || dot, dot = true, value = 0;
        else if (digit) value = value * 10 + (c - '0'), bad = bad || value > MaxWidth;
        else if (!(c == '#' || c == ' ' || (c == '-' && minusAllowed))) break;
        if (c != ':' && n + 2 < FormatBytes) format[n++] = c;
        ++m.At;
    }
    if (bad) n = 1;
    format[n] = '\0';
}

// %d, %o, %x, %X with the format read before it, written straight into the
// room left.
void EmitNumber(Machine& m, char (&format)[FormatBytes], char conversion)
{
    std::size_t n = std::strlen(format);
    format[n] = conversion;
    format[n + 1] = '\0';
    int room = m.Size - m.Used;
    int length = std::snprintf(m.Out + m.Used, std::size_t(room), format, Pop(m));
    if (length < 0 || length >= room) m.Failed = true;
    else m.Used += length;
}

// Skips the pattern from m.At (just after %t or %e) to the %e (when
// elseToo) or %; that closes the current level; m.At ends on its letter.
void SkipBranch(Machine& m, bool elseToo)
{
    int level = 0;
    for (++m.At; *m.At != '\0'; ++m.At) {
        if (*m.At != '%') continue;
        char c = *++m.At;
        if (c == '?') ++level;
        else if (c == ';' && level-- == 0) return;
        else if (c == 'e' && elseToo && level == 0) return;
        if (c == '\0') return;
    }
}

// %i: the first two parameters count from 1 (once per string).
void IncrementFirstTwo(Machine& m)
{
    if (m.Incremented) return;
    m.Incremented = true;
    ++m.Params[0];
    ++m.Params[1];
    // Pushed already for successive pops: the terminal library writes the
    // two into the bottom places of the stack (which swaps the first two
    // pops of a two-parameter string), and so does this.
    if (m.TermcapOrder && m.Depth >= 1) m.Stack[0] = m.Params[0];
    if (m.TermcapOrder && m.Depth >= 2) m.Stack[1] = m.Params[1];
}

int* VariableOf(Machine& m, char name)
{
    if (name >= 'a' && name <= 'z') return &m.Dynamic[name - 'a'];
    if (name >= 'A' && name <= 'Z') return &TermInfoFormatState.StaticVariables[name - 'A'];
    return nullptr;
}

// %p, %P, %g, %' and %{: the operators that read more of the pattern.
bool RunOperand(Machine& m, char c)
{
    if (c == 'p') {
        int index = *++m.At - '1';
        if (index >= 0 && index < MaxParams) Push(m, m.Params[index]);
    } else if (c == 'P' || c == 'g') {
        int* variable = VariableOf(m, *++m.At);
        if (variable != nullptr && c == 'P') *variable = Pop(m);
        if (variable != nullptr && c == 'g') Push(m, *variable);
    } else if (c == '\'') {
        Push(m, static_cast<unsigned char>(*++m.At));
        if (*m.At != '\0') ++m.At;
    } else if (c == '{') {
        int number = 0;
        while (m.At[1] >= '0' && m.At[1] <= '9') number = number * 10 + (*++m.At - '0');
        if (m.At[1] == '}') ++m.At;
        Push(m, number);
    } else {
        return false;
    }
    return true;
}

// The binary operators: pops y, then x, pushes x op y.
bool RunBinary(Machine& m, char c)
{
    if (std::strchr("+-*/m&|^=<>AO", c) == nullptr) return false;
    int y = Pop(m), x = Pop(m);
    switch (c) {
    case '+': Push(m, x + y); break;
    case '-': Push(m, x - y); break;
    case '*': Push(m, x * y); break;
    case '/': Push(m, y != 0 ? x / y : 0); break;
    case 'm': Push(m, y != 0 ? x % y : 0); break;
    case '&': Push(m, x & y); break;
    case '|': Push(m, x | y); break;
    case '^': Push(m, x ^ y); break;
    case '=': Push(m, x == y); break;
    case '<': Push(m, x < y); break;
    case '>': Push(m, x > y); break;
    case 'A': Push(m, x && y); break;
    default: Push(m, x || y); break;
    }
    return true;
}

// One %-code, m.At on the byte after the '%'; m.At ends on its last byte.
void RunCode(Machine& m)
{
    char format[FormatBytes];
    ReadFormat(m, format);
    char c = *m.At;
    if (c == '%') Emit(m, '%');
    else if (c == 'd' || c == 'o' || c == 'x' || c == 'X') EmitNumber(m, format, c);
    else if (c == 'c') EmitChar(m, Pop(m));
    else if (c == 's' || c == 'l') m.Failed = true;  // string parameters are not given here
    else if (c == '!') Push(m, !Pop(m));
    else if (c == '~') Push(m, ~Pop(m));
    else if (c == 'i') IncrementFirstTwo(m);
    else if (c == 't') {
        if (Pop(m) == 0) SkipBranch(m, true);
    } else if (c == 'e') {
        SkipBranch(m, false);
    } else if (!RunOperand(m, c)) {
        RunBinary(m, c);  // anything else, %? and %; among them, does nothing
    }
}

// A pattern without %p was written for successive pops (termcap's way):
// the parameters its conversions take are pushed so that pops give them in
// order.
void PushForPops(Machine& m, const char* pattern)
{
    int conversions = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (*++p == 'p') return;
        while (*p == ':' || *p == '#' || *p == ' ' || *p == '.' || *p == '-' || (*p >= '0' && *p <= '9')) ++p;
        if (IsConversion(*p)) ++conversions;
        if (*p == '\0') break;
    }
    m.TermcapOrder = true;
    for (int i = (conversions < MaxParams ? conversions : MaxParams) - 1; i >= 0; --i) Push(m, m.Params[i]);
}

}  // namespace

int TermInfoFormat(const char* pattern, const int* params, int count, char* out, int outSize)
{
    if (pattern == nullptr || out == nullptr || outSize <= 0) return -1;
    Machine m{};
    m.Out = out;
    m.Size = outSize;
    for (int i = 0; i < count && i < MaxParams; ++i) m.Params[i] = params[i];
    PushForPops(m, pattern);
    for (m.At = pattern; *m.At != '\0' && !m.Failed; ++m.At) {
        if (*m.At != '%') {
            Emit(m, *m.At);
            continue;
        }
        ++m.At;
        RunCode(m);
        if (*m.At == '\0') break;
    }
    out[m.Used] = '\0';
    return m.Failed ? -1 : m.Used;
}

void TermInfoFormatReset() { TermInfoFormatState = {}; }

void TermInfoPut(const char* text, int (*put)(int))
{
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
            if (*end == '>' && end > p + 2) {
                p = end;
                continue;
            }
        }
        put(static_cast<unsigned char>(*p));
    }
}
