// The multibyte case and width conversions of code page 932 as the Microsoft
// C runtime does them (_mbsupr, _mbslwr, _mbbtombc, _mbctombb), from tables
// of our own: the result never depends on the host locale.
//
// Case: ASCII "a"-"z" and the double-byte letters that have a case in code
// page 932 (full-width Latin ａ-ｚ / Ａ-Ｚ, Greek α-ω / Α-Ω, Cyrillic а-я /
// А-Я) change; every other character, the half-width katakana included,
// stays.
//
// Width, one character at a time: each single-byte character that has a
// double-byte form (printable ASCII 0x20-0x7E and the half-width katakana
// 0xA1-0xDF) becomes it when widening ("\" becomes "￥", "~" "￣", "ｶﾞ" the
// two characters "カ゛"); narrowing turns exactly those double-byte forms back
// and copies every other character, so narrowing a widened text gives the
// text back. Voiced kana such as "ガ" have no single-byte form of their own
// and stay double-byte.
//
// A lead byte directly before the terminator is one single-byte character
// (as in base/cp932.h) and is copied as it is.
#pragma once
#include <cstddef>
#include <cstdint>

// The double-byte form (lead byte << 8 | trail byte) of a single-byte
// character, or 0 when it has none.
uint16_t Cp932WideForm(uint8_t c);
// The single-byte character whose double-byte form is code, or 0 when code
// is no such form.
uint8_t Cp932NarrowForm(uint16_t code);

// The case of one double-byte character (lead << 8 | trail); other codes come
// back unchanged.
uint16_t Cp932UpperDbcs(uint16_t code);
uint16_t Cp932LowerDbcs(uint16_t code);

// Upper-cases / lower-cases a text in place (the C runtime's _mbsupr and
// _mbslwr for code page 932).
void UpperCaseMbcsCp932(char *s);
void LowerCaseMbcsCp932(char *s);

// Widening and narrowing of the text src into out (cap bytes, always
// terminated when cap > 0). Widening needs at most 2 x strlen(src) + 1
// bytes, narrowing at most strlen(src) + 1. Returns the length written, or -1
// when the result does not fit (out then holds the empty text).
int HalfToFullWidthCp932(const char *src, char *out, size_t cap);
int FullToHalfWidthCp932(const char *src, char *out, size_t cap);
