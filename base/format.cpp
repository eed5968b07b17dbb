#include "base/format.h"

#include "base/arith.h"
#include "base/cp932.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxWidth = 1000000;     // widths and precisions are capped here
constexpr int kMaxFloatDigits = 1100;  // beyond this every digit of a double is 0

// Bounded output: keeps at most cap - 1 bytes and remembers whether more were
// offered.
struct Sink {
    char *out;
    size_t cap;
    size_t len = 0;
    bool cut = false;

    bool Full() const { return cap == 0 || len + 1 >= cap; }
    void Put(char c)
    {
        if (Full())
            cut = true;
        else
            out[len++] = c;
    }
    void Put(const char *s, size_t n)
    {
        for (size_t i = 0; i < n && !cut; i++)
            Put(s[i]);
    }
    void Pad(char c, int n)
    {
        for (int i = 0; i < n && !cut; i++)
            Put(c);
    }
};

struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    int precision = -1;  // -1: none
    char conv = 0;
};

// The arguments, read one after another; reading past the end gives nothing.
struct ArgList {
    const FmtArg *args;
    int count;
    int next = 0;
    const FmtArg *Take() { return next < count ? &args[next++] : nullptr; }
};

int64_t ArgAsInt(const FmtArg *a)
{
    if (!a)
        return 0;
    switch (a->kind) {
    case FMT_ARG_INT:
    case FMT_ARG_UINT: return a->i;
    case FMT_ARG_DOUBLE: return TruncDoubleToInt64(a->d);
    default: return 0;
    }
}

double ArgAsDouble(const FmtArg *a)
{
    if (!a)
        return 0.0;
    switch (a->kind) {
    case FMT_ARG_INT: return (double)a->i;
    case FMT_ARG_UINT: return (double)(uint64_t)a->i;
    case FMT_ARG_DOUBLE: return a->d;
    default: return 0.0;
    }
}

int ClampCount(int64_t v)
{
    if (v < 0)
        return 0;
    return v > kMaxWidth ? kMaxWidth : (int)v;
}

// Writes body (after sign and prefix) with the width applied.
void Emit(Sink &s, const Spec &sp, const char *sign, const char *prefix, const char *body, size_t bodyLen,
          bool zeroPadAllowed)
{
    size_t sl = std::strlen(sign), pl = std::strlen(prefix);
    size_t total = sl + pl + bodyLen;
    int pad = sp.width > (int64_t)total ? sp.width - (int)total : 0;
    if (sp.left) {
        s.Put(sign, sl);
        s.Put(prefix, pl);
        s.Put(body, bodyLen);
        s.Pad(' ', pad);
    } else if (sp.zero && zeroPadAllowed) {
        s.Put(sign, sl);
        s.Put(prefix, pl);
        s.Pad('0', pad);
        s.Put(body, bodyLen);
    } else {
        s.Pad(' ', pad);
        s.Put(sign, sl);
        s.Put(prefix, pl);
        s.Put(body, bodyLen);
    }
}

