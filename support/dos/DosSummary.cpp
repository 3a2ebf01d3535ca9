// The path layer's directory summaries (DosPath.h): the entries of a
// directory whose names hold an upper-case letter, as one read found them,
// kept in a few fixed slots for as long as the directory is unchanged. Each
// slot is the directory's identity and change time from the fstat made
// before its read, and its names. A directory with more such names than a
// summary holds gets an index of them instead, sorted for a binary search;
// its memory is mapped for it (and given back when it goes), so that the
// layer still allocates nothing from the heap.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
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
constexpr int IndexSlots = 2;

// Memory mapped for an index (anonymous, private): grows by remapping.
struct Mapped {
    char* Base = nullptr;
    std::size_t Size = 0;  // bytes mapped
    std::size_t Used = 0;
};

void Unmap(Mapped& area)
{
    if (area.Base != nullptr) munmap(area.Base, area.Size);
    area = Mapped{};
}

// Room for count more bytes; false when the system has none.
bool MakeRoom(Mapped& area, std::size_t count)
{
    if (area.Used + count <= area.Size) return true;
    std::size_t size = area.Size == 0 ? 1 << 16 : area.Size;
    while (size < area.Used + count) size *= 2;
    void* grown = area.Base == nullptr ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : mremap(area.Base, area.Size, size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    area.Base = static_cast<char*>(grown);
    area.Size = size;
    return true;
}

bool Append(Mapped& area, const void* bytes, std::size_t count)
{
    if (!MakeRoom(area, count)) return false;
    std::memcpy(area.Base + area.Used, bytes, count);
    area.Used += count;
    return true;
}

}  // namespace

// The capitalised names of a directory too large for a summary: each name
// upper-cased and as spelt (both NUL-ended) in Names, and the offsets of the
// upper-cased ones in Order, sorted by them and then by the spelling, so
// that a name's case variants stand together, first in byte order first.
struct DosDirIndex {
    bool Valid = false;
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    long long ChangeSeconds = 0;
    long ChangeNanos = 0;
    Mapped Names;
    Mapped Order;  // std::uint32_t offsets into Names
    std::size_t Count = 0;
    unsigned LastUse = 0;
    const char* At(std::uint32_t offset) const { return Names.Base + offset; }
    std::uint32_t* Offsets() const { return reinterpret_cast<std::uint32_t*>(Order.Base); }
};

