/*
 * Converts numbers to and from text without the C locale, on top of std::to_chars and
 * std::from_chars. The writers format into a stack scratch and copy only a text that fits with its
 * terminator, so out holds the whole number or, when cap > 0, the empty text. The string forms
 * wrap them with scratch buffers large enough that they do not fail. The readers keep atoi and
 * strtod rules by hand around from_chars: they skip blanks and the sign themselves, pick out the
 * hexadecimal and inf/nan forms, and turn from_chars' out-of-range report into HUGE_VAL or 0.0.
 */
#include "base/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Terminates the text ending at end. When ok is false, or the text leaves no byte for the
// terminator, it writes the empty text and returns -1 instead: cap 3 and "123" give end - out = 3
// >= 3.
int Finish(char *out, size_t cap, char *end, bool ok)
{
    if (!ok || (size_t)(end - out) >= cap) {
        if (cap)
            out[0] = 0;
        return -1;
    }
    *end = 0;
    return (int)(end - out);
}

// to_chars into a scratch buffer with inf and nan spelled as the engine does
// ("nan" without a sign), then copied to out.
int DoubleOut(double v, char *out, size_t cap, bool fixed, int precision)
{
    if (!out || cap == 0)
        return -1;
    // NaN is caught before to_chars so no sign is written; "nan" with its terminator needs 4
    // bytes.
    if (std::isnan(v)) {
        if (cap < 4) {
            out[0] = 0;
            return -1;
        }
        std::memcpy(out, "nan", 4);
        return 3;
    }
    // The widest text is a clamped fixed one: sign, 309 integer digits, point and 1100 decimals
    // make 1411 bytes.
    char buf[1500];
    std::to_chars_result r;
    if (fixed) {
        if (precision < 0)
            precision = 6;
        if (precision > 1100)
            precision = 1100;
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, v);
    }
    // A text of n bytes needs cap >= n + 1; a cut number is never written.
    if (r.ec != std::errc() || (size_t)(r.ptr - buf) >= cap) {
        out[0] = 0;
        return -1;
    }
    size_t n = (size_t)(r.ptr - buf);
    std::memcpy(out, buf, n);
    out[n] = 0;
    return (int)n;
}

// '\t' through '\r' covers \t \n \v \f \r.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool StartsNoCase(const char *s, const char *word)
{
    for (; *word; s++, word++) {
        char c = *s;
        // Only s is lowered, so word must be lower case; s's terminator never matches a letter of
        // word, which stops the scan.
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        if (c != *word)
            return false;
    }
    return true;
}

// For a decimal number from_chars found out of range: does it overflow (true)
// or underflow? Decided by the decimal exponent of its first non-zero digit.
bool DecimalOverflows(const char *first, const char *last)
{
    // "5e400" gives pointPos 1, firstNonZero 0, exponent 400: 1 - 0 + 400 > 0, overflow.
    // "0.001e-400" gives 1 - 3 - 400 < 0, underflow.
    int64_t pointPos = -1, firstNonZero = -1, idx = 0;
    const char *p = first;
    for (; p < last; p++) {
        if (*p == '.') {
            pointPos = idx;
            continue;
        }
        if (*p < '0' || *p > '9')
            break;
        if (firstNonZero < 0 && *p != '0')
            firstNonZero = idx;
        idx++;
    }
    if (pointPos < 0)
        pointPos = idx;
    if (firstNonZero < 0)
        return false;
    int64_t exp = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        p++;
        bool neg = false;
        if (p < last && (*p == '+' || *p == '-'))
            neg = *p++ == '-';
        // The exponent stops growing past 10^8 so that long digit runs cannot overflow exp; the
        // sign of the sum is unchanged.
        for (; p < last && *p >= '0' && *p <= '9'; p++)
            if (exp < 100000000)
                exp = exp * 10 + (*p - '0');
        if (neg)
            exp = -exp;
    }
    return pointPos - firstNonZero + exp > 0;
}

// Both integer forms: the digits go to a scratch first, so a text that does
// not fit leaves out empty instead of cut.
template <typename T>
int IntegerToText(T v, char *out, size_t cap)
{
    if (!out)
        return -1;
    // 24 bytes hold 20 digits and a sign, so to_chars cannot fail here.
    char buf[kInt64TextCap];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    size_t n = (size_t)(r.ptr - buf);
    if (n >= cap)
        return Finish(out, cap, out, false);
    std::memcpy(out, buf, n);
    return Finish(out, cap, out + n, true);
}

}  // namespace

int Int64ToText(int64_t v, char *out, size_t cap) { return IntegerToText(v, out, cap); }

int Uint64ToText(uint64_t v, char *out, size_t cap) { return IntegerToText(v, out, cap); }

