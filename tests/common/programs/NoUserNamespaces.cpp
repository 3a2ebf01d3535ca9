// Runs a program as on a kernel that gives this account no user namespace:
// a seccomp filter fails clone(2) and unshare(2) with CLONE_NEWUSER with
// EPERM, as a kernel with unprivileged user namespaces switched off does,
// and clone3(2), whose flags a filter cannot read, with ENOSYS (the C
// library and the shell then use clone). Usage: no_userns PROGRAM ARGS...
// The confinement's tests run the shell through it to hold it to the rules
// that stand where namespaces do not.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if !defined(__x86_64__)
#error "name this architecture's system-call numbers"
#endif

constexpr unsigned FlagsAt = offsetof(seccomp_data, args);  // the low half of the first argument

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: no_userns PROGRAM ARGS...\n", stderr);
        return 2;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FlagsAt),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (geteuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 126;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        std::perror("no_userns: seccomp");
        return 126;
    }
    execv(argv[1], argv + 1);
    std::perror("no_userns: exec");
    return 127;
}
