// The integer parser of plain expression text (+ - * / % and parentheses over
// decimal numbers).
#pragma once
#include <cstdint>

// The value of text (0 for null) with 64-bit wrap-around. Blanks are skipped;
// the parse stops at a line break or at anything it cannot read (a number
// due there reads as 0); a division or remainder by 0 leaves the left side.
int64_t EvalIntExpressionText(const char *text);
