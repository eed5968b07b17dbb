// The standard Japanese texts of the engine's error codes, which the
// assembler writes into the error-text file for every code that game.txt
// gives no text of its own. A player then reads what went wrong ("label
// [x] not found") instead of the engine's "error text mistake" message.
//
// Each text is a format: its "%" fields take the values that the engine
// passes with that code, in order. Every code of core/error_codes.h has one
// here, except those whose texts the engine carries itself (the memory, file
// and pack codes); a test holds that, so a new code needs its text here.
#pragma once
#include <cstdint>

struct DefaultErrorText {
    uint32_t code;
    const char *text;  // code page 932
};

extern const DefaultErrorText gDefaultErrorTexts[];
extern const int gDefaultErrorTextCount;

// The text of a code, or nullptr when the table has none.
const char *FindDefaultErrorText(uint32_t code);
