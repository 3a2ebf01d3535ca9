// A rules record for tests of the descriptor-4 channel and the interpreter's
// rules: the locked directory word \DOS (and the drive word A:), the given
// protected entries in force, two short replies, and the default paths of
// the activity log and the protected-file list.
#pragma once

#include <initializer_list>

#include "support/handoff/ShellRules.h"

inline ShellRulesRecord SampleRules(std::initializer_list<const char*> entries)
{
    ShellRulesRecord rules;
    rules.DirList = "\\DOS A:";
    for (const char* entry : entries) rules.ProtectedFiles[rules.ProtectedCount++] = entry;
    rules.ProtectedLoaded = true;
    rules.LockedReply = "locked reply";
    rules.DirReply = "dir reply";
    rules.LogFileName = "C:\\QUICKBBS\\SYSTEM.LOG";
    rules.ExtListFileName = "C:\\QUICKBBS\\PROTECT.FLS";
    return rules;
}
