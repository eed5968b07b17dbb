// One glyph cache per font slot: the 1-bit bitmap a character is drawn into
// and the font it is drawn with, remade only when the slot's style changes,
// and the measuring of a drawn character.
#pragma once
#include <cstdint>

#include "graphics/text/font_slots.h"

struct PlatFont;

struct GlyphSlot {
    uint8_t *bits;      // side x side pixels, top row first, ink 0
    int32_t side;       // B(size)
    uint32_t byteSize;  // side * side / 8
    PlatFont *font;     // null for a cell height of 0
    // The glyph cache key of the glyph in `bits` as RasterizeGlyph left it;
    // 0 when unknown (the bitmap was made or written some other way).
    uint64_t glyphKey;
    // What the objects were made for; -1 when there are none.
    int32_t keySize, keySecondSize, keyHeight, keyBold, keyFont;
};

extern GlyphSlot gGlyphSlots[kFontSlotCount];

// (Re)makes the current slot's bitmap (side x side) and font (cell height
// `height`, weight 700 when `bold` is 1, the slot's font). 0 when they were
// made for these values already, 1 when made, -1 after kErrOutOfMemory (no
// bitmap) or kErrGlyphFont (no font), both fatal; the slot then holds no objects.
int PrepareGlyphSlot(int size, int secondSize, int bold, int height, int side);

// Draws one character (one byte, or two when the first is a lead byte) into
// the current slot's bitmap at four times `size` when `smooth` is 1, else at
// `size`, and measures it:
// - proportional font: width = min(size, last ink column / 4 + 4), height =
//   min(secondSize, (side - first ink row) / 4 + 4) (4 without ink); the
//   division by 4 holds for the plain glyph too, so plain text advances by
//   about a quarter of a glyph;
// - fixed pitch: width size / 2 for a single-byte character, else size;
//   height secondSize;
// - other pitch: min(size, 4) by min(secondSize, 4).
// 0, or -1 with 0 x 0 when there is nothing to draw: no font in the list,
// sizes outside 0..256, or the objects could not be made.
int RasterizeGlyph(const char *character, int size, int secondSize, int bold, int smooth, int *width,
                   int *height);

// Frees every slot's bitmap and font (shutdown; also before a new font list).
void ReleaseGlyphSlotObjects(void);
