// The glyph cache of each font slot, and a character drawn and measured.
#include "graphics/text/glyphs.h"

#include <cstdlib>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "graphics/text/glyph_cache.h"
#include "platform/fonts.h"

namespace {

// The empty slot: no bitmap or font, glyph key 0 and every key -1; with no bitmap,
// PrepareGlyphSlot never takes its reuse branch.
constexpr GlyphSlot kNoObjects = {nullptr, 0, 0, nullptr, 0, -1, -1, -1, -1, -1};

// Closes the font, frees the bitmap and resets the slot, so no stale pointer or key is left.
void FreeObjects(GlyphSlot *g)
{
    PlatFontClose(g->font);
    std::free(g->bits);
    *g = kNoObjects;
}

// Where the bitmap's ink lies.
GlyphInk FindInk(const GlyphSlot &g)
{
    // Each field stays -1 when no row holds ink; ink pixels are 0 bits and a row is stride = side
    // / 8 bytes.
    GlyphInk ink = {-1, -1, -1};
    int stride = g.side / 8;
    for (int y = 0; y < g.side; y++) {
        const uint8_t *row = g.bits + (size_t)y * stride;
        // Walks left from the last byte past all-blank (0xFF) bytes; a row of only 0xFF has no
        // ink.
        int b = stride - 1;
        while (b >= 0 && row[b] == 0xFF)
            b--;
        if (b < 0)
            continue;
        if (ink.firstRow < 0)
            ink.firstRow = y;
        ink.lastRow = y;
        // Inverting turns ink into 1 bits; bit 0 is the byte's rightmost pixel, so the lowest set
        // bit gives the last ink column. For example, 0x7F inverts to 0x80, which shifts 7 times
        // to column b * 8, and 0xF0 inverts to 0x0F, giving column b * 8 + 7.
        uint8_t bits = (uint8_t)~row[b];
        int column = b * 8 + 7;
        while (!(bits & 1)) {
            bits >>= 1;
            column--;
        }
        if (column > ink.lastColumn)
            ink.lastColumn = column;
    }
    return ink;
}

}  // namespace

GlyphSlot gGlyphSlots[kFontSlotCount] = {kNoObjects, kNoObjects, kNoObjects, kNoObjects,
                                         kNoObjects, kNoObjects, kNoObjects, kNoObjects};

int PrepareGlyphSlot(int size, int secondSize, int bold, int height, int side)
{
    GlyphSlot &g = gGlyphSlots[gFontSlotTable.current];
    int font = GetSelectedFontIndex();
    // Whoever prepares the slot may write its bitmap next.
    g.glyphKey = 0;
    if (g.bits && g.keySize == size && g.keySecondSize == secondSize && g.keyHeight == height &&
        g.keyBold == bold && g.keyFont == font)
        return 0;
    // A failure leaves no key behind, so that a later call tries again
    // instead of drawing from a bitmap that was never made.
    FreeObjects(&g);
    // One bit per pixel, for example side 64 gives 512 bytes.
    g.bits = (uint8_t *)KtMalloc((size_t)side * side / 8);
    if (!g.bits) {
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }
    g.side = side;
    g.byteSize = (uint32_t)side * side / 8;
    // A cell height of 0 leaves the slot without a font; RasterizeGlyph then uses cache key 0.
    if (height > 0) {
        // Only bold 1 gives weight 700; any other value gives 400.
        g.font = PlatFontOpen(font, height, bold == 1 ? 700 : 400);
        if (!g.font) {
            FreeObjects(&g);
            ReportScriptError(kErrGlyphFont, kFatal);
            return -1;
        }
    }
    g.keySize = size;
    g.keySecondSize = secondSize;
    g.keyHeight = height;
    g.keyBold = bold;
    g.keyFont = font;
    return 1;
}

int RasterizeGlyph(const char *character, int size, int secondSize, int bold, int smooth, int *width,
                   int *height)
{
    *width = 0;
    *height = 0;
    if (!character || size < 0 || size > kMaxFontSize || secondSize < 0 || secondSize > kMaxFontSize ||
        GetFontCount() == 0)
        return -1;
    int side = gGlyphBitmapSides[size];
    // The smooth form is drawn at four times the size, which makes it part of the slot's key.
    if (PrepareGlyphSlot(size, secondSize, bold, smooth == 1 ? 4 * size : size, side) < 0)
        return -1;
    GlyphSlot &g = gGlyphSlots[gFontSlotTable.current];
    // A lead byte followed by the terminator counts as one byte, so the string is never read past
    // its end.
    int bytes = IsCp932LeadByte((uint8_t)character[0]) && character[1] ? 2 : 1;
    GlyphInk ink;
    uint64_t key = g.font ? GlyphCacheKey(g.keyFont, g.keyHeight, side, bold == 1, character, bytes) : 0;
    // On a hit the bitmap and ink come from the cache; on a miss the glyph is drawn, its ink found
    // and both stored.
    if (!FindCachedGlyph(key, g.bits, side, &ink)) {
        PlatFontDrawGlyph(g.font, character, bytes, g.bits, side);
        ink = FindInk(g);
        StoreCachedGlyph(key, g.bits, side, ink);
    }
    g.glyphKey = key;

    int pitch = IsSelectedFontProportional();
    if (pitch == PLAT_FONT_PITCH_VARIABLE) {
        int w = (ink.lastColumn < 0 ? 0 : ink.lastColumn) / 4 + 4;
        // Rows count up from the bottom: side 64 with first ink row 20 gives (64 - 20) / 4 + 4 =
        // 15, then capped at secondSize.
        int h = ink.firstRow < 0 ? 4 : (side - ink.firstRow) / 4 + 4;
        *width = w < size ? w : size;
        *height = h < secondSize ? h : secondSize;
    } else if (pitch == PLAT_FONT_PITCH_FIXED) {
        *width = bytes == 2 ? size : size / 2;
        *height = secondSize;
    } else {
        *width = size < 4 ? size : 4;
        *height = secondSize < 4 ? secondSize : 4;
    }
    return 0;
}

void ReleaseGlyphSlotObjects(void)
{
    // Frees every slot, then clears the shared glyph cache.
    for (GlyphSlot &g : gGlyphSlots)
        FreeObjects(&g);
    ClearGlyphCache();
}