namespace {

struct DirSummaryStateRecord {
    DosDirSummary Slots[DosSummarySlots];
    bool Valid[DosSummarySlots] = {};
    unsigned LastUse[DosSummarySlots] = {};
    unsigned Clock = 0;
    LookupMemo Memos[MemoSlots];
    DosDirIndex Indexes[IndexSlots];
    Mapped Building;  // the capitalised names of a read too large for a summary
    std::size_t BuildingNames = 0;
};

DirSummaryStateRecord DirSummaryState;

// Whether what is kept of a directory (a summary, a memo, an index) was
// made of it as dir shows it now: the same identity, unchanged since.
template <typename Kept>
bool ShowsState(const Kept& kept, const struct stat& dir)
{
    return kept.Device == static_cast<unsigned long long>(dir.st_dev) &&
           kept.Inode == static_cast<unsigned long long>(dir.st_ino) &&
           kept.ChangeSeconds == static_cast<long long>(dir.st_ctim.tv_sec) &&
           kept.ChangeNanos == static_cast<long>(dir.st_ctim.tv_nsec);
}

template <typename Kept>
void TakeState(Kept& kept, const struct stat& dir)
{
    kept.Device = static_cast<unsigned long long>(dir.st_dev);
    kept.Inode = static_cast<unsigned long long>(dir.st_ino);
    kept.ChangeSeconds = static_cast<long long>(dir.st_ctim.tv_sec);
    kept.ChangeNanos = static_cast<long>(dir.st_ctim.tv_nsec);
}

bool HasUpperLetter(std::string_view name)
{
    for (char c : name)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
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

bool MemoDescribes(const LookupMemo& memo, const struct stat& dir) { return memo.Valid && ShowsState(memo, dir); }

// name upper-cased into key; false when it does not fit.
bool MemoKey(std::string_view name, char (&key)[256])
{
    if (name.size() >= sizeof key) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        key[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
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
    TakeState(*slot, dir);
    slot->Have = have;
    std::strcpy(slot->Found, have ? found : "");
    slot->LastUse = ++DirSummaryState.Clock;
}

// Starts the names of an index with the ones a summary holds; false when
// there is no memory for them.
bool BeginBuilding(const DosDirSummary& summary)
{
    Mapped& building = DirSummaryState.Building;
    building.Used = 0;
    DirSummaryState.BuildingNames = 0;
    for (std::size_t i = 0; i < summary.NamesUsed; ++i) DirSummaryState.BuildingNames += summary.Names[i] == '\0';
    return Append(building, summary.Names, summary.NamesUsed);
}

// Adds a name to the index being made; false (and nothing kept) once it
// holds too many, or there is no memory for it.
bool AddBuilding(std::string_view name)
{
    Mapped& building = DirSummaryState.Building;
    if (++DirSummaryState.BuildingNames > DosIndexMaxNames || !MakeRoom(building, name.size() + 1)) {
        Unmap(building);
        return false;
    }
    Append(building, name.data(), name.size());
    building.Base[building.Used++] = '\0';
    return true;
}

const char* SpellingAt(const DosDirIndex& index, std::uint32_t offset)
{
    const char* upper = index.At(offset);
    return upper + std::strlen(upper) + 1;
}

// Makes the names being built the index of the directory as dir showed it
// (in the slot used longest ago); nothing when there is no memory for it.
void KeepIndex(const struct stat& dir)
{
    DosDirIndex* slot = &DirSummaryState.Indexes[0];
    for (DosDirIndex& index : DirSummaryState.Indexes)
        if (!index.Valid || index.LastUse < slot->LastUse) slot = &index;
    const Mapped& building = DirSummaryState.Building;
    slot->Valid = false;
    slot->Names.Used = slot->Order.Used = 0;
    slot->Count = 0;
    if (!MakeRoom(slot->Names, building.Used * 2) ||
        !MakeRoom(slot->Order, DirSummaryState.BuildingNames * sizeof(std::uint32_t)))
        return;
    for (std::size_t at = 0; at < building.Used;) {
        std::string_view name(building.Base + at);
        at += name.size() + 1;
        slot->Offsets()[slot->Count++] = static_cast<std::uint32_t>(slot->Names.Used);
        for (char c : name) slot->Names.Base[slot->Names.Used++] = AsciiUpper(c);
        slot->Names.Base[slot->Names.Used++] = '\0';
        Append(slot->Names, name.data(), name.size() + 1);
    }
    const DosDirIndex& index = *slot;
    std::sort(slot->Offsets(), slot->Offsets() + slot->Count, [&index](std::uint32_t a, std::uint32_t b) {
        int byKey = std::strcmp(index.At(a), index.At(b));
        return byKey != 0 ? byKey < 0 : std::strcmp(SpellingAt(index, a), SpellingAt(index, b)) < 0;
    });
    TakeState(*slot, dir);
    slot->Valid = true;
    slot->LastUse = ++DirSummaryState.Clock;
}

const DosDirIndex* FindIndex(const struct stat& dir)
{
    for (DosDirIndex& index : DirSummaryState.Indexes)
        if (index.Valid && ShowsState(index, dir)) {
            index.LastUse = ++DirSummaryState.Clock;
            return &index;
        }
    return nullptr;
}

// The case variant of name at position at of the index's order (at counts
// from 1; 0: the first), or null after the last.
const char* NextIndexedVariant(const DosDirIndex& index, std::string_view name, std::size_t& at)
{
    char key[256];
    if (!MemoKey(name, key)) return nullptr;
    const std::uint32_t* order = index.Offsets();
    std::size_t position = at;
    if (position == 0) {
        const std::uint32_t* first = std::lower_bound(order, order + index.Count, key,
                                                      [&index](std::uint32_t offset, const char* wanted) {
                                                          return std::strcmp(index.At(offset), wanted) < 0;
                                                      });
        position = static_cast<std::size_t>(first - order) + 1;
    }
    if (position > index.Count || std::strcmp(index.At(order[position - 1]), key) != 0) return nullptr;
    at = position + 1;
    return SpellingAt(index, order[position - 1]);
}

}  // namespace

DosDirListing FindDirListing(const struct stat& dir)
{
    DosDirListing listing;
    listing.Summary = FindDirSummary(dir);
    if (listing.Summary == nullptr) listing.Index = FindIndex(dir);
    return listing;
}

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
        if (!DirSummaryState.Valid[i] || !ShowsState(DirSummaryState.Slots[i], dir)) continue;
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
    bool fits = true, indexFits = true;
    alignas(8) char buffer[DosScanBufferBytes];
    long got = 0;
    while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
        for (long pos = 0; pos < got; pos += HostDirentLength(buffer + pos)) {
            std::string_view candidate(HostDirentName(buffer + pos));
            if (!name.empty()) Consider(candidate, name, found, have, exact);
            if (!HasUpperLetter(candidate)) continue;
            if (fits && !(fits = AddName(summary, candidate))) indexFits = BeginBuilding(summary);
            if (!fits && indexFits) indexFits = AddBuilding(candidate);
        }
    }
    bool settled = got >= 0 && Settled(dir, start);
    if (!fits && indexFits && settled) KeepIndex(dir);
    Unmap(DirSummaryState.Building);
    if (got < 0) return DosErrorFromErrno(errno, true);
    if (!settled || (!fits && indexFits)) return DosOk;
    if (!fits) {
        // Neither a summary nor an index: what this read found is kept
        // instead, so that the next lookup of the name (or summarising the
        // directory) does not read it whole again while it is unchanged.
        if (!KnownTooLargeForSummary(dir)) Remember(dir, {}, false, nullptr);
        if (!name.empty()) Remember(dir, name, have, found);
        return DosOk;
    }
    TakeState(summary, dir);
    Keep(slot);
    return DosOk;
}

const char* NextListedVariant(const DosDirListing& listing, std::string_view name, std::size_t& at)
{
    if (listing.Index != nullptr) return NextIndexedVariant(*listing.Index, name, at);
    if (listing.Summary == nullptr) return nullptr;
    const DosDirSummary& summary = *listing.Summary;
    while (at < summary.NamesUsed) {
        const char* candidate = summary.Names + at;
        at += std::strlen(candidate) + 1;
        if (SameNameIgnoringCase(candidate, name)) return candidate;
    }
    return nullptr;
}

bool FirstListedVariant(const DosDirListing& listing, std::string_view name, char (&found)[256])
{
    bool have = false, exact = false;
    std::size_t at = 0;
    while (const char* candidate = NextListedVariant(listing, name, at)) Consider(candidate, name, found, have, exact);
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
