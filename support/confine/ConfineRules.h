// What the confined interpreter, and every program it starts, may reach:
// the rights each kind of place gets and the fixed list of system places.
// A reviewer can read these tables against belkarn(1), section CONFINEMENT.
#pragma once

#include <cstdint>

#include "support/confine/Landlock.h"

#if defined(__SANITIZE_ADDRESS__)
#define BELKARN_CONFINE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BELKARN_CONFINE_SANITIZER 1
#endif
#endif

// Beneath the drive: a program file is read, written, truncated and run
// (which files may run is the interpreter's own write-xor-execute rule);
// directories are listed, and regular files and directories made, removed,
// renamed and linked. No device nodes, FIFOs, sockets or symbolic links are
// ever made.
constexpr std::uint64_t DriveFileUse = FsExecute | FsReadFile | FsWriteFile | FsTruncate;
constexpr std::uint64_t DriveTree = DriveFileUse | FsReadDir | FsRemoveDir | FsRemoveFile | FsMakeDir | FsMakeReg |
                                    FsRefer;

// A directory on the way from the drive root to the log or the list: listed,
// nothing more. Every other directory right reaches everything beneath it,
// the shell's files included: MAKE_* would let a missing log be made by a
// caller (and an open that creates a file fails after making it, leaving it
// behind), REMOVE_* would let the log be deleted or replaced.
constexpr std::uint64_t WayDirUse = FsReadDir;

constexpr std::uint64_t ReadOnly = FsReadFile | FsReadDir;
// execve opens the program for reading as well as for execution; the
// kernel opens a dynamic program's loader the same way.
constexpr std::uint64_t RunProgram = FsExecute | FsReadFile;
constexpr std::uint64_t DeviceUse = FsReadFile | FsWriteFile;
// IOCTL_DEV lets a program set the terminal's modes on a descriptor it opens
// itself; descriptors opened before the confinement are never restricted.
constexpr std::uint64_t TerminalUse = FsReadFile | FsWriteFile | FsIoctlDev;

struct SystemPlace {
    const char* Path;
    std::uint64_t Rights;
    bool Watched;  // a file: when another one takes its path, the ruleset is built again
};

// What loading and running a program reads, found by tracing a dynamic C
// program, a C++ program, a static one and one printing the local time:
// the loader's cache, the shared libraries (with the gconv modules), locales
// and message catalogues, time zones, terminal descriptions, the null
// devices and the controlling terminal. /bin and /usr/bin are not here: the
// loader runs any program file it may read (ld.so PROGRAM), so no program
// outside the drive may be readable. Places missing on the host are left out.
constexpr SystemPlace SystemPlaces[] = {
    {"/etc/ld.so.cache", FsReadFile, true},
    {"/etc/localtime", FsReadFile, true},  // the link is followed to the zone file
#if defined(__x86_64__)
    {"/lib/x86_64-linux-gnu", ReadOnly, false},
    {"/usr/lib/x86_64-linux-gnu", ReadOnly, false},
#elif defined(__aarch64__)
    {"/lib/aarch64-linux-gnu", ReadOnly, false},
    {"/usr/lib/aarch64-linux-gnu", ReadOnly, false},
#elif defined(__i386__)
    {"/lib/i386-linux-gnu", ReadOnly, false},
    {"/usr/lib/i386-linux-gnu", ReadOnly, false},
#else
#error "name this architecture's library directories and program loader"
#endif
    {"/usr/lib/locale", ReadOnly, false},
    {"/usr/share/locale", ReadOnly, false},
    {"/usr/share/zoneinfo", ReadOnly, false},
    {"/lib/terminfo", ReadOnly, false},
    {"/usr/share/terminfo", ReadOnly, false},
    {"/dev/null", DeviceUse, false},
    {"/dev/zero", DeviceUse, false},
    {"/dev/urandom", FsReadFile, false},
    {"/dev/tty", TerminalUse, false},
#if defined(BELKARN_CONFINE_SANITIZER)
    // Sanitizer builds only: the address sanitizer reads its options and the
    // process's maps and threads there, and cannot end a run without it.
    {"/proc", ReadOnly, false},
#endif
};

// The program loaders a dynamic program may name (PT_INTERP): they get
// RunProgram, followed to their real file. The one this program was started
// with is added when it is another.
#if defined(__x86_64__)
constexpr const char* KnownLoaders[] = {"/lib64/ld-linux-x86-64.so.2"};
#elif defined(__aarch64__)
constexpr const char* KnownLoaders[] = {"/lib/ld-linux-aarch64.so.1"};
#elif defined(__i386__)
constexpr const char* KnownLoaders[] = {"/lib/ld-linux.so.2"};
#endif
