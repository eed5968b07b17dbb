// Number <-> text conversions that never depend on the C locale (a "," decimal
// separator set by some library cannot leak in): built on std::to_chars and
// std::from_chars. Infinities and NaN are written "inf", "-inf" and "nan".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Room enough for any int64 or uint64 in decimal with its sign and terminator.
constexpr size_t kInt64TextCap = 24;
// Room enough for DoubleToTextShortest and for DoubleToTextFixed with a
// precision up to 6 ("%f" of -DBL_MAX has 309 integer digits).
constexpr size_t kDoubleTextCap = 330;

// Decimal text into out (cap bytes, terminated). Return the length, or -1 when
// it does not fit (out then holds the empty text when cap > 0).
int Int64ToText(int64_t v, char *out, size_t cap);
int Uint64ToText(uint64_t v, char *out, size_t cap);
std::string Int64ToString(int64_t v);

// "%f"-style: fixed notation with precision digits after the point (printf's
// "%.<precision>f" in the C locale; a negative precision means 6; precisions
// above 1100 are taken as 1100, past which every digit of a double is 0).
int DoubleToTextFixed(double v, int precision, char *out, size_t cap);
std::string DoubleToFixedString(double v, int precision = 6);

// The shortest text that reads back as the same double ("0.1", "1e+300").
int DoubleToTextShortest(double v, char *out, size_t cap);
std::string DoubleToShortestString(double v);

// atoi rules in the C locale: leading blanks (space, \t \n \v \f \r) skipped,
// an optional "+" or "-", then decimal digits up to the first other byte; no
// digit gives 0; a value beyond the int64 range saturates at INT64_MIN or
// INT64_MAX (like strtoll). A null text gives 0.
int64_t AtoiInt64(const char *s);

// Strict decimal: the whole text must be an optional "-" and 1 or more digits
// within the int64 range. Return 0, or -1 (*out untouched).
int ParseInt64(const char *s, int64_t *out);

// The expression machine's hexadecimal reader: s must begin with
// "0x"; the hexadecimal digits (0-9, A-F, a-f) after it, up to the first byte
// that is not one, are its value as a 64-bit two's-complement integer ("0x"
// and sixteen F digits give -1); what follows is ignored. 1 to 16 digits:
// return 0; no "0x", no digit or more than 16 digits: -1 (*out untouched).
// *end (when not null) receives the position after the digits on success.
int ParseHex0x(const char *s, int64_t *out, const char **end = nullptr);

// strtod rules in the C locale: leading blanks skipped, optional sign, decimal
// digits with an optional "." and exponent, "inf", "infinity", "nan" (any
// case), and hexadecimal "0x" forms; overflow gives +-HUGE_VAL, underflow
// +-0.0. *end (when not null) receives the position after the number, or s
// when there is none (the result is then 0.0). A null text gives 0.0.
double StrtodC(const char *s, const char **end = nullptr);

// Strict: the whole text must be a number as StrtodC reads it, with no blanks
// around it. Return 0, or -1 (*out untouched).
int ParseDouble(const char *s, double *out);
