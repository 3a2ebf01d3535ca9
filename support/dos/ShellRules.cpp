// The rules record on descriptor 4: encoding, decoding, the shell's pipe
// and the interpreter's read. Everything is built in fixed buffers.
#include "support/dos/ShellRules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The eight characters open the stream, and the decoder compares them before it looks at any
// record.
constexpr std::string_view Magic = "BKRULES1";

// These letters are the format on the pipe: each record is a tag, one length byte and that many
// bytes of text. Encoder and decoder must agree on them.
enum RuleTag : char {
    DirListTag = 'D',
    EntryTag = 'E',
    LoadedTag = 'Y',
    LockedReplyTag = 'L',
    DirReplyTag = 'R',
    LogFileTag = 'G',
    ListFileTag = 'F',
    EndTag = 'Z',
};

// Nothing is checked here: the text must be at most 255 bytes, to fit its length byte, and out
// must have room. Putting "C:\X" under 'D' writes 'D', 4 and the four characters, so Size grows by
// 6.
void Put(ShellRulesBytes& out, char tag, std::string_view bytes)
{
    out.Bytes[out.Size++] = tag;
    out.Bytes[out.Size++] = static_cast<char>(bytes.size());
    if (!bytes.empty()) std::memcpy(out.Bytes + out.Size, bytes.data(), bytes.size());
    out.Size += bytes.size();
}

// One record: a text field by its tag; false for a tag that names none.
template <std::size_t N>
bool AssignText(Text<N>& field, std::string_view value)
{
    // A text that is too long is refused, not shortened, and the refusal fails the whole decode.
    if (value.size() > N) return false;
    field.Assign(value);
    return true;
}

// A repeated text tag overwrites the earlier value, while each entry tag adds to the list, so the
// order on the pipe becomes the list order.
bool TakeRecord(char tag, std::string_view value, ShellRulesRecord& rules)
{
    switch (tag) {
    case DirListTag: return AssignText(rules.DirList, value);
    case LockedReplyTag: return AssignText(rules.LockedReply, value);
    case DirReplyTag: return AssignText(rules.DirReply, value);
    case LogFileTag: return AssignText(rules.LogFileName, value);
    case ListFileTag: return AssignText(rules.ExtListFileName, value);
    case LoadedTag:
        rules.ProtectedLoaded = true;
        return value.empty();
    case EntryTag:
        // The count is tested before it is used as an index, so a surplus entry cannot write past
        // the array.
        if (rules.ProtectedCount == ShellRulesMaxEntries) return false;
        return AssignText(rules.ProtectedFiles[rules.ProtectedCount++], value);
    default: return false;
    }
}

struct RefusalName {
    std::string_view Word;
    RefusalKind Kind;
};

// One table serves both directions, so a word written by AppendRefusal is one ParseRefusal finds.
constexpr RefusalName RefusalNames[] = {
    {"DIR", RefusalKind::LockedDirectory},
    {"ENTRY", RefusalKind::ProtectedEntry},
    {"LOG", RefusalKind::LogFile},
    {"LIST", RefusalKind::ListFile},
};

// The entry number after "ENTRY ": 1 to 50, no sign, no leading zero.
bool ParseEntryNumber(std::string_view digits, int& entry)
{
    // Two digits at most keep the sum small: "50" goes 5, then 50 and passes, "51" fails the last
    // test, and "07" fails here.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
    entry = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        entry = entry * 10 + (c - '0');
    }
    return entry <= ShellRulesMaxEntries;
}

}  // namespace

void AppendRefusal(const ShellRefusal& refusal, Str& answer)
{
    answer.Append('\n');
    for (const RefusalName& name : RefusalNames)
        if (name.Kind == refusal.Kind) answer.Append(name.Word);
    if (refusal.Kind != RefusalKind::ProtectedEntry) return;
    answer.Append(' ');
    // Only numbers below 100 come out right: 12 gives '1' and '2', while 7 skips this line and
    // gives '7' alone.
    if (refusal.Entry >= 10) answer.Append(char('0' + refusal.Entry / 10));
    answer.Append(char('0' + refusal.Entry % 10));
}