// d i u x X o p: the magnitude's digits, the precision's leading zeros, the
// sign and the "#" prefix, then the width.
void FormatInteger(Sink &s, const Spec &sp, const FmtArg *a)
{
    int64_t v = ArgAsInt(a);
    bool isSigned = sp.conv == 'd' || sp.conv == 'i';
    bool neg = isSigned && v < 0;
    uint64_t mag = neg ? 0 - (uint64_t)v : (uint64_t)v;
    int base = 10;
    if (sp.conv == 'x' || sp.conv == 'X' || sp.conv == 'p')
        base = 16;
    else if (sp.conv == 'o')
        base = 8;

    char digits[72];
    size_t n = 0;
    if (!(sp.precision == 0 && mag == 0)) {
        auto r = std::to_chars(digits, digits + sizeof digits, mag, base);
        n = (size_t)(r.ptr - digits);
        if (sp.conv == 'X')
            for (size_t i = 0; i < n; i++)
                if (digits[i] >= 'a' && digits[i] <= 'f')
                    digits[i] = (char)(digits[i] - 32);
    }
    const char *prefix = "";
    if (sp.conv == 'p' || (sp.alt && mag != 0 && base == 16))
        prefix = sp.conv == 'X' ? "0X" : "0x";
    int zeros = sp.precision > (int)n ? sp.precision - (int)n : 0;
    if (sp.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0'))
        zeros = 1;
    const char *sign = neg ? "-" : (isSigned && sp.plus) ? "+" : (isSigned && sp.space) ? " " : "";

    size_t total = std::strlen(sign) + std::strlen(prefix) + (size_t)zeros + n;
    int pad = sp.width > (int64_t)total ? sp.width - (int)total : 0;
    bool zeroPad = sp.zero && !sp.left && sp.precision < 0;
    if (!sp.left && !zeroPad)
        s.Pad(' ', pad);
    s.Put(sign, std::strlen(sign));
    s.Put(prefix, std::strlen(prefix));
    if (zeroPad)
        s.Pad('0', pad);
    s.Pad('0', zeros);
    s.Put(digits, n);
    if (sp.left)
        s.Pad(' ', pad);
}

// f F e E g G through std::to_chars (printf's rules in the C locale).
void FormatFloat(Sink &s, const Spec &sp, const FmtArg *a)
{
    double v = ArgAsDouble(a);
    char lower = (char)(sp.conv | 0x20);
    bool upper = sp.conv != lower;
    int prec = sp.precision < 0 ? 6 : sp.precision;
    int extraZeros = 0;  // exact trailing zeros past kMaxFloatDigits
    if (prec > kMaxFloatDigits) {
        if (lower != 'g' && std::isfinite(v))
            extraZeros = prec - kMaxFloatDigits;
        prec = kMaxFloatDigits;
    }

    char buf[1600];
    const char *sign = "";
    bool negative = std::signbit(v);
    double mag = std::fabs(v);
    if (negative && !std::isnan(v))
        sign = "-";
    else if (sp.plus)
        sign = "+";
    else if (sp.space)
        sign = " ";

    size_t n;
    bool finite = std::isfinite(v);
    if (!finite) {
        const char *t = std::isnan(v) ? "nan" : "inf";
        std::memcpy(buf, t, 3);
        n = 3;
    } else {
        std::chars_format f = lower == 'f' ? std::chars_format::fixed
            : lower == 'e'                 ? std::chars_format::scientific
                                           : std::chars_format::general;
        auto r = std::to_chars(buf, buf + sizeof buf - 8, mag, f, prec);
        n = r.ec == std::errc() ? (size_t)(r.ptr - buf) : 0;
        if (n == 0) {
            buf[0] = '0';
            n = 1;
        }
        // "#" keeps the point when there are no decimals (f and e only).
        if (sp.alt && prec == 0 && lower != 'g') {
            char *e = (char *)std::memchr(buf, 'e', n);
            size_t at = e ? (size_t)(e - buf) : n;
            std::memmove(buf + at + 1, buf + at, n - at);
            buf[at] = '.';
            n++;
        }
    }
    if (upper)
        for (size_t i = 0; i < n; i++)
            if (buf[i] >= 'a' && buf[i] <= 'z')
                buf[i] = (char)(buf[i] - 32);

    if (extraZeros == 0) {
        Emit(s, sp, sign, "", buf, n, finite);
        return;
    }
    // Insert the zeros before the exponent (e) or at the end (f).
    const char *e = (const char *)std::memchr(buf, upper ? 'E' : 'e', n);
    size_t head = e ? (size_t)(e - buf) : n;
    size_t total = std::strlen(sign) + n + (size_t)extraZeros;
    int pad = sp.width > (int64_t)total ? sp.width - (int)total : 0;
    if (!sp.left && !sp.zero)
        s.Pad(' ', pad);
    s.Put(sign, std::strlen(sign));
    if (!sp.left && sp.zero)
        s.Pad('0', pad);
    s.Put(buf, head);
    s.Pad('0', extraZeros);
    s.Put(buf + head, n - head);
    if (sp.left)
        s.Pad(' ', pad);
}

// s: a text argument; a number is written as %d, %u or %f would write it.
void FormatString(Sink &s, const Spec &sp, const FmtArg *a)
{
    char num[1600];
    const char *text = "";
    if (a) {
        switch (a->kind) {
        case FMT_ARG_STR: text = a->s ? a->s : "(null)"; break;
        case FMT_ARG_INT:
            *std::to_chars(num, num + 32, a->i).ptr = 0;
            text = num;
            break;
        case FMT_ARG_UINT:
            *std::to_chars(num, num + 32, (uint64_t)a->i).ptr = 0;
            text = num;
            break;
        default: {
            Sink sub{num, sizeof num};
            Spec f;
            f.conv = 'f';
            FormatFloat(sub, f, a);
            num[sub.len] = 0;
            text = num;
            break;
        }
        }
    }
    size_t n = sp.precision >= 0 ? Cp932PrefixLength(text, (size_t)sp.precision) : std::strlen(text);
    Emit(s, sp, "", "", text, n, false);
}

// c: a number gives its low byte (0 writes nothing); a text its first character.
void FormatChar(Sink &s, const Spec &sp, const FmtArg *a)
{
    char c[2];
    size_t n = 0;
    if (a && a->kind == FMT_ARG_STR) {
        const char *t = a->s ? a->s : "";
        n = (size_t)Cp932CharLength(t);
        std::memcpy(c, t, n);
    } else if (a) {
        c[0] = (char)(uint8_t)ArgAsInt(a);
        n = c[0] ? 1 : 0;
    }
    Emit(s, sp, "", "", c, n, false);
}

// Parses one directive after "%". Returns the position after it, with
// sp.conv = 0 when the directive is not understood (stopping at the byte
// that ends it, which is not consumed).
const char *ParseSpec(const char *p, Spec &sp, ArgList &args)
{
    for (;; p++) {
        if (*p == '-')
            sp.left = true;
        else if (*p == '+')
            sp.plus = true;
        else if (*p == ' ')
            sp.space = true;
        else if (*p == '0')
            sp.zero = true;
        else if (*p == '#')
            sp.alt = true;
        else
            break;
    }
    if (*p == '*') {
        p++;
        int64_t w = ArgAsInt(args.Take());
        if (w < 0) {
            sp.left = true;
            w = w == INT64_MIN ? INT64_MAX : -w;
        }
        sp.width = ClampCount(w);
    } else {
        int64_t w = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            w = w > kMaxWidth ? w : w * 10 + (*p - '0');
        sp.width = ClampCount(w);
    }
    if (*p == '.') {
        p++;
        if (*p == '*') {
            p++;
            int64_t pr = ArgAsInt(args.Take());
            sp.precision = pr < 0 ? -1 : ClampCount(pr);
        } else {
            int64_t pr = 0;
            for (; *p >= '0' && *p <= '9'; p++)
                pr = pr > kMaxWidth ? pr : pr * 10 + (*p - '0');
            sp.precision = ClampCount(pr);
        }
    }
    // Length prefixes, accepted and ignored.
    for (;;) {
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            p += 3;
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
            p += 3;
        else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't' ||
                 *p == 'I' || *p == 'w')
            p++;
        else
            break;
    }
    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'p':
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 's':
    case 'c':
    case 'n':
    case '%': sp.conv = *p; return p + 1;
    case 'S': sp.conv = 's'; return p + 1;
    case 'C': sp.conv = 'c'; return p + 1;
    default: sp.conv = 0; return p;
    }
}

}  // namespace

