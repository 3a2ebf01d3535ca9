// The code page 437 table against the C library's own conversion.
#include <gtest/gtest.h>

#include <iconv.h>

#include "support/text/CodePage.h"

namespace {

// What iconv makes of one code page 437 byte, as a code point; 0 on failure.
char32_t IconvCp437(unsigned char c)
{
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {static_cast<char>(c)};
    unsigned char out[4] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = 4;
    std::size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return 0;
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

TEST(CodePage, PrintableBytesMatchTheCLibrary)
{
    if (IconvCp437('A') != U'A') GTEST_SKIP() << "no CP437 converter installed";
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c == 0x7F) continue;
        EXPECT_EQ(Cp437ToUnicode(static_cast<unsigned char>(c)), IconvCp437(static_cast<unsigned char>(c)))
            << "byte " << c;
    }
}

TEST(CodePage, ControlBytesShowAsTheirVideoGlyphs)
{
    struct Case {
        unsigned char Byte;
        char32_t Glyph;
    };
    const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
                          {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}};
    for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Glyph) << int(c.Byte);
}

TEST(CodePage, TypedCharactersMapBackToHighBytesOnly)
{
    for (int c = 0x80; c <= 0xFF; ++c)
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<unsigned char>(c))), c) << "byte " << c;
    EXPECT_EQ(UnicodeToCp437(U'\u263A'), 0);  // the glyph of 01h is not Ctrl-A
    EXPECT_EQ(UnicodeToCp437(U'A'), 0);
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), 0);  // the euro sign has no byte
}

}  // namespace
