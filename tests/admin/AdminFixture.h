// A scratch board for belkarn-admin's tests: a copy of the built shell and
// its interpreter side by side in bin/, and an empty drive in drive/.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/harness/ProgramRun.h"

class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // belkarn-admin with these arguments; input, when given, is its standard input.
    ProgramResult Admin(const std::vector<std::string>& args, const std::string& input = {});
    // The shell started in the drive with these lines as its input (plain
    // text, LF line ends); what it wrote to standard output.
    ProgramResult Shell(const std::string& lines);

    std::string ShellBytes() const { return ReadWholeFile(Exe); }
    // The 3074 record bytes in the shell copy, found by the record's symbol.
    std::string RecordBytes() const;
    // A setting's line in "show" (KEY=VALUE), or "" when show failed.
    std::string Shown(const std::string& key);

    TempDir Scratch;
    std::string Bin, Exe, Drive;
};
