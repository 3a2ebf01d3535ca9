// belkarn-command on a terminal, read back as the operator sees it: the
// questions and typed text of the commands that read the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/common/harness/PtyHarness.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh scratch directory that is both the interpreter's drive C and its working
// directory, so files planted through Root are the ones a command acts on.
class OnTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/belkarn-command-pty-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
    }
    void TearDown() override { fs::remove_all(Root); }

    bool Start(Pty::Session& session, const std::string& line)
    {
        Pty::Options options;
        options.Program = BELKARN_COMMAND_EXE;
        options.Argv0 = "COMMAND.COM";
        // The switch and command travel as one argument, for example "/C DEL *.*".
        options.Args = {"/C " + line};
        options.Env = {"BELKARN_DRIVE_C=" + Root.string()};
        options.WorkDir = Root.string();
        return session.Start(options);
    }

    fs::path Root;
};

TEST_F(OnTerminal, DeleteAllAsksAndReadsTheTypedAnswer)
{
    std::ofstream(Root / "a.txt") << "a";
    std::ofstream(Root / "b.txt") << "b";
    Pty::Session s;
    ASSERT_TRUE(Start(s, "DEL *.*")) << s.Error();
    ASSERT_TRUE(s.WaitForText("Are you sure (Y/N)?")) << s.Screen();
    EXPECT_EQ(s.Row(1), "All files in directory will be deleted!");
    s.Write("y\r");
    // Waiting for the exit first means the file checks below cannot run ahead of the deletion.
    Pty::Exit end = s.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(s.Row(2), "Are you sure (Y/N)?y");
    EXPECT_FALSE(fs::exists(Root / "a.txt"));
    EXPECT_FALSE(fs::exists(Root / "b.txt"));
}

TEST_F(OnTerminal, CopyFromTheConsoleTakesTypedText)
{
    Pty::Session s;
    ASSERT_TRUE(Start(s, "COPY CON NOTE.TXT")) << s.Error();
    s.Write("first line\r");
    ASSERT_TRUE(s.WaitForText("first line")) << s.Screen();
    // Ctrl-D ends input only on an empty line, so the text before it must finish with Enter.
    s.Write("\x04");  // the terminal's end of input
    ASSERT_TRUE(s.WaitForText("1 file(s) copied")) << s.Screen();
    EXPECT_TRUE(s.WaitForExit().Ended);
    // The name typed as NOTE.TXT is lower case on disk, and the Enter sent as \r is stored as \n.
    std::ifstream in(Root / "note.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first line\n");
}

}  // namespace
