// Confined children for the confinement tests: a ruleset is entered for
// good, so each try runs in a forked child, which hands its answers back
// through a pipe as text; the test process itself stays unconfined.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace Confined {

// Runs body in a forked child and returns what it returned ("?child" when
// the child died first).
inline std::string InChild(const std::function<std::string()>& body)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "?pipe";
    pid_t child = fork();
    if (child == 0) {
        std::string answer = body();
        (void)!write(ends[1], answer.data(), answer.size());
        _exit(0);
    }
    close(ends[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "?child";
}

// "OK", or the errno's name, of a call that returned `result`.
inline std::string Outcome(long result) { return result >= 0 ? "OK" : strerrorname_np(errno); }

inline std::string OpenOutcome(const std::string& path, int flags)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    std::string outcome = Outcome(fd);
    if (fd >= 0) close(fd);
    return outcome;
}

}  // namespace Confined
