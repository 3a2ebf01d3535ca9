// The kernel's Landlock interface, as far as the interpreter's confinement
// uses it: the rights each version knows, the ruleset, its rules and
// entering it. Debian's linux/landlock.h stops at version 2, so the values
// are written out here as the kernel documents them (uapi linux/landlock.h,
// versions 1 to 11); the static_asserts in Landlock.cpp hold them to the
// documented masks, and the rights of the versions newer than the system's
// headers are each asked of the running kernel before they are used.
#pragma once

#include <cstdint>

// The newest version this program knows; a newer kernel is used as this one.
constexpr int LandlockNewestAbi = 11;

// The system calls: the same numbers on every architecture (the common
// table of newer calls).
constexpr long SysLandlockCreateRuleset = 444;
constexpr long SysLandlockAddRule = 445;
constexpr long SysLandlockRestrictSelf = 446;
// landlock_create_ruleset's flags for asking instead of making.
constexpr unsigned LandlockAskVersion = 1U << 0;
constexpr unsigned LandlockAskErrata = 1U << 1;

// Filesystem rights (LANDLOCK_ACCESS_FS_*), and the version that brought each.
constexpr std::uint64_t FsExecute = 1ULL << 0;
constexpr std::uint64_t FsWriteFile = 1ULL << 1;
constexpr std::uint64_t FsReadFile = 1ULL << 2;
constexpr std::uint64_t FsReadDir = 1ULL << 3;
constexpr std::uint64_t FsRemoveDir = 1ULL << 4;
constexpr std::uint64_t FsRemoveFile = 1ULL << 5;
constexpr std::uint64_t FsMakeChar = 1ULL << 6;
constexpr std::uint64_t FsMakeDir = 1ULL << 7;
constexpr std::uint64_t FsMakeReg = 1ULL << 8;
constexpr std::uint64_t FsMakeSock = 1ULL << 9;
constexpr std::uint64_t FsMakeFifo = 1ULL << 10;
constexpr std::uint64_t FsMakeBlock = 1ULL << 11;
constexpr std::uint64_t FsMakeSym = 1ULL << 12;
constexpr std::uint64_t FsRefer = 1ULL << 13;        // 2: link or rename into another directory
constexpr std::uint64_t FsTruncate = 1ULL << 14;     // 3: truncate(2), ftruncate(2), O_TRUNC
constexpr std::uint64_t FsIoctlDev = 1ULL << 15;     // 5: ioctl(2) on a device opened later
constexpr std::uint64_t FsResolveUnix = 1ULL << 16;  // 9: connect(2) or sendmsg(2) to a unix socket by its path

// Network rights (LANDLOCK_ACCESS_NET_*): TCP from version 4, UDP from 10.
constexpr std::uint64_t NetBindTcp = 1ULL << 0;
constexpr std::uint64_t NetConnectTcp = 1ULL << 1;
constexpr std::uint64_t NetBindUdp = 1ULL << 2;         // also the automatic bind of a first send
constexpr std::uint64_t NetConnectSendUdp = 1ULL << 3;  // connect(2), or a send naming its peer

// Scopes (LANDLOCK_SCOPE_*), version 6: nothing outside the domain.
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t ScopeSignal = 1ULL << 1;

// The only rights a rule on a file (not a directory) may carry.
constexpr std::uint64_t FsFileRights = FsExecute | FsWriteFile | FsReadFile | FsTruncate | FsIoctlDev;

// What a domain handles: every right listed is denied unless a rule grants it.
struct LandlockRights {
    std::uint64_t Fs = 0;
    std::uint64_t Net = 0;
    std::uint64_t Scoped = 0;
};

// Every right that version abi knows (0 gives none; above the newest known,
// the newest).
LandlockRights LandlockRightsAt(int abi);

// The rights of version abi that the running kernel accepts: those of the
// versions the system's headers do not know are each tried on a ruleset of
// their own (once a process), and a right the kernel refuses is left out,
// so that a kernel that reports a version without one of its rights still
// gets a ruleset it takes.
LandlockRights LandlockRightsAccepted(int abi);

// The version in force for what the kernel offers: the kernel's own, at
// most the newest known here; 0 without Landlock.
int LandlockAbiInForce(int kernelAbi);

// A new ruleset handling `handled`; 0 with its descriptor (close-on-exec)
// in fd, or an errno value.
int LandlockCreateRuleset(const LandlockRights& handled, int& fd);

// Grants `allowed` on the file or the hierarchy that parentFd (an O_PATH
// descriptor) names. 0, or an errno value (EINVAL for directory rights on a
// file).
int LandlockAddPathRule(int rulesetFd, int parentFd, std::uint64_t allowed);

// Grants the network rights `allowed` for one port (TCP or UDP by the
// rights). 0, or an errno value.
int LandlockAddPortRule(int rulesetFd, std::uint64_t port, std::uint64_t allowed);

// True when fd is a Landlock ruleset (the kernel says so; nothing changes).
bool LandlockIsRuleset(int fd);

// Sets no_new_privs and enters the ruleset for good: this process and every
// program it starts from now on. 0, or an errno value.
int LandlockEnter(int rulesetFd);

// Enters a domain of its own, nested in the one this process is in: it
// takes nothing away from what the outer domain allows (the one right it
// handles, making block devices, no domain of ours grants), but Landlock
// keeps a process inside it from tracing a process outside it, the outer
// domain's own included, and, from version 6, from signalling one. 0, or
// an errno value.
int LandlockEnterNested(int abi);
