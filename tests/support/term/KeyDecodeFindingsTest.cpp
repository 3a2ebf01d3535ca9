// Regression tests for faults the fuzzers found in the key decoder, one
// table per fault. A test keeps the fault from coming back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/term/KeyDecode.h"

namespace {

// The key decoder gives up on a sequence at 32 bytes however the bytes
// arrive: in one read or one at a time, the same keys come out.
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

TEST(KeyDecodeFindings, ASequenceOverTheLimitGivesTheSameKeysInOnePieceOrByteByByte)
{
    const std::string streams[] = {
        "\x1b[" + std::string(35, '1') + "~x",
        "\x1b[<0;10;<35;1;10;<35;11155;3;1155;3;<1mx",  // as the fuzzer found it
    };
    for (const std::string& stream : streams)
        EXPECT_EQ(KeysOf(stream, 1), KeysOf(stream, stream.size())) << stream.substr(1);
}

}  // namespace
