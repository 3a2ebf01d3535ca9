// Code page 437, the PC's character set, and Unicode: what the renderer shows
// for each byte of video memory, and what the key decoder turns typed
// characters back into.
#pragma once

// The Unicode character that shows each code page 437 byte, the glyphs of
// 00h-1Fh and 7Fh included (00h shows as a blank).
char32_t Cp437ToUnicode(unsigned char c);
// The code page 437 byte of a typed Unicode character, 80h..FFh only (the
// glyphs of the control bytes are never typed); 0 when there is none.
unsigned char UnicodeToCp437(char32_t u);
