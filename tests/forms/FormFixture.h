// A clean engine, screen, speaker and script for every form test, and
// helpers that read the screen model back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "forms/FormEngine.h"
#include "forms/FormState.h"
#include "forms/KeyReader.h"
#include "support/memory/Memory.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"
#include "support/term/Mouse.h"
#include "tests/common/seams/FakeInput.h"

// Characters of screen row `row` from `col1` to `col2`.
inline std::string RowText(int row, int col1 = 1, int col2 = ScreenColumns)
{
    std::string s;
    for (int c = col1; c <= col2; ++c) s += static_cast<char>(ScreenCellAt(c, row).Char);
    return s;
}

inline std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline int AttrAt(int column, int row) { return ScreenCellAt(column, row).Attr; }

// A regular expression that matches text literally.
inline std::string Literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeReset();
        if (FormState.FieldsSet) IO_ResetFields();
        IO_SetColors(15, 1, 1, 7, 14, 4);
        AreaSetSize(DynamicAreaMaxBytes);
        ScreenSetMonochrome(false);
        ScreenReset();
        KeyReaderStartup();
        IO_Startup();
    }
    void TearDown() override
    {
        if (FormState.FieldsSet) IO_ResetFields();
        EXPECT_FALSE(FakeInput.RanOut) << "the form read past its script";
    }

    // Scripts the codes and runs the form; returns its exit code.
    std::int16_t Edit(const std::vector<int>& codes)
    {
        ScriptCodes(codes);
        std::int16_t exitCode = 99;
        IO_EditFields(exitCode);
        return exitCode;
    }

    FieldRecord& Field(int id) { return *FormState.FieldTable[id]; }
};

// In a death-test child: when the engine waits for its key, screen row 12
// goes to standard error between markers, and a key arrives. Reading that
// key (rather than leaving it waiting) ends the child with code 9.
inline void ArmFatalReport()
{
    FakeInput.OnWait = [] {
        std::string row = "ROW12[" + TrimRight(RowText(12)) + "]\n";
        fputs(row.c_str(), stderr);
    };
    FakeInput.OnRead = [] { std::_Exit(9); };
    ScriptCodes({'k'});
}

#define EXPECT_FATAL(statement, line) \
    EXPECT_EXIT(                      \
        {                             \
            ArmFatalReport();         \
            statement;                \
        },                            \
        ::testing::ExitedWithCode(0), "ROW12\\[" + Literal(line) + "\\]")
