// Descriptors a program was handed by whatever started it (a BBS's user
// database, a listening socket): none of them may reach a program of the
// caller's, and a confinement does not govern a descriptor opened before it.
#pragma once

// Marks every descriptor from first up close-on-exec: this process keeps
// them, and nothing it starts sees them. close_range(2) where the kernel has
// CLOSE_RANGE_CLOEXEC (Linux 5.11), else one by one up to the open-file
// limit. Allocates nothing.
void CloseOnExecFrom(int first);
