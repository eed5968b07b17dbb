// Drawn glyph bitmaps kept by font, cell height, bitmap side, weight and
// character, so that a character drawn again in the same style is copied
// instead of drawn: the result is the same bitmap. Only the rows that hold
// ink are kept; the cache holds at most kGlyphCacheBytes of them and starts
// over when full.
#pragma once
#include <cstdint>

constexpr uint32_t kGlyphCacheBytes = 8u << 20;

// Where the ink of a bitmap lies: the first and last rows and the last
// column holding ink, all -1 without ink.
struct GlyphInk {
    int32_t firstRow, lastRow, lastColumn;
};

// The key of a glyph; 0 (never cached) for a font index above 65535.
uint64_t GlyphCacheKey(int font, int cellHeight, int side, int bold, const char *character, int byteCount);
// 1 with the bitmap (side x side, every row rewritten) and its ink when the
// key is cached, else 0 and nothing written.
int FindCachedGlyph(uint64_t key, uint8_t *bits, int side, GlyphInk *ink);
// Keeps a copy of the bitmap's ink rows under the key (0 is ignored).
void StoreCachedGlyph(uint64_t key, const uint8_t *bits, int side, const GlyphInk &ink);
// Frees every entry (a new font list, shutdown).
void ClearGlyphCache(void);
// Entries held (tests).
int GlyphCacheCount(void);
