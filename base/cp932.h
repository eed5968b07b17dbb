// Code page 932 (Shift_JIS as Windows has it) toolkit. The engine keeps every
// text in CP932 bytes; a double-byte character is a lead byte (0x81-0x9F or
// 0xE0-0xFC) followed by a trail byte that may be any non-zero byte, including
// 0x5C "\", 0x2F "/" and the ASCII letters. Every walk here steps over a lead
// byte and its trail together, so a trail byte is never taken for a character.
// A lead byte directly followed by the terminator (a truncated text) counts as
// one single-byte character. Nothing here depends on the C locale.
//
// Texts are zero-terminated unless a length is passed.
#pragma once
#include <cstddef>
#include <cstdint>

// 1 for the lead bytes 0x81-0x9F and 0xE0-0xFC, else 0.
extern const uint8_t gLeadByteTable[256];

inline bool IsCp932LeadByte(uint8_t b) { return gLeadByteTable[b] != 0; }

// Bytes of the character at s: 0 at the terminator, 2 for a lead byte with a
// non-zero follower, else 1.
int Cp932CharLength(const char *s);

// The character after the one at s; s itself at the terminator.
const char *Cp932Next(const char *s);

// Number of characters (a double-byte character counts once).
size_t Cp932CharCount(const char *s);

// The position after n characters from s, or the terminator when the text
// has fewer.
const char *Cp932SkipChars(const char *s, size_t n);

// First / last single-byte occurrence of c at a character start, or null.
// c must be a single-byte character (not 0). Trail bytes never match.
const char *Cp932FindChar(const char *s, char c);
const char *Cp932FindLastChar(const char *s, char c);

// The last "\" or "/" at a character start, or null.
const char *Cp932FindLastSeparator(const char *s);

// Replaces every single-byte character from by to, in place; the two bytes of
// a double-byte character are never touched ("表" = 0x95 0x5C keeps its 0x5C).
void ReplaceCharCp932(char *s, char from, char to);

// "A"-"Z" to "a"-"z" in place (the lower-casing of resource names); trail bytes are
// never folded.
void LowercaseAscii(char *s);

// "a"-"z" to "A"-"Z" in place (the string command's upper-casing); trail bytes are never folded.
void UpperCaseCp932(char *s);

// The engine's normal form of a name: LowercaseAscii, then every
// "/" becomes "\" (both stepping over double-byte characters).
void NormalizeNameCp932(char *s);

// Compares two texts ignoring ASCII case: <0, 0 or >0 by the unsigned bytes
// after folding "A"-"Z" to "a"-"z" at character starts only (both bytes of a
// double-byte character compare exactly).
int CompareNoCaseCp932(const char *a, const char *b);

// True when text ends with suffix ignoring ASCII case (false when text is
// shorter): file extensions, pack names. The suffix must begin at a character
// start of text, so a suffix that would start on a trail byte (a "\" after
// the lead byte of "表") does not match; for a suffix that begins with "."
// that is the plain byte-wise comparison.
bool EndsWithNoCase(const char *text, const char *suffix);

// True when the first len bytes of s end inside a double-byte character, that
// is, the last of them is a lead byte at a character start (walking from s).
// Stops early at a terminator within len (then false).
bool EndsInsideDbcs(const char *s, size_t len);

// The longest prefix of s (at most max bytes, stopping at the terminator) that
// does not cut a double-byte character in two.
size_t Cp932PrefixLength(const char *s, size_t max);

// Copies src into dst (cap bytes, cap - 1 bytes of text at most, always
// terminated when cap > 0) without splitting a double-byte character. Returns
// the number of bytes copied (not counting the terminator). dst and src must
// not overlap. A null src copies the empty text.
size_t BoundedCopyCp932(char *dst, size_t cap, const char *src);
