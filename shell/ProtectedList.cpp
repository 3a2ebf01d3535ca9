// The external protected-file list: read once at start-up into ShellState
// (ScreeningRules.h), and its problems logged. At most 50 entries are taken.
#include "log/ActivityLog.h"
#include "shell/ScreeningRules.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/system/RunError.h"

void LoadProtectedList()
{
    int error = 0;
    switch (ReadProtectedList(error)) {
    case ProtectedListOutcome::Read: break;
    case ProtectedListOutcome::NotOpened: {
        Str text = "Unable to open file: ";
        text.Append(ShellState.Rules.ExtListFileName);
        WriteLogEntry(text);
        break;
    }
    case ProtectedListOutcome::Cut: WriteLogEntry("External file list has more than 50 files, only 50 loaded"); break;
    case ProtectedListOutcome::ReadFailed: RunError(error, "LoadProtectedList");
    }
}