int FormatTyped(char *out, size_t cap, const char *fmt, const FmtArg *args, int nargs)
{
    if (!out)
        cap = 0;
    Sink s{out, cap};
    ArgList list{args, (args && nargs > 0) ? nargs : 0};
    const char *p = fmt ? fmt : "";
    while (*p && !s.cut) {
        if (*p != '%') {
            int n = Cp932CharLength(p);
            s.Put(p, (size_t)n);
            p += n;
            continue;
        }
        const char *start = p;
        Spec sp;
        p = ParseSpec(p + 1, sp, list);
        switch (sp.conv) {
        case 0:  // not understood: written as it stands, scanning resumes at p
            s.Put(start, (size_t)(p - start));
            break;
        case '%': s.Put('%'); break;
        case 'n':  // never writes through an argument, and takes none
            break;
        case 's': FormatString(s, sp, list.Take()); break;
        case 'c': FormatChar(s, sp, list.Take()); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': FormatFloat(s, sp, list.Take()); break;
        default: FormatInteger(s, sp, list.Take()); break;
        }
    }
    if (cap == 0)
        return 0;
    // A cut output must not end in the first byte of a double-byte character.
    if (s.cut && EndsInsideDbcs(out, s.len))
        s.len--;
    out[s.len] = 0;
    return (int)s.len;
}
