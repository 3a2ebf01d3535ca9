// Internal to the DOS path and file layer: the host's directory entry record
// and the device mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/dos/DosPath.h"
#include "support/text/Ascii.h"

// One record as getdents64 returns it (the kernel's struct linux_dirent64):
// an 8-byte inode, an 8-byte offset, a 2-byte record length, a type byte,
// then the NUL-terminated name. Records start 8-byte aligned.
struct HostDirent {
    std::uint64_t Inode;
    std::int64_t Offset;
    unsigned short Length;
    unsigned char Type;
};
constexpr std::size_t HostDirentNameOffset = 19;
static_assert(offsetof(HostDirent, Type) + 1 == HostDirentNameOffset);

inline unsigned short HostDirentLength(const char* record)
{
    return reinterpret_cast<const HostDirent*>(record)->Length;
}
inline const char* HostDirentName(const char* record) { return record + HostDirentNameOffset; }

// Marks out as the device, with its host path: NUL /dev/null, CON /dev/tty,
// COMn (AUX = COM1) $BELKARN_COM<n> or /dev/ttyS<n-1>, LPTn (PRN = LPT1)
// $BELKARN_LPT<n> or /dev/null; StdIo has no host path. Returns 0.
int SetDevice(DosResolved& out, DosDevice device, int port);
