// The resource limits on a real child program: prepared from the settings,
// applied between fork and exec as the interpreter's start applies them, and
// the line that says which limit ended the program, or kept it from starting.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/confine/ResourceLimits.h"
#include "tests/common/harness/PtyHarness.h"

namespace {

ResourceLimitsRecord LimitsOf(const std::string& text)
{
    ConfineSettingsRecord settings;
    TakeConfineSettings(text.c_str(), int(text.size()), settings);
    EXPECT_EQ(settings.Fault, SettingsFault::None) << text;
    ResourceLimitsRecord limits;
    PrepareResourceLimits(settings, limits);
    return limits;
}

struct Ran {
    int Status = 0;
    rusage Usage{};
    int StartError = 0;  // the child's errno when it could not become the door
};

// fixture_door with args, held to the limits, in directory dir.
Ran RunDoor(const ResourceLimitsRecord& limits, const std::vector<std::string>& args, const std::string& dir)
{
    int report[2];
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>("DOOR")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        signal(SIGXFSZ, SIG_DFL);
        int error = chdir(dir.c_str()) == 0 ? ApplyResourceLimits(limits) : errno;
        if (error == 0) execv(FIXTURE_DOOR, argv.data());
        if (error == 0) error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    Ran ran;
    if (read(report[0], &ran.StartError, sizeof ran.StartError) != ssize_t(sizeof ran.StartError)) ran.StartError = 0;
    close(report[0]);
    wait4(child, &ran.Status, 0, &ran.Usage);
    return ran;
}

std::string Notice(const ResourceLimitsRecord& limits, const Ran& ran)
{
    char line[160] = {};
    if (ran.StartError != 0) return ResourceLimitStartNotice(limits, ran.StartError, line, sizeof line) ? line : "";
    return ResourceLimitNotice(limits, ran.Status, &ran.Usage, line, sizeof line) ? line : "";
}

// A door that spins is stopped at its processor-time limit, one that writes
// without end at its file-size limit, and one that takes memory without end
// at its address-space limit; each gets its line. A door that behaves gets none.
TEST(ResourceLimits, ADoorThatRunsIntoALimitEndsWithTheLineThatNamesIt)
{
    Pty::ScratchDir dir;
    struct Row {
        const char* Settings;
        std::vector<std::string> Args;
        std::string Notice;
    };
    const Row rows[] = {
        {"limit cpu 1\n", {"SPIN"}, "Program ended: it used up its processor time (limit cpu 1)"},
        {"limit fsize 64K\nlimit cpu 20\n",
         {"FILL", "BIG.DAT"},
         "Program ended: it wrote past the file size limit (limit fsize 64K)"},
        {"limit as 64M\n",
         {"EAT"},
         "Program ended: it ran out of memory within its address-space limit (limit as 64M)"},
        {"limit cpu 20\nlimit fsize 1M\nlimit as 1G\n", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Settings);
        ResourceLimitsRecord limits = LimitsOf(row.Settings);
        Ran ran = RunDoor(limits, row.Args, dir.Path);
        EXPECT_EQ(Notice(limits, ran), row.Notice);
        if (row.Notice.empty()) {
            EXPECT_TRUE(WIFEXITED(ran.Status) && WEXITSTATUS(ran.Status) == 0);
        }
    }
    struct stat big {};
    ASSERT_EQ(stat((dir / "BIG.DAT").c_str(), &big), 0);
    EXPECT_EQ(big.st_size, 64 * 1024) << "not a byte past the limit";
}

// Limits never rise above the hard limit in force (an account can only lower
// its own); the processor time gets a second's grace for SIGXCPU before
// SIGKILL; a program killed otherwise is not said to have hit a limit.
TEST(ResourceLimits, LimitsStayUnderTheHardLimitAndOnlyTheirOwnEndsAreNamed)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    pid_t child = fork();
    if (child == 0) {
        rlimit lower{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &lower) != 0) _exit(2);
        ResourceLimitsRecord limits = LimitsOf("limit fsize 1G\n");
        _exit(limits.Count == 1 && limits.Value[0].rlim_max == rlim_t(1 << 20) && ApplyResourceLimits(limits) == 0 ? 0
                                                                                                                   : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lowered to the hard limit and applied";

    ResourceLimitsRecord cpu = LimitsOf("limit cpu 3\n");
    ASSERT_EQ(cpu.Count, 1);
    EXPECT_EQ(cpu.Value[0].rlim_cur, rlim_t(3));
    EXPECT_EQ(cpu.Value[0].rlim_max, rlim_t(4));
    char line[160];
    rusage spent{};
    spent.ru_utime.tv_sec = 4;
    EXPECT_TRUE(ResourceLimitNotice(cpu, SIGKILL, &spent, line, sizeof line)) << "killed at the hard limit";
    rusage idle{};
    EXPECT_FALSE(ResourceLimitNotice(cpu, SIGKILL, &idle, line, sizeof line)) << "killed by someone else";
    EXPECT_FALSE(ResourceLimitNotice(cpu, SIGXFSZ, &spent, line, sizeof line)) << "no file-size limit was set";
    EXPECT_FALSE(ResourceLimitNotice(cpu, 0, &spent, line, sizeof line)) << "it exited";
    ResourceLimitsRecord nproc = LimitsOf("limit nproc 10\n");
    ASSERT_TRUE(ResourceLimitStartNotice(nproc, EAGAIN, line, sizeof line));
    EXPECT_STREQ(line, "Program cannot start: the account has as many processes as it may (limit nproc 10)");
    EXPECT_FALSE(ResourceLimitStartNotice(nproc, ENOENT, line, sizeof line));
    ResourceLimitsRecord as = LimitsOf("limit as 1M\n");
    ASSERT_TRUE(ResourceLimitStartNotice(as, ENOMEM, line, sizeof line));
    EXPECT_STREQ(line, "Program cannot start: its address-space limit is too small for it (limit as 1M)");
}

}  // namespace
