// Two rules that the shell, its interpreter and belkarn-admin apply alike:
// what may serve as a drive, and which files the session's account may
// write (write xor execute: no program that the account may write is ever
// started). Both judge the host's files directly and allocate nothing.
#pragma once

enum class DriveFault : unsigned char {
    None,            // the directory may serve as a drive
    Unreadable,      // it cannot be examined: missing, not a directory, no access
    IsRoot,          // it is "/"
    HoldsSystemDir,  // it is, or lies above, one of the system's directories
    HoldsPrograms,   // it is, or lies above, the directory of the programs
};

struct DriveVerdict {
    DriveFault Fault = DriveFault::None;
    const char* Dir = nullptr;  // HoldsSystemDir: which directory ("/usr", ...)
};

// The drive-sanity rule. A start directory is no drive when it is "/", or
// when it holds (is, or is an ancestor of) /usr, /bin, /etc, /lib, /sbin,
// /lib64, /boot, /proc, /sys, /dev, /var and the like, or programsDir, the directory of
// the shell and its interpreter (null: not judged): every host program, or
// the programs themselves, would lie inside the caller's reach. Directories
// are compared by device and inode, so symbolic links and mount points are
// seen through; a system directory that does not exist is skipped.
DriveVerdict DriveIsUnsafe(const char* driveHostPath, const char* programsDir);

// What the fault means, for a message such as "the start directory ...".
const char* DriveFaultText(DriveFault fault);

// Whether the account this process runs as may write the file or directory
// at hostPath (for a directory: make and remove entries in it). For an
// ordinary account the kernel judges it (access(2) with the effective ids).
// Root, whom the kernel lets write almost anything, may write only what has
// a write bit for someone: DOS's read-only attribute, which the shell and the
// interpreter enforce for root as well. False when hostPath does not exist.
bool AccountMayWrite(const char* hostPath);

// Whether the account may change the program file at hostPath: write it, or,
// for an account other than root, own it (an owner may give itself the write
// bits back at any moment, and no confinement governs chmod). The rule that
// decides whether a program may start. False when hostPath does not exist.
bool AccountMayChangeProgram(const char* hostPath);
