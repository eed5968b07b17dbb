// Glyphs written into a layer's image: the two-colour gradient over the glyph
// box, the smooth (coverage alpha) and plain (1-bit) forms with their quarter
// turns, and the edge and shadow copies of a character.
#pragma once
#include <cstdint>

struct ObjectNode;

// The colours of the upright glyph box's corners: top-left, top-right,
// bottom-left, bottom-right (0xRRGGBB). secondColour 0xFFFFFFFF means
// `colour`; direction 0 (or above 8) is one colour; variants 4..8 are taken
// as 0.
void PrepareTextGradient(int direction, int variant, uint32_t colour, uint32_t secondColour,
                         uint32_t corners[4]);

// The current slot's glyph (as RasterizeGlyph left it, four times the size
// for the smooth form) drawn as a fontSize x secondSize box at (x, y) of the
// layer of `node`, turned by `variant` (0..3; others upright). The upright box
// must lie inside the image, else nothing is drawn; a turned box is clipped
// to it pixel by pixel. extraStyle 1 blends the glyph over the image, other
// values replace the box's pixels. Nothing is drawn into a layer without an
// image of its own, or when the sizes leave no row scale (fontSize 0, or
// above 100 x secondSize).
void DrawGlyphsSmooth(uint32_t colour, uint32_t secondColour, int direction, int variant, int fontSize,
                      int secondSize, int64_t x, int64_t y, int extraStyle, ObjectNode *node);
void DrawGlyphsPlain(uint32_t colour, uint32_t secondColour, int direction, int variant, int fontSize,
                     int secondSize, int64_t x, int64_t y, int extraStyle, ObjectNode *node);

// Rasterises one character (code page 932, one byte or a lead byte and its
// trail) in the current slot and draws it: once for an edge below 1; for an
// edge e of 1..10 five times, at (x + e, y), (x, y - e), (x, y), (x, y + e),
// (x - e, y); for e of 11 or more three times as a shadow, at (x + e - 10, y),
// (x, y + e - 10), (x + e - 10, y + e - 10). Returns the measured width (0
// and nothing drawn when the glyph could not be made).
int DrawTextWithEdge(const char *character, uint32_t colour, uint32_t secondColour, int gradientDirection,
                     int gradientVariant, int fontSize, int secondSize, int bold, int smooth, int edge,
                     int64_t x, int64_t y, int extraStyle, ObjectNode *node);
