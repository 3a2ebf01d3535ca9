// log_load: the activity log under load. Many real sessions write their
// entries at once while each disturber in turn works on the log (rotation by
// mv and by logrotate, another program appending lines or end-of-file marks,
// a full disk, rotation into a directory the sessions may not write), and
// every entry is counted afterwards: present, lost, duplicated, torn, and how
// each session ended. A benchmark run by hand, never a test:
//
//   log_load [--sessions N] [--lines N] [--rounds N] [--shell PATH] [--only NAME]
//
// --shell runs another belkarn build (an older one, for a before/after
// figure); --only runs the disturbers whose name holds NAME.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/common/harness/LogRace.h"

int main(int argc, char** argv)
{
    LogRace::Setup setup;
    setup.Sessions = 32;
    setup.Lines = 200;
    int rounds = 1;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--sessions") setup.Sessions = std::atoi(argv[i + 1]);
        else if (option == "--lines") setup.Lines = std::atoi(argv[i + 1]);
        else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (option == "--shell") setup.Shell = argv[i + 1];
        else if (option == "--only") only = argv[i + 1];
    }
    // The full disk leaves room for about a third of what the sessions write.
    setup.FreeBytes = long(setup.Sessions) * setup.Lines * 75 / 3;
    std::printf("%d sessions x %d lines (+ EXIT and the log-out), %d round(s) each\n", setup.Sessions, setup.Lines,
                rounds);
    for (int what = 0; what <= static_cast<int>(LogRace::Disturber::RotateIntoLockedDir); ++what) {
        setup.What = static_cast<LogRace::Disturber>(what);
        if (!only.empty() && std::strstr(LogRace::NameOf(setup.What), only.c_str()) == nullptr) continue;
        for (int round = 0; round < rounds; ++round) {
            LogRace::Tally tally = LogRace::Run(setup);
            std::printf("%-32s %s\n", LogRace::NameOf(setup.What), LogRace::Describe(tally).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
