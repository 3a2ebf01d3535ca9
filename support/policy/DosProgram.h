// Write xor execute: a program file runs only when the session's account
// may not change it, so that nothing a caller could have written is ever
// started. The kernel judges "may write" for the account (faccessat with
// AT_EACCESS), and a file the account owns counts as writable whatever its
// mode says (its owner may give itself the bits back); root may write
// anything, so for root DOS's read-only attribute decides: the file must
// have no write bit at all.
#pragma once

enum class ProgramCheck : unsigned char {
    Runs,         // a regular file the account may execute and may not write
    NotAProgram,  // missing, not a regular file, or not executable for the account
    Writable,     // a program, but one the account may write or owns: never started
};

ProgramCheck CheckProgramFile(const char* hostPath);

// Why a Writable program is refused, and what the operator can do: the text
// that follows its DOS name in "Access denied - NAME ...".
const char* WritableProgramReason();
