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
// A smooth glyph's coverage for one box size: the alpha of each pixel of the
// columns x drawnRows box, row by row, counted from the 4x oversampled bitmap.
// drawnRows is where the box rows pass the bitmap's last row: those rows are
// not drawn at all, which is not the same as drawn blank.
struct GlyphCoverage {
    int32_t columns, rows, drawnRows;
    uint8_t *alpha;
};

// The coverage kept with the cached glyph `key` for a columns x rows box, or
// null. It lives until the entry is replaced or the cache is cleared.
const GlyphCoverage *FindGlyphCoverage(uint64_t key, int columns, int rows);
// Keeps a copy of the coverage with the cached glyph `key` (replacing one kept
// for another box size) and returns it; null when the glyph is not cached or
// the copy would pass kGlyphCacheBytes.
const GlyphCoverage *StoreGlyphCoverage(uint64_t key, const GlyphCoverage &coverage);
// Frees every entry (a new font list, shutdown).
void ClearGlyphCache(void);
// Entries held (tests).
int GlyphCacheCount(void);
