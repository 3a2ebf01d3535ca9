// Write xor execute: a program file runs only when the session's account
// may not write it, so that nothing a caller could have written is ever
// started. The kernel judges "may write" for the account (faccessat with
// AT_EACCESS); root may write anything, so for root DOS's read-only
// attribute decides: the file must have no write bit at all.
#pragma once

enum class ProgramCheck : unsigned char {
    Runs,         // a regular file the account may execute and may not write
    NotAProgram,  // missing, not a regular file, or not executable for the account
    Writable,     // a program, but one the account may write: never started
};

ProgramCheck CheckProgramFile(const char* hostPath);

// Why a Writable program is refused, and what the operator can do: the text
// that follows its DOS name in "Access denied - NAME ...".
const char* WritableProgramReason();
