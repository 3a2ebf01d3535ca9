// Type-ahead on a terminal: which of the bytes still waiting in the
// terminal's input queue the terminal has already handled itself.
//
// The shell switches the terminal between its own (cooked) mode, while a
// child runs and between lines, and raw mode, while a line is read. The
// kernel echoes and maps (ICRNL) a byte when it arrives, in the mode of that
// moment, so a byte typed ahead while the terminal was cooked has been shown
// already and an Enter among such bytes arrives as LF; a byte that arrived
// in raw mode has been neither. The queue is first in, first out: a record of
// runs (how many bytes arrived in which mode, oldest first) tells each byte
// read which kind it is.
//
// The record is kept from the queue's length at each switch of mode
// (TypeAheadSync) and from the bytes the shell reads (TypeAheadTake). Bytes
// that someone else read meanwhile (a child reading the console) are taken
// from the front, as the queue hands them out.
#pragma once

// At a switch of mode: pendingNow bytes wait in the queue. Those beyond what
// the record holds arrived in the mode now ending (cooked or raw); fewer than
// it holds means the missing ones were read from the front by another reader.
void TypeAheadSync(int pendingNow, bool cooked);

// One byte read by the shell: true when it arrived while the terminal was
// cooked. A byte the record does not hold arrived in the present raw mode.
bool TypeAheadTake();

// Forgets everything (a new console, or input that is not a terminal).
void TypeAheadReset();
