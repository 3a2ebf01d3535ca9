// The Landlock system calls and the table of what each version handles.
#include "support/confine/Landlock.h"

#include <cerrno>
#include <span>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int RulePathBeneath = 1;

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

struct AbiRight {
    std::uint64_t Right;
    int SinceAbi;
};

// Every right a version knows is handled, also those never granted here
// (the device, socket, FIFO and symbolic-link kinds of MAKE_*). Version 7
// brought only audit-logging flags, left at the kernel's default.
constexpr AbiRight FsRights[] = {
    {FsExecute, 1},  {FsWriteFile, 1}, {FsReadFile, 1}, {FsReadDir, 1},  {FsRemoveDir, 1}, {FsRemoveFile, 1},
    {FsMakeChar, 1}, {FsMakeDir, 1},   {FsMakeReg, 1},  {FsMakeSock, 1}, {FsMakeFifo, 1},  {FsMakeBlock, 1},
    {FsMakeSym, 1},  {FsRefer, 2},     {FsTruncate, 3}, {FsIoctlDev, 5},
};
constexpr AbiRight NetRights[] = {{NetBindTcp, 4}, {NetConnectTcp, 4}};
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
static_assert(RightsOf(FsRights, 5) == 0xffff && RightsOf(FsRights, 7) == 0xffff);
static_assert(RightsOf(NetRights, 3) == 0 && RightsOf(NetRights, 4) == 0x3);
static_assert(RightsOf(ScopeRights, 5) == 0 && RightsOf(ScopeRights, 6) == 0x3);

int ErrnoOf(long result) { return result < 0 ? errno : 0; }

}  // namespace

LandlockRights LandlockRightsAt(int abi)
{
    int known = LandlockAbiInForce(abi);
    return {RightsOf(FsRights, known), RightsOf(NetRights, known), RightsOf(ScopeRights, known)};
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

// A rule of type 0 does not exist: a ruleset answers EINVAL, any other
// descriptor EBADFD (or EBADF when closed), and nothing is added.
bool LandlockIsRuleset(int fd)
{
    return syscall(SysLandlockAddRule, fd, 0, nullptr, 0U) < 0 && errno == EINVAL;
}

// no_new_privs first: without CAP_SYS_ADMIN the kernel demands it, and it
// keeps set-user-ID programs from gaining rights inside the domain.
int LandlockEnter(int rulesetFd)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    return ErrnoOf(syscall(SysLandlockRestrictSelf, rulesetFd, 0U));
}