std::string Int64ToString(int64_t v)
{
    char buf[kInt64TextCap];
    int n = Int64ToText(v, buf, sizeof buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

int DoubleToTextFixed(double v, int precision, char *out, size_t cap)
{
    return DoubleOut(v, out, cap, true, precision);
}

std::string DoubleToFixedString(double v, int precision)
{
    char buf[1500];
    int n = DoubleToTextFixed(v, precision, buf, sizeof buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

int DoubleToTextShortest(double v, char *out, size_t cap) { return DoubleOut(v, out, cap, false, 0); }

std::string DoubleToShortestString(double v)
{
    char buf[kDoubleTextCap];
    int n = DoubleToTextShortest(v, buf, sizeof buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

int64_t AtoiInt64(const char *s)
{
    if (!s)
        return 0;
    while (IsBlank(*s))
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    // Accumulate the magnitude as unsigned; limit is 2^63 for a negative value.
    const uint64_t limit = neg ? (uint64_t)1 << 63 : (uint64_t)INT64_MAX;
    uint64_t mag = 0;
    bool over = false;
    for (; *s >= '0' && *s <= '9'; s++) {
        unsigned d = (unsigned)(*s - '0');
        // mag * 10 + d <= limit exactly when mag <= (limit - d) / 10. Digits after an overflow are
        // still consumed.
        if (!over && (mag > (limit - d) / 10))
            over = true;
        if (!over)
            mag = mag * 10 + d;
    }
    if (over)
        return neg ? INT64_MIN : INT64_MAX;
    // The negation is done in unsigned: a magnitude of 2^63 becomes INT64_MIN with no signed
    // overflow.
    return neg ? (int64_t)(0 - mag) : (int64_t)mag;
}

int ParseInt64(const char *s, int64_t *out)
{
    if (!s || !*s)
        return -1;
    size_t len = std::strlen(s);
    int64_t v;
    // from_chars takes a "-" but no "+" or blank. The end check rejects trailing bytes; an
    // out-of-range value fails through ec.
    auto r = std::from_chars(s, s + len, v, 10);
    if (r.ec != std::errc() || r.ptr != s + len)
        return -1;
    *out = v;
    return 0;
}

int ParseHex0x(const char *s, int64_t *out, const char **end)
{
    if (!s || s[0] != '0' || s[1] != 'x')
        return -1;
    const char *p = s + 2;
    uint64_t v = 0;
    int digits = 0;
    for (int h; (h = HexValue(*p)) >= 0; p++) {
        // The count includes leading zeros: "0x" followed by seventeen "0" digits fails.
        if (++digits > 16)
            return -1;
        v = (v << 4) | (uint64_t)h;
    }
    if (digits == 0)
        return -1;
    *out = (int64_t)v;
    if (end)
        *end = p;
    return 0;
}

double StrtodC(const char *s, const char **end)
{
    if (end)
        *end = s;
    if (!s)
        return 0.0;
    const char *p = s;
    while (IsBlank(*p))
        p++;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    const char *last = p + std::strlen(p);
    double v = 0.0;
    const char *stop = nullptr;

    // The hex form is taken only when a digit follows "0x" (or ".digit"); otherwise "0x" reads as
    // the decimal 0, stopping after the "0". The prefix is skipped because from_chars' hex form
    // has none.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (HexValue(p[2]) >= 0 || (p[2] == '.' && HexValue(p[3]) >= 0))) {
        auto r = std::from_chars(p + 2, last, v, std::chars_format::hex);
        if (r.ec == std::errc::result_out_of_range) {
            // Decide by the binary exponent: a "p" with a large positive value.
            const char *e = r.ptr;
            const char *q = p + 2;
            while (q < e && *q != 'p' && *q != 'P')
                q++;
            // A "-" right after "p" means underflow; otherwise the exponent was too large.
            bool negExp = q + 1 < e && q[1] == '-';
            v = negExp ? 0.0 : HUGE_VAL;
        }
        stop = r.ptr;
    } else if (StartsNoCase(p, "inf") || StartsNoCase(p, "nan")) {
        auto r = std::from_chars(p, last, v, std::chars_format::general);
        // On failure *end keeps s, set at the top.
        if (r.ec != std::errc())
            return 0.0;
        stop = r.ptr;
        if (std::isnan(v))
            v = std::numeric_limits<double>::quiet_NaN();
    } else {
        auto r = std::from_chars(p, last, v, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument)
            return 0.0;
        if (r.ec == std::errc::result_out_of_range)
            v = DecimalOverflows(p, r.ptr) ? HUGE_VAL : 0.0;
        stop = r.ptr;
    }
    if (end)
        *end = stop;
    return neg ? -v : v;
}

int ParseDouble(const char *s, double *out)
{
    // A leading blank is rejected here because StrtodC would skip it; a trailing byte fails
    // through *end.
    if (!s || !*s || IsBlank(*s))
        return -1;
    const char *end;
    double v = StrtodC(s, &end);
    if (end == s || *end)
        return -1;
    *out = v;
    return 0;
}
