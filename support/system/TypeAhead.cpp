// The record of type-ahead runs: a short first-in, first-out list of
// (bytes, mode) pairs. It never allocates; should more runs be needed than
// it has room for, the newest two merge (a byte may then count in the wrong
// mode, never get lost).
#include "support/system/TypeAhead.h"

namespace {

constexpr int MaxRuns = 8;

struct TypeAheadRun {
    int Bytes;
    bool Cooked;
};

struct TypeAheadStateRecord {
    TypeAheadRun Runs[MaxRuns];
    int RunCount;
};

TypeAheadStateRecord TypeAheadState = {};

int HeldBytes()
{
    int total = 0;
    for (int i = 0; i < TypeAheadState.RunCount; ++i) total += TypeAheadState.Runs[i].Bytes;
    return total;
}

// Removes count bytes from the front, dropping the runs they empty.
void DropFront(int count)
{
    int kept = 0;
    for (int i = 0; i < TypeAheadState.RunCount; ++i) {
        TypeAheadRun run = TypeAheadState.Runs[i];
        int taken = run.Bytes < count ? run.Bytes : count;
        count -= taken;
        run.Bytes -= taken;
        if (run.Bytes > 0) TypeAheadState.Runs[kept++] = run;
    }
    TypeAheadState.RunCount = kept;
}

void Append(int bytes, bool cooked)
{
    int& count = TypeAheadState.RunCount;
    if (count > 0 && TypeAheadState.Runs[count - 1].Cooked == cooked) {
        TypeAheadState.Runs[count - 1].Bytes += bytes;
        return;
    }
    if (count == MaxRuns) {
        TypeAheadState.Runs[count - 2].Bytes += TypeAheadState.Runs[count - 1].Bytes;
        --count;
    }
    TypeAheadState.Runs[count++] = {bytes, cooked};
}

}  // namespace

void TypeAheadSync(int pendingNow, bool cooked)
{
    int held = HeldBytes();
    if (pendingNow < held) DropFront(held - pendingNow);
    if (pendingNow > held) Append(pendingNow - held, cooked);
}

bool TypeAheadTake()
{
    if (TypeAheadState.RunCount == 0) return false;
    bool cooked = TypeAheadState.Runs[0].Cooked;
    DropFront(1);
    return cooked;
}

void TypeAheadReset() { TypeAheadState = {}; }
