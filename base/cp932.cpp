/*
 * Walks CP932 texts one character at a time, with Cp932CharLength as the step for every walk
 * except EndsInsideDbcs, which reads gLeadByteTable directly. A lead byte counts as double-byte
 * only when its follower is non-zero. The searches, in-place case and separator rewrites, and
 * comparisons act only on single-byte characters, so trail bytes are stepped over rather than
 * matched. The prefix and copy helpers cut only at character boundaries. No state is shared beyond
 * the constant table.
 */
#include "base/cp932.h"

namespace {

// The cast makes bytes 0x80-0xFF index 128-255 instead of going negative where char is signed.
inline uint8_t U8(char c) { return (uint8_t)c; }

inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

}  // namespace

// Lead bytes 0x81-0x9F and 0xE0-0xFC.
const uint8_t gLeadByteTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,  // 0xF0
};

int Cp932CharLength(const char *s)
{
    if (!s || !*s)
        return 0;
    // Requiring a non-zero follower keeps a two-byte step from jumping over the terminator.
    if (gLeadByteTable[U8(s[0])] && s[1])
        return 2;
    return 1;
}

const char *Cp932Next(const char *s) { return s + Cp932CharLength(s); }

size_t Cp932CharCount(const char *s)
{
    size_t n = 0;
    if (!s)
        return 0;
    // Length 0 means the terminator, which ends the count; for "A" followed by one double-byte
    // character, n becomes 2.
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        n++;
    return n;
}

const char *Cp932SkipChars(const char *s, size_t n)
{
    if (!s)
        return s;
    // When n exceeds the text, the walk stops at the terminator; "ab" with n = 5 returns s + 2.
    for (int len; n > 0 && (len = Cp932CharLength(s)) != 0; n--)
        s += len;
    return s;
}

const char *Cp932FindChar(const char *s, char c)
{
    if (!s)
        return nullptr;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && *s == c)
            return s;
    return nullptr;
}

const char *Cp932FindLastChar(const char *s, char c)
{
    const char *found = nullptr;
    if (!s)
        return nullptr;
    // Each later match overwrites found, so one forward pass leaves the last one.
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && *s == c)
            found = s;
    return found;
}

const char *Cp932FindLastSeparator(const char *s)
{
    const char *found = nullptr;
    if (!s)
        return nullptr;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && (*s == '\\' || *s == '/'))
            found = s;
    return found;
}

void ReplaceCharCp932(char *s, char from, char to)
{
    if (!s)
        return;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && *s == from)
            *s = to;
}

void LowercaseAscii(char *s)
{
    if (!s)
        return;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && *s >= 'A' && *s <= 'Z')
            *s = (char)(*s + 32);
}

void UpperCaseCp932(char *s)
{
    if (!s)
        return;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len)
        if (len == 1 && *s >= 'a' && *s <= 'z')
            *s = (char)(*s - 32);
}

void NormalizeNameCp932(char *s)
{
    if (!s)
        return;
    for (int len; (len = Cp932CharLength(s)) != 0; s += len) {
        // Skipping double-byte characters keeps a trail byte that equals "/" or a capital
        // unchanged.
        if (len != 1)
            continue;
        if (*s >= 'A' && *s <= 'Z')
            *s = (char)(*s + 32);
        else if (*s == '/')
            *s = '\\';
    }
}

int CompareNoCaseCp932(const char *a, const char *b)
{
    // A null text compares as the empty one.
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (;;) {
        int la = Cp932CharLength(a);
        int lb = Cp932CharLength(b);
        // Fold only a single-byte character; a lead byte is never a letter,
        // so comparing the first bytes decides between different lengths.
        uint8_t ca = U8(la == 1 ? FoldLower(*a) : *a);
        uint8_t cb = U8(lb == 1 ? FoldLower(*b) : *b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (la == 0)
            return 0;  // both at the terminator
        if (la == 2) {
            // Same lead byte, so b is double-byte too (its follower is non-zero
            // or it would be length 1 with a terminator next, compared below).
            uint8_t ta = U8(a[1]), tb = U8(b[1]);
            if (ta != tb)
                return ta < tb ? -1 : 1;
        }
        a += la;
        b += la;
    }
}

bool EndsWithNoCase(const char *text, const char *suffix)
{
    if (!text || !suffix)
        return false;
    size_t tl = 0, sl = 0;
    while (text[tl])
        tl++;
    while (suffix[sl])
        sl++;
    if (sl > tl)
        return false;
    size_t start = tl - sl;
    // The suffix must start at a character boundary of text.
    const char *p = text;
    // The walk starts at text so boundaries are known; for text 0x95 0x5C with suffix "\", start
    // is 1, but p steps from 0 to 2, so the check below fails.
    while ((size_t)(p - text) < start)
        p = Cp932Next(p);
    if ((size_t)(p - text) != start)
        return false;
    return CompareNoCaseCp932(p, suffix) == 0;
}

bool EndsInsideDbcs(const char *s, size_t len)
{
    if (!s)
        return false;
    size_t i = 0;
    while (i < len && s[i]) {
        if (gLeadByteTable[U8(s[i])]) {
            // The lead byte is the last byte counted, so its trail lies past len.
            if (i + 1 >= len)
                return true;
            if (!s[i + 1])
                return false;  // a lone lead byte before the terminator
            i += 2;
        } else {
            i++;
        }
    }
    return false;
}

size_t Cp932PrefixLength(const char *s, size_t max)
{
    if (!s)
        return 0;
    size_t i = 0;
    for (;;) {
        int len = Cp932CharLength(s + i);
        // For "a" followed by a double-byte character and max 2, the second step gives 1 + 2 > 2,
        // so 1 is returned.
        if (len == 0 || i + (size_t)len > max)
            return i;
        i += (size_t)len;
    }
}

size_t BoundedCopyCp932(char *dst, size_t cap, const char *src)
{
    if (!dst || cap == 0)
        return 0;
    // cap - 1 keeps room for the terminator; a null src gives length 0, so only the terminator is
    // written.
    size_t n = Cp932PrefixLength(src, cap - 1);
    for (size_t i = 0; i < n; i++)
        dst[i] = src[i];
    dst[n] = 0;
    return n;
}
