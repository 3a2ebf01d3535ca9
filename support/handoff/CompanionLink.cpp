// The shell-companion link on an AF_UNIX SOCK_SEQPACKET pair.
#include "support/handoff/CompanionLink.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace {

// The rules need no length of their own: they are whatever follows the directory and the tail.
constexpr std::size_t CommandHeadBytes = 1 + 1 + 2;  // terminal, directory length, tail length

// The header member gives the byte buffer the alignment that control messages need.
union FdControl {
    cmsghdr Header;
    char Bytes[CMSG_SPACE(sizeof(int))];
};

// The descriptor that came with a message, made close-on-exec; -1 when none.
int PassedFd(msghdr& header)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) continue;
        int fd = -1;
        // Copied bytewise, since the control data need not be aligned for an int.
        std::memcpy(&fd, CMSG_DATA(control), sizeof fd);
        return fd;
    }
    return -1;
}

}  // namespace

int CompanionSend(int socket, char kind, const void* body, std::size_t size, int fd)
{
    iovec parts[2] = {{&kind, 1}, {const_cast<void*>(body), size}};
    msghdr header{};
    header.msg_iov = parts;
    // A message without a body goes out as the kind byte alone, so body may then be null.
    header.msg_iovlen = size > 0 ? 2 : 1;
    FdControl control{};
    if (fd >= 0) {
        header.msg_control = control.Bytes;
        header.msg_controllen = sizeof control.Bytes;
        cmsghdr* first = CMSG_FIRSTHDR(&header);
        first->cmsg_level = SOL_SOCKET;
        first->cmsg_type = SCM_RIGHTS;
        first->cmsg_len = CMSG_LEN(sizeof fd);
        std::memcpy(CMSG_DATA(first), &fd, sizeof fd);
    }
    ssize_t sent;
    // A full buffer comes back as an error instead of a wait, and a vanished peer as EPIPE instead
    // of a SIGPIPE that could end the process.
    do sent = sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;
    return static_cast<std::size_t>(sent) == size + 1 ? 0 : EMSGSIZE;
}

int CompanionReceive(int socket, CompanionMessage& message)
{
    message.Kind = 0;
    message.Size = 0;
    message.Fd = -1;
    iovec parts[2] = {{&message.Kind, 1}, {message.Body, sizeof message.Body}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    FdControl control{};
    header.msg_control = control.Bytes;
    header.msg_controllen = sizeof control.Bytes;
    ssize_t got;
    do got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    // Taken before the checks below, so that even when a message is refused the caller has the
    // descriptor to close.
    message.Fd = PassedFd(header);
    // Every message carries at least its kind byte, so zero bytes can only mean that the peer has
    // gone.
    if (got == 0) return ENODATA;
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return EMSGSIZE;
    // The kind byte is not counted: an 'E' message of five bytes leaves Size at 4.
    message.Size = static_cast<std::size_t>(got) - 1;
    return 0;
}

bool PutCompanionCommand(const CompanionCommand& command, CompanionMessage& out)
{
    std::size_t total = CommandHeadBytes + command.DirSize + command.TailSize + command.RulesSize;
    // The limits follow from the one-byte and two-byte length fields; on false, out has not been
    // touched.
    if (command.DirSize > 255 || command.TailSize > 0xFFFF || total > sizeof out.Body) return false;
    unsigned char* at = out.Body;
    *at++ = command.TerminalFd;
    *at++ = static_cast<unsigned char>(command.DirSize);
    *at++ = static_cast<unsigned char>(command.TailSize & 0xFF);
    *at++ = static_cast<unsigned char>(command.TailSize >> 8);
    // The order must match the reader, which finds each part by adding up the lengths before it.
    for (auto [bytes, size] : {std::pair{command.Dir, command.DirSize}, std::pair{command.Tail, command.TailSize},
                               std::pair{command.Rules, command.RulesSize}}) {
        if (size > 0) std::memcpy(at, bytes, size);
        at += size;
    }
    // The message's Fd is not set here; the answer pipe's descriptor has to be handed to the send
    // separately.
    out.Kind = 'C';
    out.Size = total;
    return true;
}

bool TakeCompanionCommand(const CompanionMessage& message, CompanionCommand& command)
{
    if (message.Kind != 'C' || message.Size < CommandHeadBytes) return false;
    const unsigned char* body = message.Body;
    command.TerminalFd = body[0];
    command.DirSize = body[1];
    // Low byte first: a tail of 300 bytes travels as 44 and 1, and 44 + 256 gives 300 again.
    command.TailSize = body[2] | (std::size_t(body[3]) << 8);
    // Checked before any pointer is formed, and it also keeps the subtraction for RulesSize from
    // wrapping. With Size 20, a directory of 3 and a tail of 7, the rules get 6 bytes.
    if (CommandHeadBytes + command.DirSize + command.TailSize > message.Size) return false;
    // The texts are not copied or terminated, so they last only as long as message and must be
    // read by their sizes.
    command.Dir = reinterpret_cast<const char*>(body + CommandHeadBytes);
    command.Tail = command.Dir + command.DirSize;
    command.Rules = command.Tail + command.TailSize;
    command.RulesSize = message.Size - CommandHeadBytes - command.DirSize - command.TailSize;
    return true;
}

// Lowest byte first, whatever the machine's own order: status 256 becomes 0, 1, 0, 0.
void PutStatus(int status, unsigned char (&bytes)[4])
{
    auto value = static_cast<std::uint32_t>(status);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads four bytes without a check, so the caller makes sure that the body holds them.
int TakeStatus(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(bytes[i]) << (8 * i);
    return static_cast<int>(value);
}
