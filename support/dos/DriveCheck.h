// A drive that is not a drive: the start directory becomes drive C:, and a
// caller reaches everything beneath it. Started in "/" (an account with no
// home, a getty without a working directory) or in a directory that holds
// the system's directories or the programs themselves, the drive would hand
// the caller the host system.
#pragma once

// Why a start directory cannot serve as drive C:, or DriveFault::None.
enum class DriveFault : unsigned char { None, IsRoot, HoldsSystemDirectory, HoldsPrograms };

// Judges hostRoot against the system's directories (/usr, /bin, /sbin, /etc,
// /lib, /lib64, /boot, /dev, /proc, /sys, /var and the like) and programsDir,
// the directory of the running programs (nullptr or empty: not judged). Both
// sides are taken by their real paths: a link inside the drive to a system
// directory does not count, a drive that is "/" or contains one does. A
// start directory that does not exist is not judged here (None).
DriveFault CheckDriveRoot(const char* hostRoot, const char* programsDir);

// What the fault means, for a message such as "the start directory ...".
const char* DriveFaultText(DriveFault fault);
