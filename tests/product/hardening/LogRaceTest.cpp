// The log's faults, as one table: real sessions (the built belkarn, standard
// input from a file) write their entries at once while a disturber works on
// the log: rotation by mv and by logrotate itself, another program appending
// lines or end-of-file marks, a full disk, rotation into a directory the
// sessions may not write. Every entry a session wrote must be there, whole
// and once (in the log or a rotated copy), and no session may end early;
// on a full disk a session ends with the write error, and nothing it had
// finished is lost or torn.
#include <gtest/gtest.h>

#include "tests/common/harness/LogRace.h"

namespace {

using LogRace::Disturber;

struct FaultRow {
    Disturber What;
    int Lines;
    bool MayLose;    // entries may be lost (or torn) by the disturber's own doing
    bool DiskFills;  // sessions end with the write error once the disk is full
};

// logrotate's copytruncate copies the log and then cuts it, taking no lock:
// what sessions write between the two is gone (logrotate's manual says so),
// and its copy may catch a line half-written whose rest the cut then takes.
// Run under flock(1) on the log, which the sessions honour, it loses nothing.
constexpr FaultRow FaultRows[] = {
    {Disturber::None, 60, false, false},
    {Disturber::MoveAway, 60, false, false},
    {Disturber::MoveAwayCreateSoon, 60, false, false},
    {Disturber::RotateCreate, 60, false, false},
    {Disturber::RotateCopyTruncateLocked, 60, false, false},
    {Disturber::RotateCompressLocked, 60, false, false},
    {Disturber::RotateCopyTruncate, 60, true, false},
    {Disturber::AppendLines, 60, false, false},
    {Disturber::EofMarks, 60, false, false},
    {Disturber::FullDisk, 60, false, true},
    {Disturber::RotateIntoLockedDir, 15, false, false},
};

constexpr int Sessions = 6;
const std::string WriteError = "exit 101: Runtime error 101 at WriteLogEntry";

TEST(LogRace, EveryEntryIsThereWholeAndOnceWhateverHappensToTheLog)
{
    for (const FaultRow& row : FaultRows) {
        SCOPED_TRACE(LogRace::NameOf(row.What));
        LogRace::Setup setup;
        setup.What = row.What;
        setup.Sessions = Sessions;
        setup.Lines = row.Lines;
        setup.FreeBytes = 8192;
        LogRace::Tally tally = LogRace::Run(setup);
        std::string figures = LogRace::Describe(tally);
        if (tally.Skipped) {
            std::printf("%s: %s\n", LogRace::NameOf(row.What), figures.c_str());
            continue;
        }
        EXPECT_EQ(tally.Duplicated, 0) << figures;
        EXPECT_TRUE(row.MayLose || (tally.Lost == 0 && tally.Torn == 0)) << figures;
        for (const auto& [ending, count] : tally.Endings) {
            EXPECT_TRUE(ending == "exit 0" || (row.DiskFills && ending == WriteError)) << figures;
        }
        if (row.DiskFills) {
            EXPECT_EQ(tally.SessionsFailed, Sessions) << "the disk never filled: " << figures;
        } else {
            EXPECT_EQ(tally.Present + tally.Lost, tally.Expected) << figures;
        }
        EXPECT_EQ(tally.OtherFound, tally.OtherWritten) << figures;
        // A log that vanished is left a moment to a rotator that creates it:
        // one made meanwhile is what logrotate renames away as a backup.
        EXPECT_EQ(tally.CreatesTaken, 0) << figures;
    }
}

}  // namespace
