// A field picture's input positions and what each lets the operator type:
// "!" any character, upper-cased; "*" any character as typed; "#" the
// characters of a number (digits, ".", "-", "e", "E"); "@" letters, the
// blank and ",", ".", ";", ":". Any other picture character is a literal.
// Pure rules: the form engine applies them to each key, belkarn-admin to
// each character of a value it is given.
#pragma once

bool IsPictureChar(char c);

// The character that the input position picture enters for the typed
// character c: c itself, or upper-cased under "!"; 0 when the position
// refuses it.
char PictureEntry(char picture, char c);
