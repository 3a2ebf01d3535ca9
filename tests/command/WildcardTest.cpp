#include <gtest/gtest.h>

#include "command/Wildcard.h"

namespace {

struct MatchCase {
    const char* Pattern;
    const char* Name;
    bool Matches;
};

TEST(Wildcard, MatchesAsDosDid)
{
    constexpr MatchCase cases[] = {
        {"*.TXT", "README.TXT", true},
        {"*.txt", "readme.txt", true},  // both sides compared upper-cased
        {"*.TXT", "README.TX", false},
        {"*.*", "README", true},
        {"*.*", "A.B", true},
        {"*", "README", true},
        {"*", "README.TXT", false},  // no dot: only an empty extension
        {"README", "README.TXT", false},
        {"README", "README", true},
        {"A?C.*", "ABC.DOC", true},
        {"A?C.*", "AC.DOC", false},  // "?" stands for one place, the C must follow
        {"A?.*", "A.TXT", true},     // "?" also matches the blank padding
        {"??????.TXT", "AB.TXT", true},
        {"R*ME.TXT", "RANDOM.TXT", true},  // text after "*" in a part is ignored
        {"*.T", "FILE.TXT", false},
        {"*.T*", "FILE.TXT", true},
        {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", false},  // a pattern that is no 8.3 name matches no 8.3 name
        // Names that are not 8.3 are matched on the whole upper-cased name.
        {"*.TXT", "long file name.txt", true},
        {"*.GZ", "archive.tar.gz", true},
        {"*.*", "MAKEFILE_LONGER", true},
        {"*", "my archive.tar", false},
        {"*", "long file name", true},
        {"LONG?FILE.*", "long file.c", true},
        {"*.TXT", "notes.text", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(DosNameMatches(c.Pattern, c.Name), c.Matches) << c.Pattern << " vs " << c.Name;
}

TEST(Wildcard, KnowsDos83Names)
{
    struct Case {
        const char* Name;
        bool Is83;
    };
    constexpr Case cases[] = {
        {"README.TXT", true}, {"readme.txt", true}, {"A", true},         {"ABCDEFGH.ABC", true}, {"A-B_C~1.$$$", true},
        {"ABCDEFGHI", false}, {"A.ABCD", false},    {".PROFILE", false}, {"A.B.C", false},       {"MY FILE", false},
        {"A+B", false},       {"", false},          {"TAB\tX", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDos83Name(c.Name), c.Is83) << c.Name;
}

TEST(Wildcard, RenameTemplates)
{
    struct Case {
        const char* Template;
        const char* Name;
        const char* Result;
    };
    constexpr Case cases[] = {
        {"*.BAK", "README.TXT", "README.BAK"},
        {"*.*", "README.TXT", "README.TXT"},
        {"?????X.*", "REPORT.DOC", "REPORX.DOC"},
        {"NEW.TXT", "OLD.TXT", "NEW.TXT"},
        {"*.", "README.TXT", "README"},
        {"A*", "README.TXT", "AEADME"},
        {"???.???", "AB.C", "AB.C"},
        {"*.old", "archive.tar.gz", "ARCHIVE.TAR.OLD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyDosTemplate(c.Template, c.Name), c.Result) << c.Template << " on " << c.Name;
}

}  // namespace
