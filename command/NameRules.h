// The shell's rules where the interpreter's commands act: the names a
// command touches, once every wildcard, template and path step is resolved,
// are judged as the screening judges a typed line.
#pragma once

// Takes the shell's rules from descriptor 4 at start-up. False when no line
// may run: the rules came unreadable, or the environment says the shell
// started this run (BELKARN_RULES) but no rules came with it.
bool TakeShellRules();
