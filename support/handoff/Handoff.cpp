// The hand-over's variable that says the rules were handed on, and the
// answer on descriptor 3: the interpreter's writer and the shell's reader,
// side by side so that the two programs cannot drift apart.
#include "support/handoff/Handoff.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

#include "support/handoff/ShellRules.h"

namespace {

struct RefusalName {
    std::string_view Word;
    RefusalKind Kind;
};

constexpr RefusalName RefusalNames[] = {
    {"DIR", RefusalKind::LockedDirectory},
    {"ENTRY", RefusalKind::ProtectedEntry},
    {"LOG", RefusalKind::LogFile},
    {"LIST", RefusalKind::ListFile},
};

// The entry number after "ENTRY ": 1 to 50, no sign, no leading zero.
bool ParseEntryNumber(std::string_view digits, int& entry)
{
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
    entry = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        entry = entry * 10 + (c - '0');
    }
    return entry <= ShellRulesMaxEntries;
}

// Reads one refusal line (without its line feed); false when it is none.
bool ParseRefusal(std::string_view line, ShellRefusal& refusal)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t blank = line.find(' ');
    std::string_view word = Slice(line, 0, blank);
    for (const RefusalName& name : RefusalNames) {
        if (name.Word != word) continue;
        refusal = ShellRefusal{name.Kind, 0};
        if (name.Kind != RefusalKind::ProtectedEntry) return blank == std::string_view::npos;
        return blank != std::string_view::npos && ParseEntryNumber(Slice(line, blank + 1), refusal.Entry);
    }
    return false;
}

// The directory on the answer's first line (a trailing line end allowed):
// empty when it is too long, holds a control byte or is not an absolute DOS
// path.
std::string_view AnsweredDirectory(const char* answer, std::size_t size)
{
    while (size > 0 && (answer[size - 1] == '\n' || answer[size - 1] == '\r')) --size;
    if (size == 0 || size > Str::MaxLength) return {};
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(answer[i]) < 32 || answer[i] == 127) return {};
    bool absolute = answer[0] == '\\' || answer[0] == '/' ||
                    (size >= 3 && answer[1] == ':' && (answer[2] == '\\' || answer[2] == '/'));
    if (!absolute) return {};
    return std::string_view(answer, size);
}

}  // namespace

void HandoffRequireRules() { setenv(HandoffRulesVariable, HandoffRulesVariableValue, 1); }

bool HandoffRulesRequired() { return std::getenv(HandoffRulesVariable) != nullptr; }

// --- The answer: the interpreter's side. ---

void AppendRefusal(const ShellRefusal& refusal, Str& answer)
{
    answer.Append('\n');
    for (const RefusalName& name : RefusalNames)
        if (name.Kind == refusal.Kind) answer.Append(name.Word);
    if (refusal.Kind != RefusalKind::ProtectedEntry) return;
    answer.Append(' ');
    if (refusal.Entry >= 10) answer.Append(char('0' + refusal.Entry / 10));
    answer.Append(char('0' + refusal.Entry % 10));
}

void WriteAnswer(const Str& directory, const Str& refusals)
{
    for (const Str& part : {directory, refusals}) {
        ssize_t written = 0;
        do written = write(HandoffAnswerFd, part.Chars, part.Size());
        while (written < 0 && errno == EINTR);
    }
    close(HandoffAnswerFd);
}

// --- The answer: the shell's side. ---

std::size_t ReadAnswer(int readFd, char* answer)
{
    std::size_t got = 0;
    while (got < HandoffAnswerMaxBytes) {
        ssize_t n = read(readFd, answer + got, HandoffAnswerMaxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

void ParseAnswer(const char* answer, std::size_t size, AnswerRecord& parsed)
{
    parsed = AnswerRecord{};
    std::string_view rest(answer, size);
    std::size_t end = rest.find('\n');
    parsed.Directory = AnsweredDirectory(answer, end == std::string_view::npos ? size : end);
    while (end != std::string_view::npos && parsed.RefusalCount < HandoffAnswerMaxRefusals) {
        rest.remove_prefix(end + 1);
        end = rest.find('\n');
        ShellRefusal refusal;
        if (ParseRefusal(Slice(rest, 0, end), refusal)) parsed.Refusals[parsed.RefusalCount++] = refusal;
    }
}
