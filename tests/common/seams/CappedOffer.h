// The test seam for what the kernel offers: LandlockOffered answers as a
// kernel of version CappedAbi would, where the running kernel has at least
// that version (CappedAbi 0: a kernel without Landlock). -1 answers as the
// running kernel does.
#pragma once

extern int CappedAbi;

// The running kernel's own Landlock version (0 for none).
int RunningKernelAbi();
