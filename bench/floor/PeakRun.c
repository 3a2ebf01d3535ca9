/* peak_run: runs a program and reports its peak resident memory and how long
 * it ran. Linux hands a new program the peak of the memory it replaced at
 * exec (the starter's, when the child shares it until exec, as with vfork and
 * posix_spawn), so a child started from a large benchmark process reports
 * that process's size. This starter is static and small: what it adds to a
 * child's figure is a floor of its own, measured with /bin/true.
 *
 * Usage: peak_run REPORT-FILE PROGRAM ARGV0 [ARGS...]
 * Standard input, output and error, the environment and the working
 * directory are the child's. When the child has ended, REPORT-FILE gets one
 * line "PEAK-KB MICROSECONDS STATUS" (STATUS as waitpid gives it). */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long NowMicros(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static int Report(const char* path, long peakKb, long long micros, int status)
{
    char line[96];
    int n = snprintf(line, sizeof line, "%ld %lld %d\n", peakKb, micros, status);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || n <= 0) return 1;
    int ok = write(fd, line, (size_t)n) == n;
    close(fd);
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    long long start = NowMicros();
    pid_t child = vfork();
    if (child == 0) {
        execve(argv[2], argv + 3, environ);
        _exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (wait4(child, &status, 0, &usage) < 0) return 1;
    return Report(argv[1], usage.ru_maxrss, NowMicros() - start, status);
}
