// The typed printf-style formatter. Error texts come from data files, so their
// formats cannot be trusted to match the values a caller passes: every value
// carries its type, and a conversion that finds no value, or a value of
// another type, is formatted from what is there without ever reading past the
// argument list. Understood: %d %i %u %x %X %o %c %s %f %e %g %p %%, flags
// "-+ 0#", widths and precisions (also "*"), and the length prefixes h hh l ll
// I64 I32 I z j t L q w, which are accepted and ignored (values are 64-bit
// already). Also: %F %E %G (upper-case forms), %S and %C (as %s and %c), and %n, which
// writes nothing and takes no value.
//
// What is written when a format does not match its values:
// - a conversion with no value left: the value 0 (%d "0", %f "0.000000"), and
//   for %s and %c nothing (widths still pad);
// - %s given a number: the number as %d, %u or %f would write it;
// - %d %i %u %x %X %o %p %c given a double: the double truncated toward zero
//   (NaN 0, saturated at the int64 range); given a text: 0 (%c: its first
//   character);
// - %f %e %g given an integer: its value as a double; given a text: 0.0;
// - %c of the value 0 writes nothing (the output never holds a zero byte);
// - "*" takes a value as an integer the same way; a negative width means "-";
// - a directive that is not understood (an unknown conversion such as "%y",
//   a "%" or "%I64" at the end of the format) is written as it stands and
//   takes no value.
// Integers are formatted at 64 bits: %u and %x of -1 give 18446744073709551615
// and ffffffffffffffff. %p writes "0x" and lower-case hexadecimal digits. Widths
// and precisions above 1,000,000 are taken as 1,000,000; "#" keeps the point of
// %f and %e at precision 0 but does not keep the trailing zeros of %g. Infinity
// and NaN are written "inf", "-inf" and "nan" ("INF", "NAN" for %F %E %G).
// A double-byte character of the format is copied whole (its trail byte is
// never read as "%"). Never locale-dependent.
#pragma once
#include <cstddef>
#include <cstdint>

enum FmtArgKind { FMT_ARG_INT = 0, FMT_ARG_UINT = 1, FMT_ARG_DOUBLE = 2, FMT_ARG_STR = 3 };

struct FmtArg {
    int kind;
    int64_t i;      // FMT_ARG_INT and FMT_ARG_UINT (bit pattern)
    double d;       // FMT_ARG_DOUBLE
    const char *s;  // FMT_ARG_STR; nullptr formats as "(null)"

    FmtArg(int v) : kind(FMT_ARG_INT), i(v), d(0), s(nullptr) {}
    FmtArg(long v) : kind(FMT_ARG_INT), i(v), d(0), s(nullptr) {}
    FmtArg(long long v) : kind(FMT_ARG_INT), i(v), d(0), s(nullptr) {}
    FmtArg(unsigned v) : kind(FMT_ARG_UINT), i((int64_t)v), d(0), s(nullptr) {}
    FmtArg(unsigned long v) : kind(FMT_ARG_UINT), i((int64_t)v), d(0), s(nullptr) {}
    FmtArg(unsigned long long v) : kind(FMT_ARG_UINT), i((int64_t)v), d(0), s(nullptr) {}
    FmtArg(double v) : kind(FMT_ARG_DOUBLE), i(0), d(v), s(nullptr) {}
    FmtArg(const char *v) : kind(FMT_ARG_STR), i(0), d(0), s(v) {}
    FmtArg(char *v) : kind(FMT_ARG_STR), i(0), d(0), s(v) {}
};

// Formats into out (cap bytes, always terminated when cap > 0); output past
// cap - 1 bytes is cut, never in the middle of a code page 932 character.
// Returns the number of bytes written, not counting the terminator.
int FormatTyped(char *out, size_t cap, const char *fmt, const FmtArg *args, int nargs);

template <typename... A>
inline int FormatText(char *out, size_t cap, const char *fmt, A... a)
{
    if constexpr (sizeof...(A) == 0) {
        return FormatTyped(out, cap, fmt, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        return FormatTyped(out, cap, fmt, args, (int)sizeof...(A));
    }
}
