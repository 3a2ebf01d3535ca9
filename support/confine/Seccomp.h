// Typing for the caller: a program on the session's terminal may push bytes
// into its input queue with ioctl TIOCSTI (kernels still allow it where
// dev.tty.legacy_tiocsti is 1), and on a Linux console paste a selection
// with TIOCLINUX; the shell would read them as the caller's type-ahead.
// Sandboxes answered the same class of hole (CVE-2017-5226) with a
// system-call filter; so does the interpreter, for itself and every program
// it starts.
#pragma once

// Installs a seccomp filter that fails those two ioctls with EPERM, for this
// process and every program it starts from now on (no_new_privs is set
// first, as the kernel demands). 0, or an errno value.
int DenyTerminalInjection();
