// The rules record on descriptor 4: encoding, decoding, the shell's pipe
// and the interpreter's read. Everything is built in fixed buffers.
#include "support/handoff/ShellRules.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "support/handoff/Handoff.h"

namespace {

constexpr std::string_view Magic = "BKRULES1";

enum RuleTag : char {
    DirListTag = 'D',
    EntryTag = 'E',
    LoadedTag = 'Y',
    LockedReplyTag = 'L',
    DirReplyTag = 'R',
    LogFileTag = 'G',
    ListFileTag = 'F',
    SummaryTag = 'S',
    NamesTag = 'N',
    EndTag = 'Z',
};

constexpr std::size_t EndRecordBytes = 2;
constexpr std::size_t MaxPieceBytes = 255;
// A new pipe holds at least one page whatever the account's pipe-buffer
// limits: a write of no more never waits for the reader.
constexpr std::size_t PipeNeverWaitsBytes = 4096;
static_assert(ShellRulesMaxBytes <= PipeNeverWaitsBytes);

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
    if (value.size() > N) return false;
    field.Assign(value);
    return true;
}

bool TakeRecord(char tag, std::string_view value, ShellRulesRecord& rules)
{
    switch (tag) {
    case DirListTag: return AssignText(rules.DirList, value);
    case LockedReplyTag: return AssignText(rules.LockedReply, value);
    case DirReplyTag: return AssignText(rules.DirReply, value);
    case LogFileTag: return AssignText(rules.LogFileName, value);
    case ListFileTag: return AssignText(rules.ExtListFileName, value);
    case LoadedTag: rules.ProtectedLoaded = true; return value.empty();
    case EntryTag:
        if (rules.ProtectedCount == ShellRulesMaxEntries) return false;
        return AssignText(rules.ProtectedFiles[rules.ProtectedCount++], value);
    default: return false;
    }
}

// The summaries' records as they come: an 'S' of its size, 'N' pieces only
// after one and no more than a summary holds. names counts the current
// summary's bytes, -1 before the first.
bool CheckSummaryRecord(char tag, std::string_view value, long& names)
{
    if (tag == SummaryTag) {
        names = 0;
        return value.size() == ShellRulesSummaryBytes;
    }
    if (names < 0) return false;
    names += long(value.size());
    return std::size_t(names) <= DosSummaryNameBytes;
}

void PutNumber(unsigned char* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t NumberAt(std::string_view from, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(from[at + std::size_t(i)]);
    return value;
}

// One summary's 'S' record: tag, length, device, inode, change time.
void PutSummaryHead(const DosDirSummary& summary, unsigned char (&head)[2 + ShellRulesSummaryBytes])
{
    head[0] = SummaryTag;
    head[1] = static_cast<unsigned char>(ShellRulesSummaryBytes);
    PutNumber(head + 2, summary.Device, 8);
    PutNumber(head + 10, summary.Inode, 8);
    PutNumber(head + 18, static_cast<std::uint64_t>(summary.ChangeSeconds), 8);
    PutNumber(head + 26, static_cast<std::uint64_t>(summary.ChangeNanos), 4);
}

DosDirSummary SummaryOf(std::string_view head)
{
    DosDirSummary summary;
    summary.Device = NumberAt(head, 0, 8);
    summary.Inode = NumberAt(head, 8, 8);
    summary.ChangeSeconds = static_cast<long long>(NumberAt(head, 16, 8));
    summary.ChangeNanos = static_cast<long>(NumberAt(head, 24, 4));
    return summary;
}

// The rules and the records of the summaries the path layer keeps,
// gathered for one writev: the rules but their end, each summary's head and
// its names in pieces (each piece after its own two header bytes), the end.
struct SummaryRecords {
    unsigned char Heads[DosSummarySlots][2 + ShellRulesSummaryBytes];
    unsigned char PieceHeads[DosSummarySlots][ShellRulesMaxNamePieces][2];
    iovec Parts[2 + DosSummarySlots * (1 + 2 * ShellRulesMaxNamePieces)];
    int Count = 0;
};

void AddPart(SummaryRecords& records, const void* bytes, std::size_t size)
{
    records.Parts[records.Count++] = iovec{const_cast<void*>(bytes), size};
}

void GatherSummaries(SummaryRecords& records)
{
    for (int i = 0; i < DosSummaryCount() && i < DosSummarySlots; ++i) {
        const DosDirSummary& summary = DosSummaryAt(i);
        PutSummaryHead(summary, records.Heads[i]);
        AddPart(records, records.Heads[i], sizeof records.Heads[i]);
        for (std::size_t at = 0, piece = 0; at < summary.NamesUsed; at += MaxPieceBytes, ++piece) {
            std::size_t size = std::min<std::size_t>(MaxPieceBytes, summary.NamesUsed - at);
            records.PieceHeads[i][piece][0] = NamesTag;
            records.PieceHeads[i][piece][1] = static_cast<unsigned char>(size);
            AddPart(records, records.PieceHeads[i][piece], 2);
            AddPart(records, summary.Names + at, size);
        }
    }
}

}  // namespace

