// Regression tests for faults the fuzzers found, one table per fault. A
// test stays DISABLED_ while its fault is open in the module's own file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/Wildcard.h"
#include "support/KeyDecode.h"

namespace {

struct MatchCase {
    const char* Pattern;
    const char* Name;
};

// The long-name matcher compares the pattern's "*" with the name's
// character before it treats it as a wildcard, so a "*" in a host file name
// swallows the pattern's "*": DIR *.* and DEL *.* skip such a file.
TEST(WildcardFindings, DISABLED_APatternStarMatchesAStarInAHostName)
{
    constexpr MatchCase Cases[] = {
        {"*.*", "*A.TXT"},
        {"A*.TXT", "A*B.TXT"},
        {"*", "*X"},
        {"?*", "A*B"},
        {"*B", "*AB"},
    };
    for (const MatchCase& c : Cases) EXPECT_TRUE(DosNameMatches(c.Pattern, c.Name)) << c.Pattern << " " << c.Name;
}

// The key decoder gives up on a sequence after 32 bytes only when the
// bytes so far end there: the same long sequence taken in one read is one
// unknown key, but read in pieces it is an unknown key followed by its last
// bytes as typed characters.
std::vector<int> KeysOf(const std::string& stream, std::size_t piece)
{
    KeyDecodeSetup setup{nullptr, 0, true};
    std::vector<int> keys;
    std::string buffer;
    auto drain = [&](bool final) {
        while (!buffer.empty()) {
            auto bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            KeyDecodeResult r = DecodeKey(setup, bytes, int(buffer.size()), final);
            if (r.Kind == KeyDecodeKind::NeedMore) return;
            for (int i = 0; i < r.CodeCount; ++i) keys.push_back(r.Codes[i]);
            buffer.erase(0, std::size_t(r.Consumed));
        }
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        buffer += stream.substr(at, piece);
        drain(false);
    }
    drain(true);
    return keys;
}

TEST(KeyDecodeFindings, DISABLED_ASequenceOverTheLimitGivesTheSameKeysInOnePieceOrByteByByte)
{
    const std::string streams[] = {
        "\x1b[" + std::string(35, '1') + "~x",
        "\x1b[<0;10;<35;1;10;<35;11155;3;1155;3;<1mx",   // as the fuzzer found it
    };
    for (const std::string& stream : streams)
        EXPECT_EQ(KeysOf(stream, 1), KeysOf(stream, stream.size())) << stream.substr(1);
}

}  // namespace
