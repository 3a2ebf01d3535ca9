// The path layer's directory summaries (DosPath.h): the entries of a
// directory whose names hold an upper-case letter, as one read found them,
// kept in a few fixed slots for as long as the directory is unchanged. Each
// slot is the directory's identity and change time from the fstat made
// before its read, and its names.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"

namespace {

// How long before a read a directory must have last changed for the read's
// summary to be kept: longer than a clock tick of the kernel's file times
// (at most 10 ms), and longer than 2 s where they have no finer grain than
// a millisecond (FAT's are 2 s): a change within the same tick as the read
// might leave the change time as it was.
constexpr long long FineMarginNs = 20'000'000;
constexpr long long CoarseMarginNs = 2'020'000'000;

// What a read of a directory too large for a summary answered for one name
// (upper-cased; the empty name: that it is too large), for as long as the
// directory keeps its identity and change time.
struct LookupMemo {
    bool Valid = false;
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    long long ChangeSeconds = 0;
    long ChangeNanos = 0;
    char Name[256] = {};
    bool Have = false;
    char Found[256] = {};
    unsigned LastUse = 0;
};

constexpr int MemoSlots = 8;

struct DirSummaryStateRecord {
    DosDirSummary Slots[DosSummarySlots];
    bool Valid[DosSummarySlots] = {};
    unsigned LastUse[DosSummarySlots] = {};
    unsigned Clock = 0;
    LookupMemo Memos[MemoSlots];
};

DirSummaryStateRecord DirSummaryState;

bool HasUpperLetter(std::string_view name)
{
    for (char c : name)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

bool Describes(const DosDirSummary& summary, const struct stat& dir)
{
    return summary.Device == static_cast<unsigned long long>(dir.st_dev) &&
           summary.Inode == static_cast<unsigned long long>(dir.st_ino) &&
           summary.ChangeSeconds == static_cast<long long>(dir.st_ctim.tv_sec) &&
           summary.ChangeNanos == static_cast<long>(dir.st_ctim.tv_nsec);
}

// The slot for a directory of this identity: the one it has, else a free
// one, else the one used longest ago.
int SlotFor(unsigned long long device, unsigned long long inode)
{
    int chosen = 0;
    for (int i = 0; i < DosSummarySlots; ++i) {
        const DosDirSummary& slot = DirSummaryState.Slots[i];
        if (DirSummaryState.Valid[i] && slot.Device == device && slot.Inode == inode) return i;
        if (!DirSummaryState.Valid[i]) return i;
        if (DirSummaryState.LastUse[i] < DirSummaryState.LastUse[chosen]) chosen = i;
    }
    return chosen;
}

void Keep(int slot)
{
    DirSummaryState.Valid[slot] = true;
    DirSummaryState.LastUse[slot] = ++DirSummaryState.Clock;
}

// True when the directory last changed long enough before readStart that a
// later change must show in its change time.
bool Settled(const struct stat& dir, const timespec& readStart)
{
    long long changed = static_cast<long long>(dir.st_ctim.tv_sec) * 1'000'000'000 + dir.st_ctim.tv_nsec;
    long long start = static_cast<long long>(readStart.tv_sec) * 1'000'000'000 + readStart.tv_nsec;
    long long margin = dir.st_ctim.tv_nsec % 1'000'000 != 0 ? FineMarginNs : CoarseMarginNs;
    return changed < start - margin;
}

// Adds a name to the summary being made; false when it no longer fits.
bool AddName(DosDirSummary& summary, std::string_view name)
{
    if (summary.NamesUsed + name.size() + 1 > DosSummaryNameBytes) return false;
    std::memcpy(summary.Names + summary.NamesUsed, name.data(), name.size());
    summary.NamesUsed = static_cast<std::uint16_t>(summary.NamesUsed + name.size() + 1);
    summary.Names[summary.NamesUsed - 1] = '\0';
    return true;
}

// The lookup rule over one more candidate: an exact-case match wins, else
// the case-insensitive match first in byte order.
void Consider(std::string_view candidate, std::string_view name, char (&found)[256], bool& have, bool& exact)
{
    if (exact || !SameNameIgnoringCase(candidate, name)) return;
    exact = candidate == name;
    if (!exact && have && !(candidate < std::string_view(found))) return;
    std::memcpy(found, candidate.data(), candidate.size() + 1);
    have = true;
}

bool MemoDescribes(const LookupMemo& memo, const struct stat& dir)
{
    return memo.Valid && memo.Device == static_cast<unsigned long long>(dir.st_dev) &&
           memo.Inode == static_cast<unsigned long long>(dir.st_ino) &&
           memo.ChangeSeconds == static_cast<long long>(dir.st_ctim.tv_sec) &&
           memo.ChangeNanos == static_cast<long>(dir.st_ctim.tv_nsec);
}

// name upper-cased into key; false when it does not fit.
bool MemoKey(std::string_view name, char (&key)[256])
{
    if (name.size() >= sizeof key) return false;
    for (std::size_t i = 0; i < name.size(); ++i) key[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
    key[name.size()] = '\0';
    return true;
}

LookupMemo* FindMemo(const struct stat& dir, std::string_view name)
{
    char key[256];
    if (!MemoKey(name, key)) return nullptr;
    for (LookupMemo& memo : DirSummaryState.Memos)
        if (MemoDescribes(memo, dir) && std::strcmp(memo.Name, key) == 0) {
            memo.LastUse = ++DirSummaryState.Clock;
            return &memo;
        }
    return nullptr;
}

void Remember(const struct stat& dir, std::string_view name, bool have, const char* found)
{
    LookupMemo* slot = &DirSummaryState.Memos[0];
    for (LookupMemo& memo : DirSummaryState.Memos)
        if (!memo.Valid || memo.LastUse < slot->LastUse) slot = &memo;
    if (!MemoKey(name, slot->Name)) return;
    slot->Valid = true;
    slot->Device = static_cast<unsigned long long>(dir.st_dev);
    slot->Inode = static_cast<unsigned long long>(dir.st_ino);
    slot->ChangeSeconds = static_cast<long long>(dir.st_ctim.tv_sec);
    slot->ChangeNanos = static_cast<long>(dir.st_ctim.tv_nsec);
    slot->Have = have;
    std::strcpy(slot->Found, have ? found : "");
    slot->LastUse = ++DirSummaryState.Clock;
}

}  // namespace

bool RecalledLookup(const struct stat& dir, std::string_view name, char (&found)[256], bool& have)
{
    const LookupMemo* memo = FindMemo(dir, name);
    if (memo == nullptr) return false;
    have = memo->Have;
    if (have) std::strcpy(found, memo->Found);
    return true;
}

bool KnownTooLargeForSummary(const struct stat& dir) { return FindMemo(dir, {}) != nullptr; }

const DosDirSummary* FindDirSummary(const struct stat& dir)
{
    for (int i = 0; i < DosSummarySlots; ++i) {
        if (!DirSummaryState.Valid[i] || !Describes(DirSummaryState.Slots[i], dir)) continue;
        DirSummaryState.LastUse[i] = ++DirSummaryState.Clock;
        return &DirSummaryState.Slots[i];
    }
    return nullptr;
}

int ReadDirectoryFor(int fd, const struct stat& dir, std::string_view name, char (&found)[256], bool& have)
{
    have = false;
    bool exact = false;
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    int slot = SlotFor(static_cast<unsigned long long>(dir.st_dev), static_cast<unsigned long long>(dir.st_ino));
    DirSummaryState.Valid[slot] = false;
    DosDirSummary& summary = DirSummaryState.Slots[slot];
    summary.NamesUsed = 0;
    bool fits = true;
    alignas(8) char buffer[DosScanBufferBytes];
    long got = 0;
    while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
        for (long pos = 0; pos < got; pos += HostDirentLength(buffer + pos)) {
            std::string_view candidate(HostDirentName(buffer + pos));
            if (!name.empty()) Consider(candidate, name, found, have, exact);
            if (fits && HasUpperLetter(candidate)) fits = AddName(summary, candidate);
        }
    }
    if (got < 0) return DosErrorFromErrno(errno, true);
    if (!Settled(dir, start)) return DosOk;
    if (!fits) {
        // No summary: what this read found is kept instead, so that the
        // next lookup of the name (or summarising the directory) does not
        // read it whole again while it is unchanged.
        if (!KnownTooLargeForSummary(dir)) Remember(dir, {}, false, nullptr);
        if (!name.empty()) Remember(dir, name, have, found);
        return DosOk;
    }
    summary.Device = static_cast<unsigned long long>(dir.st_dev);
    summary.Inode = static_cast<unsigned long long>(dir.st_ino);
    summary.ChangeSeconds = static_cast<long long>(dir.st_ctim.tv_sec);
    summary.ChangeNanos = static_cast<long>(dir.st_ctim.tv_nsec);
    Keep(slot);
    return DosOk;
}

const char* NextListedVariant(const DosDirSummary& summary, std::string_view name, std::size_t& at)
{
    while (at < summary.NamesUsed) {
        const char* candidate = summary.Names + at;
        at += std::strlen(candidate) + 1;
        if (SameNameIgnoringCase(candidate, name)) return candidate;
    }
    return nullptr;
}

bool FirstListedVariant(const DosDirSummary& summary, std::string_view name, char (&found)[256])
{
    bool have = false, exact = false;
    std::size_t at = 0;
    while (const char* candidate = NextListedVariant(summary, name, at)) Consider(candidate, name, found, have, exact);
    return have;
}

int DosSummaryCount()
{
    int count = 0;
    for (bool valid : DirSummaryState.Valid) count += valid ? 1 : 0;
    return count;
}

const DosDirSummary& DosSummaryAt(int index)
{
    for (int i = 0; i < DosSummarySlots; ++i)
        if (DirSummaryState.Valid[i] && index-- == 0) return DirSummaryState.Slots[i];
    return DirSummaryState.Slots[0];
}

bool DosAdoptSummary(const DosDirSummary& summary)
{
    if (summary.NamesUsed > DosSummaryNameBytes) return false;
    if (summary.NamesUsed > 0 && summary.Names[summary.NamesUsed - 1] != '\0') return false;
    int slot = SlotFor(summary.Device, summary.Inode);
    DirSummaryState.Slots[slot] = summary;
    Keep(slot);
    return true;
}
