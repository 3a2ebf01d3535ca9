// Best effort across Landlock versions: a ruleset built as for each older
// kernel handles only what that version knows, and the rest stays open.
// The running kernel accepts every older version's ruleset.
#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "support/confine/Confine.h"
#include "tests/common/seams/CappedOffer.h"
#include "tests/support/confine/ConfineChild.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

using Confined::InChild;
using Confined::OpenOutcome;
using Confined::Outcome;

// A drive with a log and an uploads directory, plus three sockets opened by the unconfined test
// process. The confined child inherits the fixture through fork and tries to reach them by
// address, using new sockets of its own.
class ConfineAbi : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        Kernel = RunningKernelAbi();
        // A skip here still runs TearDown, which is why the descriptors start at -1 and are tested
        // before closing.
        if (Kernel == 0) GTEST_SKIP() << "this kernel has no Landlock";
        MakeDir("quickbbs");
        MakeFile("quickbbs/system.log", "log\r\n");
        MakeDir("uploads/sub");
        MakeFile("uploads/a", "a");
        Log = Host("quickbbs/system.log");
        Listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The port stays 0, so the kernel picks a free one; getsockname then reads back the number
        // that Connect needs.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(bind(Listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(Listening, 8), 0);
        ASSERT_EQ(getsockname(Listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
        Address = address;
        // A datagram receiver and a unix socket by its path, both made outside.
        Datagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The address now holds the TCP port just read back. Zeroing it asks for a free port again
        // instead of reusing that number.
        address.sin_port = 0;
        size = sizeof address;
        ASSERT_EQ(bind(Datagrams, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(Datagrams, reinterpret_cast<sockaddr*>(&address), &size), 0);
        DatagramAddress = address;
        Unix = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        UnixAddress.sun_family = AF_UNIX;
        std::string path = Host("host.sock");
        // sun_path is a short fixed array. A deep temporary directory must fail here, before the
        // copy, which also takes the terminating zero.
        ASSERT_LT(path.size(), sizeof UnixAddress.sun_path);
        std::memcpy(UnixAddress.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(Unix, reinterpret_cast<sockaddr*>(&UnixAddress), sizeof UnixAddress), 0);
        ASSERT_EQ(listen(Unix, 8), 0);
    }

    void TearDown() override
    {
        // The cap is shared state that outlives the test; left set, it would limit rulesets built
        // by later tests in this process.
        CappedAbi = -1;
        for (int fd : {Listening, Datagrams, Unix})
            if (fd >= 0) close(fd);
        DriveTest::TearDown();
    }

    // Nobody accepts: the listen backlog is enough for connect to succeed. The outcome is taken
    // before close, which could overwrite errno.
    std::string Connect() const
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::string outcome = Outcome(connect(fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address));
        close(fd);
        return outcome;
    }

    // Sends one byte without connecting first, so the answer is that of sendto alone. The receiver
    // never reads it.
    std::string SendDatagram() const
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        std::string outcome = Outcome(sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&DatagramAddress),
                                             sizeof DatagramAddress));
        close(fd);
        return outcome;
    }

    // Reaches the listening socket through its path in the drive; as with TCP, the backlog
    // completes the connection.
    std::string ConnectUnix() const
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::string outcome = Outcome(connect(fd, reinterpret_cast<const sockaddr*>(&UnixAddress), sizeof UnixAddress));
        close(fd);
        return outcome;
    }

    int Kernel = 0;
    int Listening = -1;
    int Datagrams = -1;
    int Unix = -1;
    sockaddr_in Address{};
    sockaddr_in DatagramAddress{};
    sockaddr_un UnixAddress{};
    std::string Log;
};

// One version and its expected answers, separated by blanks in the order in which the child makes
// its tries.
struct AbiRow {
    int Abi;
    const char* Answers;  // log, move between directories, cut the log, TCP, signal out, unix socket, UDP
};

TEST_F(ConfineAbi, EachVersionHoldsWhatItKnows)
{
    // Most columns turn from OK to a refusal at the version that learns the rule: cutting at 3,
    // TCP at 4, signals at 6, unix sockets at 9, UDP at 10. Moving goes the other way: version 1
    // refuses it with EXDEV because it cannot grant it, and version 2 can.
    const AbiRow rows[] = {
        {1, "EACCES EXDEV OK OK OK OK OK"},
        {2, "EACCES OK OK OK OK OK OK"},
        {3, "EACCES OK EACCES OK OK OK OK"},
        {4, "EACCES OK EACCES EACCES OK OK OK"},
        {5, "EACCES OK EACCES EACCES OK OK OK"},
        {6, "EACCES OK EACCES EACCES EPERM OK OK"},
        {7, "EACCES OK EACCES EACCES EPERM OK OK"},
        {8, "EACCES OK EACCES EACCES EPERM OK OK"},
        {9, "EACCES OK EACCES EACCES EPERM EACCES OK"},
        {10, "EACCES OK EACCES EACCES EPERM EACCES EACCES"},
        {11, "EACCES OK EACCES EACCES EPERM EACCES EACCES"},
    };
    for (const AbiRow& row : rows) {
        if (row.Abi > Kernel) continue;
        SCOPED_TRACE("ABI " + std::to_string(row.Abi));
        // Must be set before the fork in InChild, since the child builds the ruleset with its own
        // copy of this value.
        CappedAbi = row.Abi;
        ConfineRequest request;
        request.DriveRoot = root.c_str();
        request.NeverOpen[request.NeverOpenCount++] = Log.c_str();
        // A failed expectation inside the child would be lost when it exits, so the child only
        // gathers text and the parent compares it.
        std::string answers = InChild([&] {
            ConfineReport report;
            int fd = -1;
            // A lone "?" matches no row, so a failure to build or enter shows up as a mismatch.
            if (BuildConfinement(request, report, fd) != 0 || fd < 0 || LandlockEnter(fd) != 0) return std::string("?");
            std::string got = std::to_string(report.Abi) + " " + OpenOutcome(Log, O_WRONLY);
            got += " " + Outcome(rename(Host("uploads/a").c_str(), Host("uploads/sub/a").c_str()));
            // The rows share one drive, so the file goes back for the next one. Where the first
            // move was refused, this one fails too and changes nothing.
            rename(Host("uploads/sub/a").c_str(), Host("uploads/a").c_str());
            // The log is exactly 5 bytes long, so where the cut is allowed its contents stay the
            // same for later rows.
            got += " " + Outcome(truncate(Log.c_str(), 5));
            got += " " + Connect();
            // Signal 0 only checks permission and delivers nothing. The parent is the test
            // process, outside the child's confinement.
            got += " " + Outcome(kill(getppid(), 0));
            got += " " + ConnectUnix();
            got += " " + SendDatagram();
            return got;
        });
        EXPECT_EQ(answers, std::to_string(row.Abi) + " " + row.Answers);
    }
}

// Lack of Landlock is not an error: the build returns 0, and the caller learns of it from the
// descriptor and the reason in the report.
TEST_F(ConfineAbi, AKernelWithoutLandlockGivesNoRulesetAndSaysWhy)
{
    CappedAbi = 0;
    ConfineRequest request;
    request.DriveRoot = root.c_str();
    ConfineReport report;
    // Starts as a plausible descriptor to prove that the build itself sets -1.
    int fd = 7;
    EXPECT_EQ(BuildConfinement(request, report, fd), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(report.Abi, 0);
    EXPECT_EQ(report.NoLandlock, EOPNOTSUPP);
}

}  // namespace
