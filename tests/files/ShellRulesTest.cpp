// The rules record the shell hands the interpreter: what is encoded comes
// back whole, and anything that is not one whole record is refused.
#include <gtest/gtest.h>

#include <string>

#include "support/dos/ShellRules.h"

namespace {

// Encodes records to bytes and decodes them again, first at the largest size and then with the
// bytes damaged one way at a time. FullRules fills each text and the entry table to the limit,
// Encoded turns a record into a string, and both tests feed such strings to DecodeShellRules. The
// damaged cases are spliced from good encodings, so they depend on the byte layout staying as it
// is.
ShellRulesRecord FullRules()
{
    ShellRulesRecord rules;
    rules.DirList = Str(std::string(255, 'D'));
    // Neighbouring entries differ, so a shifted entry shows: entry 0 is twelve A's, entry 25
    // twelve Z's, and entry 26 twelve A's again.
    for (int i = 0; i < ShellRulesMaxEntries; ++i) rules.ProtectedFiles[i].Assign(std::string(12, char('A' + i % 26)));
    rules.ProtectedCount = ShellRulesMaxEntries;
    rules.ProtectedLoaded = true;
    rules.LockedReply = Str(std::string(255, 'L'));
    rules.DirReply = Str(std::string(255, 'R'));
    rules.LogFileName = Str(std::string(255, 'G'));
    rules.ExtListFileName = Str(std::string(255, '\0'));  // any byte, even NUL
    return rules;
}

std::string Encoded(const ShellRulesRecord& rules)
{
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    // The size is passed because the bytes may hold NULs, where a plain C string would end.
    return std::string(bytes.Bytes, bytes.Size);
}

TEST(ShellRules, TheFullestRecordComesBackWhole)
{
    ShellRulesRecord rules = FullRules();
    std::string bytes = Encoded(rules);
    // Equality, not a bound: the fullest record must use up the maximum exactly.
    EXPECT_EQ(bytes.size(), ShellRulesMaxBytes);
    ShellRulesRecord back;
    ASSERT_TRUE(DecodeShellRules(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.DirList, rules.DirList);
    EXPECT_EQ(back.ProtectedCount, ShellRulesMaxEntries);
    for (int i = 0; i < ShellRulesMaxEntries; ++i) EXPECT_EQ(back.ProtectedFiles[i], rules.ProtectedFiles[i]);
    EXPECT_TRUE(back.ProtectedLoaded);
    EXPECT_EQ(back.LockedReply, rules.LockedReply);
    EXPECT_EQ(back.DirReply, rules.DirReply);
    EXPECT_EQ(back.LogFileName, rules.LogFileName);
    EXPECT_EQ(back.ExtListFileName, rules.ExtListFileName);

    // Decoded into the same record that still holds the full rules, so the old list, count and
    // flag must be cleared.
    ShellRulesRecord empty;
    std::string none = Encoded(empty);
    ASSERT_TRUE(DecodeShellRules(none.data(), none.size(), back));
    EXPECT_FALSE(back.ProtectedLoaded);
    EXPECT_EQ(back.ProtectedCount, 0);
    EXPECT_TRUE(back.DirList.Empty());
}

TEST(ShellRules, AnythingButOneWholeRecordIsRefused)
{
    std::string good = Encoded(FullRules());
    ShellRulesRecord one;
    one.ProtectedFiles[0] = "X.TXT";
    one.ProtectedCount = 1;
    std::string small = Encoded(one);
    struct Case {
        const char* Why;
        std::string Bytes;
    };
    // After eight bytes of magic, each record is a tag, a length byte and that many bytes. Bad
    // records go in at offset 8, ahead of the good ones. Strings holding a zero byte need their
    // length spelled out, or the literal would end there.
    const Case cases[] = {
        {"nothing", ""},
        {"another magic", "BKRULES2" + small.substr(8)},
        {"no end record", small.substr(0, small.size() - 2)},
        {"cut inside a record", small.substr(0, 12)},
        {"bytes after the end", small + "x"},
        {"an end record with bytes", small.substr(0, small.size() - 1) + std::string("\x01z", 2)},
        {"an unknown tag", small.substr(0, 8) + std::string("Q\x00", 2) + small.substr(8)},
        {"a 51st entry", good.substr(0, 8) + std::string("E\x01X", 3) + good.substr(8)},
        {"an entry of 13 characters", small.substr(0, 8) + std::string("E\x0d") + std::string(13, 'N') + small.substr(8)},
        {"the flag with bytes", small.substr(0, 8) + std::string("Y\x01y", 3) + small.substr(8)},
    };
    for (const Case& c : cases) {
        ShellRulesRecord got;
        // Set beforehand, so the last check passes only if the refusal itself cleared it.
        got.ProtectedLoaded = true;
        EXPECT_FALSE(DecodeShellRules(c.Bytes.data(), c.Bytes.size(), got)) << c.Why;
        EXPECT_FALSE(got.ProtectedLoaded) << c.Why << ": a refused record leaves no rules behind";
    }
}

}  // namespace
