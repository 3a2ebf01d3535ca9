// The Landlock system calls and the table of what each version handles.
#include "support/confine/Landlock.h"

#include <cerrno>
#include <span>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int RulePathBeneath = 1;
constexpr int RuleNetPort = 2;
// The rights from this version on are new enough that a kernel may report
// the version before it takes all of them (a backport, a patched kernel):
// each is asked of the kernel before it is used.
constexpr int AskedFromAbi = 9;

// Older kernels accept the larger record as long as the fields they do not
// know are zero, which LandlockRightsAt sees to.
struct LandlockRulesetAttr {
    std::uint64_t HandledAccessFs;
    std::uint64_t HandledAccessNet;  // version 4
    std::uint64_t Scoped;            // version 6
};

struct __attribute__((packed)) LandlockPathBeneathAttr {
    std::uint64_t AllowedAccess;
    std::int32_t ParentFd;
};
static_assert(sizeof(LandlockPathBeneathAttr) == 12);

struct LandlockNetPortAttr {
    std::uint64_t AllowedAccess;
    std::uint64_t Port;
};

struct AbiRight {
    std::uint64_t Right;
    int SinceAbi;
};

// Every right a version knows is handled, also those never granted here
// (the device, socket, FIFO and symbolic-link kinds of MAKE_*). Versions 7,
// 8 and 11 brought only flags of landlock_restrict_self (audit logging, all
// threads at once, no_new_privs), which a single thread that sets
// no_new_privs itself does not need.
constexpr AbiRight FsRights[] = {
    {FsExecute, 1},  {FsWriteFile, 1}, {FsReadFile, 1}, {FsReadDir, 1},  {FsRemoveDir, 1},   {FsRemoveFile, 1},
    {FsMakeChar, 1}, {FsMakeDir, 1},   {FsMakeReg, 1},  {FsMakeSock, 1}, {FsMakeFifo, 1},    {FsMakeBlock, 1},
    {FsMakeSym, 1},  {FsRefer, 2},     {FsTruncate, 3}, {FsIoctlDev, 5}, {FsResolveUnix, 9},
};
constexpr AbiRight NetRights[] = {{NetBindTcp, 4}, {NetConnectTcp, 4}, {NetBindUdp, 10}, {NetConnectSendUdp, 10}};
constexpr AbiRight ScopeRights[] = {{ScopeAbstractUnixSocket, 6}, {ScopeSignal, 6}};

constexpr std::uint64_t RightsOf(std::span<const AbiRight> table, int abi)
{
    std::uint64_t rights = 0;
    for (const AbiRight& row : table)
        if (row.SinceAbi <= abi) rights |= row.Right;
    return rights;
}

// The kernel's documented masks per version.
static_assert(RightsOf(FsRights, 1) == 0x1fff && RightsOf(FsRights, 2) == 0x3fff);
static_assert(RightsOf(FsRights, 3) == 0x7fff && RightsOf(FsRights, 4) == 0x7fff);
static_assert(RightsOf(FsRights, 5) == 0xffff && RightsOf(FsRights, 8) == 0xffff);
static_assert(RightsOf(FsRights, 9) == 0x1ffff && RightsOf(FsRights, 11) == 0x1ffff);
static_assert(RightsOf(NetRights, 3) == 0 && RightsOf(NetRights, 4) == 0x3);
static_assert(RightsOf(NetRights, 9) == 0x3 && RightsOf(NetRights, 10) == 0xf);
static_assert(RightsOf(ScopeRights, 5) == 0 && RightsOf(ScopeRights, 6) == 0x3);

int ErrnoOf(long result) { return result < 0 ? errno : 0; }

// Which of the rights that are asked the running kernel refused (each asked
// once a process).
struct LandlockStateRecord {
    bool Asked = false;
    LandlockRights Refused;
};

LandlockStateRecord LandlockState;

// True when the kernel makes a ruleset that handles just this right.
bool KernelTakes(const LandlockRights& one)
{
    int fd = -1;
    if (LandlockCreateRuleset(one, fd) != 0) return false;
    close(fd);
    return true;
}

void AskNewerRights()
{
    if (LandlockState.Asked) return;
    LandlockState.Asked = true;
    for (const AbiRight& row : FsRights)
        if (row.SinceAbi >= AskedFromAbi && !KernelTakes({row.Right, 0, 0})) LandlockState.Refused.Fs |= row.Right;
    for (const AbiRight& row : NetRights)
        if (row.SinceAbi >= AskedFromAbi && !KernelTakes({0, row.Right, 0})) LandlockState.Refused.Net |= row.Right;
}

}  // namespace

LandlockRights LandlockRightsAt(int abi)
{
    int known = LandlockAbiInForce(abi);
    return {RightsOf(FsRights, known), RightsOf(NetRights, known), RightsOf(ScopeRights, known)};
}

LandlockRights LandlockRightsAccepted(int abi)
{
    LandlockRights rights = LandlockRightsAt(abi);
    if (LandlockAbiInForce(abi) < AskedFromAbi) return rights;
    AskNewerRights();
    rights.Fs &= ~LandlockState.Refused.Fs;
    rights.Net &= ~LandlockState.Refused.Net;
    return rights;
}

int LandlockAbiInForce(int kernelAbi)
{
    if (kernelAbi <= 0) return 0;
    return kernelAbi > LandlockNewestAbi ? LandlockNewestAbi : kernelAbi;
}

int LandlockCreateRuleset(const LandlockRights& handled, int& fd)
{
    LandlockRulesetAttr attr{handled.Fs, handled.Net, handled.Scoped};
    long made = syscall(SysLandlockCreateRuleset, &attr, sizeof attr, 0U);
    fd = made < 0 ? -1 : static_cast<int>(made);
    return ErrnoOf(made);
}

int LandlockAddPathRule(int rulesetFd, int parentFd, std::uint64_t allowed)
{
    LandlockPathBeneathAttr rule{allowed, parentFd};
    return ErrnoOf(syscall(SysLandlockAddRule, rulesetFd, RulePathBeneath, &rule, 0U));
}

int LandlockAddPortRule(int rulesetFd, std::uint64_t port, std::uint64_t allowed)
{
    LandlockNetPortAttr rule{allowed, port};
    return ErrnoOf(syscall(SysLandlockAddRule, rulesetFd, RuleNetPort, &rule, 0U));
}

// A rule of type 0 does not exist: a ruleset answers EINVAL, any other
// descriptor EBADFD (or EBADF when closed), and nothing is added.
bool LandlockIsRuleset(int fd) { return syscall(SysLandlockAddRule, fd, 0, nullptr, 0U) < 0 && errno == EINVAL; }

// no_new_privs first: without CAP_SYS_ADMIN the kernel demands it, and it
// keeps set-user-ID programs from gaining rights inside the domain.
int LandlockEnterNested(int abi)
{
    LandlockRights rights = LandlockRightsAt(abi);
    LandlockRights edge{FsMakeBlock, 0, rights.Scoped};
    int fd = -1;
    if (int error = LandlockCreateRuleset(edge, fd); error != 0) return error;
    int error = LandlockEnter(fd);
    close(fd);
    return error;
}

int LandlockEnter(int rulesetFd)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    return ErrnoOf(syscall(SysLandlockRestrictSelf, rulesetFd, 0U));
}
