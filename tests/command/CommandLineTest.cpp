/*
 * Checks the parser that splits a typed line into an upper-case command, its arguments and the raw
 * tail, and the test for redirection signs. Both are called directly on plain strings, with no
 * drive or process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/CommandLine.h"

namespace {

struct ParseCase {
    const char* Line;
    const char* Command;
    std::vector<std::string> Args;
    const char* Tail;
};

TEST(CommandLine, SplitsTheCommandAsDosDid)
{
    // The tail keeps the blanks that the arguments lose: "  dir   /w  " gives DIR, the argument /w
    // and the tail "   /w  ". Only the command is upper-cased. CD, DIR and ECHO give up a glued
    // argument, so CD.. is CD with "..".
    const ParseCase cases[] = {
        {"DIR", "DIR", {}, ""},
        {"  dir   /w  ", "DIR", {"/w"}, "   /w  "},
        {"CD..", "CD", {".."}, ".."},
        {"CD\\", "CD", {"\\"}, "\\"},
        {"cd\\sub\\deep", "CD", {"\\sub\\deep"}, "\\sub\\deep"},
        {"DIR/W", "DIR", {"/W"}, "/W"},
        {"ECHO.", "ECHO", {"."}, "."},
        {"ECHO  two  blanks", "ECHO", {"two", "blanks"}, "  two  blanks"},
        {"PROG.EXE a b", "PROG.EXE", {"a", "b"}, " a b"},  // not internal: the word stays whole
        {"\\BIN\\TOOL x", "\\BIN\\TOOL", {"x"}, " x"},
        {"CDROM.EXE", "CDROM.EXE", {}, ""},
        {"DEL.\\X", "DEL.\\X", {}, ""},  // screened commands keep a glued argument
        {"erase\\x y", "ERASE\\X", {"y"}, " y"},
        {"COPY/B A B", "COPY/B", {"A", "B"}, " A B"},
        {"COPY\ta b", "COPY\tA", {"b"}, " b"},  // only the blank separates words
        {"", "", {}, ""},
        {"     ", "", {}, ""},
    };
    for (const ParseCase& c : cases) {
        CommandLine parsed = ParseCommandLine(c.Line);
        EXPECT_EQ(parsed.Command, c.Command) << c.Line;
        EXPECT_EQ(parsed.Args, c.Args) << c.Line;
        EXPECT_EQ(parsed.Tail, c.Tail) << c.Line;
    }
}

TEST(CommandLine, FindsRedirection)
{
    // The signs count with or without blanks around them.
    EXPECT_TRUE(HasRedirection("DIR > OUT"));
    EXPECT_TRUE(HasRedirection("TYPE<IN"));
    EXPECT_TRUE(HasRedirection("DIR|MORE"));
    EXPECT_FALSE(HasRedirection("COPY A.TXT B.TXT"));
}

}  // namespace
