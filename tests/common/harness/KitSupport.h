// What the operator's recipes need in a test: host commands run directly
// (never through a shell), the two programs copied side by side where any
// account may run them, a drive laid out from the demo template, a test
// account that is always removed again, and the shell's log read back.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "tests/common/harness/PtyHarness.h"

namespace Kit {

// Runs argv[0] (an absolute path) with argv and waits for it; standard input
// is /dev/null, standard output and error go to `output` when given.
// Returns the exit code, or -1 when it could not be started or a signal ended it.
int RunHost(const std::vector<std::string>& argv, std::string* output = nullptr);

bool IsRoot();
bool Executable(const std::string& path);

// A fresh directory under /tmp that every account may enter (whatever
// TMPDIR says: the test accounts must reach it), removed with all it holds.
struct PublicScratch {
    std::string Path;
    PublicScratch();
    ~PublicScratch();
    PublicScratch(const PublicScratch&) = delete;
    PublicScratch& operator=(const PublicScratch&) = delete;
    std::string operator/(std::string_view name) const { return Path + "/" + std::string(name); }
};

// A scratch directory that every account may enter, holding bin/ (belkarn and
// belkarn-command side by side, as the package installs them) and a drive
// (home/) laid out from the demo template.
struct Layout {
    PublicScratch Scratch;
    std::string Bin;    // the directory of the two programs
    std::string Shell;  // Bin + "/belkarn"
    std::string Drive;  // drive C: (an account's home in the recipes)

    // False with the reason in `error` when a copy failed.
    bool Make(std::string& error);
};

// A local account for one test: made with useradd, removed with userdel in
// the destructor, whatever the test's outcome. Its password field is "*"
// (no password works; the account is not locked, so key logins pass).
struct TestAccount {
    std::string Name;
    bool Made = false;

    // home: the account's home (not created); shell: its login shell.
    bool Make(const std::string& home, const std::string& shell, std::string& error);
    // Gives the account the tree at path (chown -R).
    bool Own(const std::string& path, std::string& error) const;
    ~TestAccount();
};

// The texts of the log's entries, in order: each line that carries the
// 17-character "DD-Mon-YY HH:MM  " prefix, without it. The header is skipped.
std::vector<std::string> LogTexts(const std::string& logBytes);
// The log C:\QUICKBBS\SYSTEM.LOG of the drive at root.
std::string DriveLog(const std::string& root);

extern const char* const LoggedOut;

}  // namespace Kit
