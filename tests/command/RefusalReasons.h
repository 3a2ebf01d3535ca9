// The reasons the interpreter gives after DOS's own message where Belkarn's
// own rules keep a directory as it is, for the tests that meet them (the
// interpreter on its own, and under the kernel's confinement).
#pragma once

#include <string>

namespace RefusalReasons {
inline const std::string Root = "Callers do not change the drive root: work in a directory, such as UPLOADS\\\r\n";
inline const std::string Quickbbs =
    "Nothing is made, deleted or renamed in C:\\QUICKBBS: it holds the shell's own files\r\n";
inline const std::string NoneCopied = "        0 file(s) copied\r\n";
}  // namespace RefusalReasons