bool ParseRefusal(std::string_view line, ShellRefusal& refusal)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t blank = line.find(' ');
    std::string_view word = Slice(line, 0, blank);
    for (const RefusalName& name : RefusalNames) {
        if (name.Word != word) continue;
        // The result is set before the rest of the line is checked, so it means something only
        // when true is returned.
        refusal = ShellRefusal{name.Kind, 0};
        // Only ENTRY takes an argument: "DIR 3" is refused, and so is a bare "ENTRY".
        if (name.Kind != RefusalKind::ProtectedEntry) return blank == std::string_view::npos;
        return blank != std::string_view::npos && ParseEntryNumber(Slice(line, blank + 1), refusal.Entry);
    }
    return false;
}

void EncodeShellRules(const ShellRulesRecord& rules, ShellRulesBytes& out)
{
    out.Size = 0;
    std::memcpy(out.Bytes, Magic.data(), Magic.size());
    out.Size = Magic.size();
    Put(out, DirListTag, rules.DirList.View());
    // The count is held between 0 and the array's size, so a bad count cannot make the loop read
    // outside it.
    int count = rules.ProtectedCount < 0 ? 0 : rules.ProtectedCount;
    if (count > ShellRulesMaxEntries) count = ShellRulesMaxEntries;
    for (int i = 0; i < count; ++i) Put(out, EntryTag, rules.ProtectedFiles[i].View());
    // The flag is the record's presence, with no text, so a list that was loaded but is empty
    // still shows as loaded.
    if (rules.ProtectedLoaded) Put(out, LoadedTag, {});
    Put(out, LockedReplyTag, rules.LockedReply.View());
    Put(out, DirReplyTag, rules.DirReply.View());
    Put(out, LogFileTag, rules.LogFileName.View());
    Put(out, ListFileTag, rules.ExtListFileName.View());
    Put(out, EndTag, {});
}

bool DecodeShellRules(const char* bytes, std::size_t size, ShellRulesRecord& rules)
{
    rules = ShellRulesRecord{};
    std::string_view rest(bytes, size);
    if (Slice(rest, 0, Magic.size()) != Magic) return false;
    rest.remove_prefix(Magic.size());
    while (rest.size() >= 2) {
        char tag = rest[0];
        // The cast matters where char is signed: a length of 200 would otherwise turn negative and
        // then into a huge size.
        std::size_t length = static_cast<unsigned char>(rest[1]);
        rest.remove_prefix(2);
        if (length > rest.size()) break;
        if (tag == EndTag) {
            // The end record must be empty and the very last bytes; a stream that stops without
            // it, or runs on after it, is refused.
            if (length == 0 && rest.size() == 0) return true;
            break;
        }
        if (!TakeRecord(tag, Slice(rest, 0, length), rules)) break;
        rest.remove_prefix(length);
    }
    // Records taken before the fault are dropped, so a caller never sees half a set of rules.
    rules = ShellRulesRecord{};
    return false;
}

// Returns the read end, which the caller then owns, or -1 with both ends closed.
int ShellRulesPipe(const ShellRulesBytes& bytes)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    ssize_t written = 0;
    // The write comes before anyone reads, so the record must fit the pipe's own buffer or this
    // call would block.
    do written = write(ends[1], bytes.Bytes, bytes.Size);
    while (written < 0 && errno == EINTR);
    // With the write end closed, the reader meets the end of the stream after the last byte.
    close(ends[1]);
    if (written == static_cast<ssize_t>(bytes.Size)) return ends[0];
    close(ends[0]);
    return -1;
}

ShellRulesArrival ReceiveShellRules(ShellRulesRecord& rules)
{
    rules = ShellRulesRecord{};
    struct stat st{};
    // When descriptor 4 is closed or is no pipe, it is left as it was and the rules stay empty.
    if (fstat(ShellRulesFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return ShellRulesArrival::NotGiven;
    // One byte more than a record can hold: a longer stream is no record.
    char buffer[ShellRulesMaxBytes + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = read(ShellRulesFd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop just as the end of the stream does; the decoder then judges
        // what arrived.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(ShellRulesFd);
    return DecodeShellRules(buffer, got, rules) ? ShellRulesArrival::Given : ShellRulesArrival::Unreadable;
}
