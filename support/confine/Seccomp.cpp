// The filter in classic BPF: the architecture and system-call number
// checked against each ABI this process could use (a 64-bit program on
// x86-64 may also enter the kernel as a 32-bit or an x32 one), then the
// ioctl's request in the low half of its second argument.
#include "support/confine/Seccomp.h"

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned RequestInjectByte = 0x5412;  // TIOCSTI
constexpr unsigned RequestConsole = 0x541C;     // TIOCLINUX

// The ioctl's number in each ABI of this architecture.
struct IoctlAbi {
    unsigned Arch;
    unsigned Number;
};

#if defined(__x86_64__)
constexpr unsigned X32Bit = 0x40000000;
constexpr IoctlAbi IoctlAbis[] = {{AUDIT_ARCH_X86_64, 16}, {AUDIT_ARCH_X86_64, X32Bit | 514}, {AUDIT_ARCH_I386, 54}};
#elif defined(__aarch64__)
constexpr IoctlAbi IoctlAbis[] = {{AUDIT_ARCH_AARCH64, 29}, {AUDIT_ARCH_ARM, 54}};
#elif defined(__i386__)
constexpr IoctlAbi IoctlAbis[] = {{AUDIT_ARCH_I386, 54}};
#else
#error "name this architecture's ioctl numbers"
#endif

constexpr unsigned short Load = BPF_LD | BPF_W | BPF_ABS;
constexpr unsigned short JumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr unsigned short Return = BPF_RET | BPF_K;
constexpr unsigned ArchAt = offsetof(seccomp_data, arch);
constexpr unsigned NumberAt = offsetof(seccomp_data, nr);
// The request is an unsigned int: its low 32 bits, on a little-endian machine.
constexpr unsigned RequestAt = offsetof(seccomp_data, args) + sizeof(__u64);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

constexpr int Abis = int(std::size(IoctlAbis));
constexpr int RequestCheck = Abis * 4 + 1;
constexpr int FilterLength = Abis * 4 + 6;

// For each ABI, four instructions: not this architecture, or not its
// ioctl: on to the next ABI; its ioctl: to the request check. Past the last
// ABI everything is allowed. The request check fails the two requests with
// EPERM and allows every other.
void BuildFilter(sock_filter (&filter)[FilterLength])
{
    int at = 0;
    for (const IoctlAbi& abi : IoctlAbis) {
        filter[at++] = BPF_STMT(Load, ArchAt);
        filter[at++] = BPF_JUMP(JumpIfEqual, abi.Arch, 0, 2);
        filter[at++] = BPF_STMT(Load, NumberAt);
        filter[at] = BPF_JUMP(JumpIfEqual, abi.Number, static_cast<unsigned char>(RequestCheck - (at + 1)), 0);
        at++;
    }
    filter[at++] = BPF_STMT(Return, SECCOMP_RET_ALLOW);
    filter[at++] = BPF_STMT(Load, RequestAt);
    filter[at++] = BPF_JUMP(JumpIfEqual, RequestInjectByte, 2, 0);
    filter[at++] = BPF_JUMP(JumpIfEqual, RequestConsole, 1, 0);
    filter[at++] = BPF_STMT(Return, SECCOMP_RET_ALLOW);
    filter[at++] = BPF_STMT(Return, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
}

}  // namespace

int DenyTerminalInjection()
{
    sock_filter filter[FilterLength];
    BuildFilter(filter);
    sock_fprog program{static_cast<unsigned short>(FilterLength), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return errno;
    return 0;
}
