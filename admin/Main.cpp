// belkarn-admin: shows, sets, copies and checks a Belkarn shell's settings
// and an operator's layout from scripts. Its commands are a table; each
// takes the rest of the command line.
#include <cstdio>
#include <cstring>

#include "admin/Admin.h"
#include "generated/Version.h"

namespace {

using CommandRun = int (*)(int argc, char** argv);

struct AdminCommand {
    const char* Name;
    CommandRun Run;
};

// main compares names exactly, case included. A new command needs a row here and its own lines in
// Usage and Help, since neither text is built from this table.
constexpr AdminCommand Commands[] = {
    {"show", RunShow},       {"set", RunSet}, {"export", RunExport}, {"import", RunImport}, {"check", RunCheck},
    {"refresh", RunRefresh}, {"try", RunTry}, {"who", RunWho},       {"kick", RunKick},
};

// Kept apart from Help because a wrong command line prints this part alone, to standard error,
// while --help prints both to standard output.
constexpr char Usage[] =
    "Usage: belkarn-admin show EXE\n"
    "       belkarn-admin set EXE KEY=VALUE...\n"
    "       belkarn-admin export EXE > FILE\n"
    "       belkarn-admin import EXE < FILE\n"
    "       belkarn-admin check DRIVE [EXE]\n"
    "       belkarn-admin refresh DIR\n"
    "       belkarn-admin try EXE LINE\n"
    "       belkarn-admin who [EXE]\n"
    "       belkarn-admin kick NODE [EXE]\n"
    "       belkarn-admin --version | --help\n";

constexpr char Help[] =
    "EXE is a Belkarn shell executable (belkarn); its settings live inside it.\n"
    "  show    every setting as KEY=VALUE, as the configuration form shows it\n"
    "  set     change settings, with the form's limits and corrections\n"
    "  export  the 3074-byte settings record to standard output\n"
    "  import  a record written by export, from standard input\n"
    "  check   lint a drive's layout for the account running this command\n"
    "          (EXE: the shell whose settings apply; default: the belkarn\n"
    "          beside belkarn-admin); exit status 1 when anything was found\n"
    "  refresh replace the copies of belkarn and belkarn-command in DIR (a board's\n"
    "          copy) by the programs beside belkarn-admin, DIR's settings kept\n"
    "  try     what EXE would do with LINE in the drive that is the current\n"
    "          directory, and why; exit status 0 runs, 1 refused\n"
    "  who     the sessions of EXE on now, one a line\n"
    "  kick    end the session on NODE as a lost carrier does\n"
    "Without EXE, who and kick work on the belkarn beside belkarn-admin.\n"
    "See belkarn-admin(1).\n";

// Flushes before choosing the status: text still in the buffer could otherwise fail to be written
// at exit, for instance on a full disk, after success was already reported.
int Answer(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? AdminOk : AdminFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    // Both options count only when they stand alone: "--version x" matches no command either, and
    // ends with the usage text and status 2.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return Answer("belkarn-admin (Belkarn) " BELKARN_VERSION "\n");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Usage, stdout);
        // The flush in Answer covers Usage too, which may still be in the same buffer.
        return Answer(Help);
    }
    // The command sees only what follows its name: for "belkarn-admin check /srv/c", argc 3
    // becomes 1 and its argv[0] is "/srv/c". The argc test keeps strcmp off a null argv[1] when no
    // command is given. What the command returns is the exit status.
    for (const AdminCommand& command : Commands)
        if (argc >= 2 && std::strcmp(argv[1], command.Name) == 0) return command.Run(argc - 2, argv + 2);
    std::fputs(Usage, stderr);
    return AdminUsage;
}
