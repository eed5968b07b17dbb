// The glyph bitmap cache: a direct-mapped table of ink rows.
#include "graphics/text/glyph_cache.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "graphics/text/font_slots.h"

namespace {

constexpr int kGlyphCacheSlots = 4096;

struct CachedGlyph {
    uint64_t key;  // 0: empty
    int32_t side;
    GlyphInk ink;
    uint8_t *rows;  // ink rows firstRow..lastRow, side / 8 bytes each
    // The coverage of the last box size drawn smooth; alpha null when none.
    GlyphCoverage coverage;
};

CachedGlyph sCache[kGlyphCacheSlots];
uint32_t sCacheBytes;
int sCacheCount;

uint32_t SlotOf(uint64_t key)
{
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 32;
    return (uint32_t)key & (kGlyphCacheSlots - 1);
}

uint32_t RowBytes(const CachedGlyph &e)
{
    return e.ink.firstRow < 0 ? 0 : (uint32_t)(e.ink.lastRow - e.ink.firstRow + 1) * (uint32_t)(e.side / 8);
}

uint32_t CoverageBytes(const GlyphCoverage &c)
{
    return c.alpha ? (uint32_t)c.columns * (uint32_t)c.drawnRows : 0;
}

void FreeCoverage(CachedGlyph *e)
{
    sCacheBytes -= CoverageBytes(e->coverage);
    std::free(e->coverage.alpha);
    e->coverage = GlyphCoverage{};
}

void FreeEntry(CachedGlyph *e)
{
    if (!e->key)
        return;
    FreeCoverage(e);
    sCacheBytes -= RowBytes(*e);
    sCacheCount--;
    std::free(e->rows);
    *e = CachedGlyph{};
}

}  // namespace

uint64_t GlyphCacheKey(int font, int cellHeight, int side, int bold, const char *character, int byteCount)
{
    if (font < 0 || font > 0xFFFF)
        return 0;
    uint64_t ch = (uint8_t)character[0];
    if (byteCount == 2)
        ch |= (uint64_t)(uint8_t)character[1] << 8;
    // font 16 bits, cell height 11, side 11, weight 1, character 16, and a
    // top bit so that no key is 0. The masks below cut nothing: the largest
    // cell (4x oversampled) and side fit their fields.
    static_assert(4 * kMaxFontSize < (1 << 11), "the cell height field holds the largest oversampled size");
    static_assert(64 + 32 * (kMaxFontSize / 8) < (1 << 11), "the side field holds the largest bitmap side");
    return 1ull << 63 | (uint64_t)font << 39 | (uint64_t)(cellHeight & 0x7FF) << 28 |
        (uint64_t)(side & 0x7FF) << 17 | (uint64_t)(bold & 1) << 16 | ch;
}

int FindCachedGlyph(uint64_t key, uint8_t *bits, int side, GlyphInk *ink)
{
    const CachedGlyph &e = sCache[SlotOf(key)];
    if (!key || e.key != key || e.side != side)
        return 0;
    size_t stride = (size_t)side / 8;
    if (e.ink.firstRow < 0) {
        std::memset(bits, 0xFF, stride * side);
    } else {
        // Blank rows above and below the ink, the ink rows between: each
        // byte written once.
        size_t first = (size_t)e.ink.firstRow, end = (size_t)e.ink.lastRow + 1;
        std::memset(bits, 0xFF, stride * first);
        std::memcpy(bits + first * stride, e.rows, RowBytes(e));
        std::memset(bits + end * stride, 0xFF, stride * ((size_t)side - end));
    }
    *ink = e.ink;
    return 1;
}

void StoreCachedGlyph(uint64_t key, const uint8_t *bits, int side, const GlyphInk &ink)
{
    if (!key)
        return;
    CachedGlyph *e = &sCache[SlotOf(key)];
    FreeEntry(e);
    CachedGlyph fresh = {key, side, ink, nullptr, GlyphCoverage{}};
    uint32_t bytes = RowBytes(fresh);
    if (bytes > kGlyphCacheBytes)
        return;
    if (sCacheBytes + bytes > kGlyphCacheBytes)
        ClearGlyphCache();
    if (bytes) {
        fresh.rows = (uint8_t *)KtMalloc(bytes);
        if (!fresh.rows)
            return;
        std::memcpy(fresh.rows, bits + (size_t)ink.firstRow * (side / 8), bytes);
    }
    *e = fresh;
    sCacheBytes += bytes;
    sCacheCount++;
}

const GlyphCoverage *FindGlyphCoverage(uint64_t key, int columns, int rows)
{
    const CachedGlyph &e = sCache[SlotOf(key)];
    if (!key || e.key != key || !e.coverage.alpha || e.coverage.columns != columns || e.coverage.rows != rows)
        return nullptr;
    return &e.coverage;
}

const GlyphCoverage *StoreGlyphCoverage(uint64_t key, const GlyphCoverage &coverage)
{
    CachedGlyph *e = &sCache[SlotOf(key)];
    if (!key || e->key != key)
        return nullptr;
    FreeCoverage(e);
    uint32_t bytes = CoverageBytes(coverage);
    // Never clears the cache: the caller holds this entry's glyph.
    if (sCacheBytes + bytes > kGlyphCacheBytes)
        return nullptr;
    GlyphCoverage kept = coverage;
    kept.alpha = (uint8_t *)KtMalloc(bytes ? bytes : 1);
    if (!kept.alpha)
        return nullptr;
    std::memcpy(kept.alpha, coverage.alpha, bytes);
    e->coverage = kept;
    sCacheBytes += bytes;
    return &e->coverage;
}

void ClearGlyphCache(void)
{
    // An empty cache is left untouched: start-up clears it before any text,
    // and walking the table would bring in every page of it.
    if (sCacheCount == 0)
        return;
    for (CachedGlyph &e : sCache)
        FreeEntry(&e);
}

int GlyphCacheCount(void) { return sCacheCount; }
