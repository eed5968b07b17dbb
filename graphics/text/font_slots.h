// The eight font slots: each holds a text style (font, sizes, weight,
// colours, gradient, turn, smoothing, replace or blend), one of them is the
// current slot that the font accessors, the glyph cache and the text-style
// command work on. The fonts are the installed-font list of platform/fonts.h;
// font numbers seen by scripts count from 1.
//
// Also the tables every glyph drawing reads, built once at start-up.
#pragma once
#include <cstdint>

constexpr int kFontSlotCount = 8;
constexpr int kMaxFontSize = 256;

struct FontSlot {
    int32_t font;               // index into the installed-font list
    int32_t fontSize;           // glyph width in pixels and the font's height, 0..256
    int32_t secondSize;         // glyph height in pixels (scaled from fontSize), 0..256
    int32_t bold;               // 1: weight 700, else 400
    uint32_t colour;            // 0xRRGGBB
    uint32_t secondColour;      // second gradient colour; 0xFFFFFFFF: `colour`
    uint8_t gradientDirection;  // 0 none, 1..8
    uint8_t gradientVariant;    // quarter turns clockwise 0..3 (4..8 draw upright)
    uint8_t smooth;             // 1: four-times glyph with 4 x 4 coverage, else plain 1-bit
    uint8_t extraStyle;         // 0: the glyph box replaces the pixels, 1: blended over them
};

struct FontSlotTable {
    FontSlot slots[kFontSlotCount];
    int32_t current;  // 0..7
};

extern FontSlotTable gFontSlotTable;

// Side B(s) of the glyph bitmap for a font size s = 0..256: a multiple of 32
// with room for a glyph of height 4s.
extern uint16_t gGlyphBitmapSides[kMaxFontSize + 1];
// Per bitmap byte: the ink pixels (0 bits) among its left four pixels times
// 256 plus those among its right four.
extern uint16_t gInkCounts[256];
// Alpha of a coverage of n of 16 subpixels: min(18 n, 255).
extern uint8_t gCoverageAlpha[32];

// Start-up: reads the installed fonts, starts every slot on "ＭＳ ゴシック"
// (else the last one installed of "標準ゴシック", "ＭＳ Ｐゴシック",
// "ＭＳ 明朝", "標準明朝", else entry 0), makes slot 0 current and calls
// InitTextRendering.
void InitFontList(void);
// The same for start-up, where the installed fonts are still being read on a
// thread of their own: the slots' faces are chosen as InitFontList chooses
// them, from the same list, the first time a slot's face is read or set
// (before that only the faces are undecided; nothing reads them).
void InitFontListOnFirstUse(void);
// Builds the tables above and sets every slot's style to the defaults
// (fonts are kept).
void InitTextRendering(void);

int GetFontCount(void);
// The face name (code page 932) of an entry, "" outside the list.
const char *GetFontName(int index);
// 0 for a Japanese font, 1 other (1 outside the list).
int GetFontScriptFlag(int index);

// Makes `slot` current. -1 when its low 32 bits are outside 0..7: nothing
// changes and the caller reports kErrArgRange with its command and argument
// names.
int SetCurrentFontSlot(int64_t slot);
// 1 and the index stored in the current slot when it is in the list, else 0
// and no change.
int SelectFontByIndex(int64_t index);
// 1 and the first entry named exactly `name` stored in the current slot, else
// 0 and no change.
int SelectFontByName(const char *name);
int GetSelectedFontIndex(void);
const char *GetSelectedFontName(void);
// The pitch flag of the current slot's font: 1 proportional, 0 fixed, 0xFF
// other (and for a slot whose font is not in the list).
int IsSelectedFontProportional(void);
