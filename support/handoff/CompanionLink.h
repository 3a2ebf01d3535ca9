// The link between the shell and its companion: the bundled interpreter
// started once a session in serving mode, from which every command line is
// forked (command/Companion.h). One AF_UNIX SOCK_SEQPACKET pair: each
// message is one datagram, so a message arrives whole or not at all, and a
// peer that ends shows as the end of the stream; the companion finds its
// end on HandoffLinkFd (Handoff.h). Format, writer and reader live here
// together so that the two programs cannot drift apart.
//
// A message is a kind byte, then its body:
//   shell -> companion
//     'H' hello, once, first: a mode byte ('N' the companion was started in
//         user, mount and PID namespaces of its own, '-' it was not), then
//         the shell's rules record (support/handoff/ShellRules.h)
//     'C' a command: the take-terminal byte (the descriptor number, 0-2, on
//         which the command is to take the terminal's foreground, or 0xFF),
//         the current DOS directory's length byte and text, the tail's
//         length (two bytes, little-endian) and text (the one argument
//         "/C line"), then the rules record with the path layer's directory
//         summaries; the write end of the command's answer pipe travels
//         with it (SCM_RIGHTS)
//   companion -> shell
//     'Y' ready (after its set-up), a mode byte: 'W' the drive granted
//         whole with the shell's files covered, 'A' granted around them
//     'S' the command started: its pidfd travels with it
//     'N' the command was not started: the DOS error (one byte); the reason
//         is on the console already
//     'E' the command ended: its wait status (four bytes, little-endian)
// Anything else, or a message cut short, ends the link: the shell then runs
// no command through this companion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/handoff/Handoff.h"

// The most a message may hold: a command with a full rules record, every
// summary, a full directory and tail, and room.
constexpr std::size_t CompanionMessageMaxBytes = 16384;
constexpr unsigned char NoTerminal = 0xFF;

enum class CompanionMode : unsigned char { Namespaced = 'N', Plain = '-' };
enum class CompanionDrive : unsigned char { Whole = 'W', Around = 'A' };

// One message as it travels: the kind, the body and a descriptor passed
// with it (-1: none).
struct CompanionMessage {
    char Kind = 0;
    std::size_t Size = 0;
    unsigned char Body[CompanionMessageMaxBytes] = {};
    int Fd = -1;
};

// Sends kind and body (and fd, when it is not -1) as one datagram, without
// waiting: the peer reads one message at a time, so its buffer always has
// room. 0, or an errno value.
int CompanionSend(int socket, char kind, const void* body, std::size_t size, int fd = -1);

// Receives one message, waiting for it. 0; ENODATA when the peer has gone;
// EMSGSIZE for a message too long or cut short; or an errno value. A
// descriptor that came with a message the caller does not expect is its to
// close (message.Fd), and is made close-on-exec on arrival.
int CompanionReceive(int socket, CompanionMessage& message);

// A command as the shell asks for it and the companion reads it.
struct CompanionCommand {
    unsigned char TerminalFd = NoTerminal;
    const char* Dir = nullptr;
    std::size_t DirSize = 0;
    const char* Tail = nullptr;
    std::size_t TailSize = 0;
    const char* Rules = nullptr;
    std::size_t RulesSize = 0;
};

// Lays the command out as a 'C' body in out; false when it does not fit.
bool PutCompanionCommand(const CompanionCommand& command, CompanionMessage& out);

// Reads a 'C' body; the pointers point into message. False when it is no
// command.
bool TakeCompanionCommand(const CompanionMessage& message, CompanionCommand& command);

// The four bytes of a wait status, and back.
void PutStatus(int status, unsigned char (&bytes)[4]);
int TakeStatus(const unsigned char* bytes);
