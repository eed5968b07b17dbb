// Installed fonts and single-character glyphs, over fontconfig and FreeType
// (one implementation for both backends).
//
// The list holds one entry per family, sorted by name, each named in code
// page 932 with the family's Japanese name when it has one. Before the
// installed families come the Windows Japanese face names that games ask for
// ("ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝",
// "標準ゴシック", "標準明朝"), each listed with the Windows pitch and drawn
// with the IPA family of the same design; an alias is listed only when its
// family is installed. A family that is itself installed under one of these
// names is drawn in place of the IPA family.
//
// A glyph is drawn as the Windows text-out call draws into a 1-bit
// top-down bitmap: the cell height is the font's OS/2 winAscent + winDescent
// scaled to the requested height, the baseline lies at the scaled ascent
// below the bitmap's top, rendering is monochrome, and weight 700 of a family
// without a bold face is emboldened. Glyphs are not pixel-identical to GDI
// drawing the MS fonts.
//
// The list is built on first use, from a saved copy while nothing it came
// from has changed (platform/font_list_cache.h), else from fontconfig. It and the open fonts belong to one thread
// at a time: the callers serialise (the script thread does all text work).
#pragma once
#include <cstdint>

// The Windows Japanese face names (code page 932) the list starts with:
// "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "標準ゴシック",
// "標準明朝".
extern const char kFontMsGothic[];
extern const char kFontMsPGothic[];
extern const char kFontMsMincho[];
extern const char kFontMsPMincho[];
extern const char kFontStdGothic[];
extern const char kFontStdMincho[];

enum : uint8_t { PLAT_FONT_PITCH_FIXED = 0, PLAT_FONT_PITCH_VARIABLE = 1, PLAT_FONT_PITCH_OTHER = 0xFF };
enum : uint8_t { PLAT_FONT_SCRIPT_JAPANESE = 0, PLAT_FONT_SCRIPT_OTHER = 1 };

// One entry of the list: the family as a program sees it, and the files that
// draw it (UTF-8 paths).
struct PlatFontFace {
    const char *name;      // code page 932
    uint8_t pitch;         // PLAT_FONT_PITCH_*: fixed for mono, dual and charcell spacing
    uint8_t script;        // PLAT_FONT_SCRIPT_*: Japanese when the family covers "ja"
    const char *file;      // the regular face
    int faceIndex;         // its index inside the file
    const char *boldFile;  // the bold face, nullptr when the family has none
    int boldFaceIndex;
};

// Starts building the installed list on a thread of its own, so that
// fontconfig reads its configuration and caches while start-up does other
// work; the first use of the list waits for it. The thread then opens the
// face of "ＭＳ ゴシック", which the font slots start on, for the first
// PlatFontOpen of it to take (platform/font_ahead.h). PlatFontEndPrefetch
// waits for the thread (platform shutdown calls it, so no thread outlives the
// run).
void PlatFontPrefetch(void);
void PlatFontEndPrefetch(void);
// Builds the installed list again as a new run would (the saved copy when it
// still holds), replacing the one there. Tests only: the pointers of the old
// list are gone. Returns the number of installed entries.
int PlatFontReloadInstalled(void);

// The number of entries (0 when fontconfig finds nothing).
int PlatFontCount(void);
// Entry `index`, or nullptr outside 0..count-1. The pointers stay valid until
// the list is replaced.
const PlatFontFace *PlatFontAt(int index);
// The first entry whose name equals nameCp932 byte for byte, or -1.
int PlatFontFind(const char *nameCp932);
// Replaces the list with a copy of `faces` (tests: names of their own that
// point at installed files); nullptr brings the installed list back. 0.
int PlatFontUseList(const PlatFontFace *faces, int count);

struct PlatFont;

// Opens entry `index` at a cell height in pixels (1..4096) and a weight
// (700 and above bold, else regular). nullptr when the entry or its file
// cannot be opened or the height is out of range.
PlatFont *PlatFontOpen(int index, int cellHeight, int weight);
void PlatFontClose(PlatFont *font);  // nullptr does nothing
// Fonts opened and not closed yet (the run report lists it at exit).
int PlatFontOpenCount(void);

// Draws one character (`byteCount` 1 or 2 code page 932 bytes) at (0, 0)
// into a top-down 1-bit bitmap of side x side pixels (`side` a multiple of 8,
// rows of side / 8 bytes, the most significant bit leftmost): every bit is set
// to 1 first, ink is 0, and what falls outside is clipped. A character the
// font cannot show leaves the bitmap blank. 0, or -1 on bad arguments or a
// character with no Unicode equivalent.
int PlatFontDrawGlyph(PlatFont *font, const char *cp932, int byteCount, uint8_t *bits, int side);