void EncodeShellRules(const ShellRulesRecord& rules, ShellRulesBytes& out)
{
    out.Size = 0;
    std::memcpy(out.Bytes, Magic.data(), Magic.size());
    out.Size = Magic.size();
    Put(out, DirListTag, rules.DirList.View());
    int count = rules.ProtectedCount < 0 ? 0 : rules.ProtectedCount;
    if (count > ShellRulesMaxEntries) count = ShellRulesMaxEntries;
    for (int i = 0; i < count; ++i) Put(out, EntryTag, rules.ProtectedFiles[i].View());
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
    long names = -1;
    while (rest.size() >= 2) {
        char tag = rest[0];
        std::size_t length = static_cast<unsigned char>(rest[1]);
        rest.remove_prefix(2);
        if (length > rest.size()) break;
        if (tag == EndTag) {
            if (length == 0 && rest.size() == 0) return true;
            break;
        }
        bool summary = tag == SummaryTag || tag == NamesTag;
        if (summary ? !CheckSummaryRecord(tag, Slice(rest, 0, length), names)
                    : !TakeRecord(tag, Slice(rest, 0, length), rules))
            break;
        rest.remove_prefix(length);
    }
    rules = ShellRulesRecord{};
    return false;
}

std::size_t ShellRulesWithSummaries(const ShellRulesBytes& bytes, char* out, std::size_t capacity)
{
    if (bytes.Size < Magic.size() + EndRecordBytes) return 0;
    SummaryRecords records;
    AddPart(records, bytes.Bytes, bytes.Size - EndRecordBytes);
    GatherSummaries(records);
    AddPart(records, bytes.Bytes + bytes.Size - EndRecordBytes, EndRecordBytes);
    std::size_t total = 0;
    for (int i = 0; i < records.Count; ++i) total += records.Parts[i].iov_len;
    if (total > capacity) return 0;
    std::size_t at = 0;
    for (int i = 0; i < records.Count; ++i) {
        std::memcpy(out + at, records.Parts[i].iov_base, records.Parts[i].iov_len);
        at += records.Parts[i].iov_len;
    }
    return total;
}

int ShellRulesPipe(const ShellRulesBytes& bytes)
{
    if (bytes.Size < Magic.size() + EndRecordBytes || bytes.Size > PipeNeverWaitsBytes) return -1;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    ssize_t written = 0;
    do written = write(ends[1], bytes.Bytes, bytes.Size);
    while (written < 0 && errno == EINTR);
    close(ends[1]);
    if (written == static_cast<ssize_t>(bytes.Size)) return ends[0];
    close(ends[0]);
    return -1;
}

int AdoptShellSummaries(const char* bytes, std::size_t size)
{
    std::string_view rest(bytes, size);
    if (Slice(rest, 0, Magic.size()) != Magic) return 0;
    rest.remove_prefix(Magic.size());
    int adopted = 0;
    bool open = false;
    DosDirSummary summary;
    while (rest.size() >= 2) {
        char tag = rest[0];
        std::size_t length = static_cast<unsigned char>(rest[1]);
        std::string_view value = Slice(rest, 2, length);
        rest.remove_prefix(2 + value.size());
        if (open && tag != NamesTag) adopted += DosAdoptSummary(summary) ? 1 : 0;
        open = open && tag == NamesTag;
        if (tag == SummaryTag && value.size() == ShellRulesSummaryBytes) {
            summary = SummaryOf(value);
            open = true;
        } else if (open && summary.NamesUsed + value.size() <= DosSummaryNameBytes) {
            std::memcpy(summary.Names + summary.NamesUsed, value.data(), value.size());
            summary.NamesUsed = static_cast<std::uint16_t>(summary.NamesUsed + value.size());
        }
    }
    return adopted;
}

ShellRulesArrival ReceiveShellRules(ShellRulesRecord& rules)
{
    rules = ShellRulesRecord{};
    struct stat st {};
    if (fstat(HandoffRulesFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return ShellRulesArrival::NotGiven;
    // One byte more than a record and its summaries can hold: a longer
    // stream is no record.
    char buffer[ShellRulesMaxBytes + ShellRulesMaxSummariesBytes + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = read(HandoffRulesFd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(HandoffRulesFd);
    return TakeShellRulesBytes(buffer, got, rules);
}

ShellRulesArrival TakeShellRulesBytes(const char* bytes, std::size_t size, ShellRulesRecord& rules)
{
    if (!DecodeShellRules(bytes, size, rules)) return ShellRulesArrival::Unreadable;
    AdoptShellSummaries(bytes, size);
    return ShellRulesArrival::Given;
}
