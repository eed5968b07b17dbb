// Fonts opened at a cell height and one character drawn into a 1-bit
// bitmap through FreeType (platform/fonts.h).
#include "platform/fonts.h"

#include <cstring>
#include <mutex>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/font_ahead.h"
#include "platform/text.h"

struct PlatFont {
    FT_Face face;
    int ascent;    // the baseline's distance from the cell's top, in pixels
    int embolden;  // bold asked for and the family has no bold face
};

namespace {

// FreeType lets faces of one library be used on several threads, one thread
// per face, as long as the library's creation and every FT_New_Face and
// FT_Done_Face are serialised: sFaceLock does that, and guards the face
// opened ahead (the font list's prefetch thread opens it beside the script
// thread).
std::mutex sFaceLock;
FT_Library sLibrary;
FT_Face sAheadFace;  // opened by PlatFontOpenAhead, not taken yet
std::string sAheadFile;
int sAheadIndex;
int sOpenCount;

// The face of file at faceIndex, made by FreeType; with sFaceLock held.
FT_Face NewFaceLocked(const char *file, int faceIndex)
{
    if (!sLibrary && FT_Init_FreeType(&sLibrary) != 0) {
        sLibrary = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(sLibrary, file, faceIndex, &face) != 0)
        return nullptr;
    return face;
}

// The face opened ahead when it is this one, else a face opened now.
FT_Face TakeFace(const char *file, int faceIndex)
{
    std::lock_guard<std::mutex> g(sFaceLock);
    if (sAheadFace && sAheadIndex == faceIndex && sAheadFile == file) {
        FT_Face face = sAheadFace;
        sAheadFace = nullptr;
        return face;
    }
    return NewFaceLocked(file, faceIndex);
}

void DoneFace(FT_Face face)
{
    std::lock_guard<std::mutex> g(sFaceLock);
    FT_Done_Face(face);
}

// The font's ascent and descent in font units as the Windows cell height
// counts them: OS/2 winAscent and winDescent, or the face's own ascender and
// descender when it has no usable OS/2 table.
void CellMetrics(FT_Face face, long *ascent, long *descent)
{
    TT_OS2 *os2 = (TT_OS2 *)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
    } else {
        *ascent = face->ascender;
        *descent = -face->descender;
    }
    if (*ascent + *descent <= 0) {
        *ascent = face->units_per_EM;
        *descent = 0;
    }
}

// The Unicode code point of one code page 932 character, or -1.
long CodePointOf(const char *cp932, int byteCount)
{
    char text[3] = {cp932[0], byteCount == 2 ? cp932[1] : '\0', '\0'};
    if (!text[0] || (byteCount == 2 && !text[1]))
        return -1;
    std::u16string utf16;
    if (PlatCp932ToUtf16(text, &utf16) != 0 || utf16.size() != 1)
        return -1;
    return utf16[0];
}

// Clears (inks) the glyph's set pixels in the bitmap, the glyph's top-left
// pixel at (left, top); rows and columns outside the bitmap are dropped.
void InkBitmap(const FT_Bitmap &glyph, int left, int top, uint8_t *bits, int side)
{
    int stride = side / 8;
    for (unsigned r = 0; r < glyph.rows; r++) {
        int y = top + (int)r;
        if (y < 0 || y >= side)
            continue;
        const uint8_t *src = glyph.buffer + (long)r * glyph.pitch;
        uint8_t *dst = bits + (size_t)y * stride;
        for (unsigned c = 0; c < glyph.width; c++) {
            int x = left + (int)c;
            if (x < 0 || x >= side)
                continue;
            int ink =
                glyph.pixel_mode == FT_PIXEL_MODE_MONO ? (src[c >> 3] >> (7 - (c & 7))) & 1 : src[c] >= 128;
            if (ink)
                dst[x >> 3] &= (uint8_t) ~(0x80u >> (x & 7));
        }
    }
}

}  // namespace

PlatFont *PlatFontOpen(int index, int cellHeight, int weight)
{
    const PlatFontFace *entry = PlatFontAt(index);
    if (!entry || cellHeight < 1 || cellHeight > 4096)
        return nullptr;
    int bold = weight >= 700;
    int useBoldFace = bold && entry->boldFile;
    FT_Face face = TakeFace(useBoldFace ? entry->boldFile : entry->file,
                            useBoldFace ? entry->boldFaceIndex : entry->faceIndex);
    if (!face)
        return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        DoneFace(face);
        return nullptr;
    }
    long ascent, descent;
    CellMetrics(face, &ascent, &descent);
    long units = ascent + descent;
    // The em is scaled so that the cell (ascent + descent) is cellHeight
    // pixels, to whole pixels per em as hinted TrueType drawing needs.
    long ppem = ((long)cellHeight * face->units_per_EM + units / 2) / units;
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)(ppem < 1 ? 1 : ppem)) != 0) {
        DoneFace(face);
        return nullptr;
    }
    PlatFont *font = new PlatFont;
    font->face = face;
    font->ascent = (int)((ascent * cellHeight + units / 2) / units);
    font->embolden = bold && !useBoldFace;
    sOpenCount++;
    return font;
}

void PlatFontClose(PlatFont *font)
{
    if (!font)
        return;
    DoneFace(font->face);
    delete font;
    sOpenCount--;
}

int PlatFontOpenCount(void) { return sOpenCount; }

void PlatFontOpenAhead(const char *file, int faceIndex)
{
    std::lock_guard<std::mutex> g(sFaceLock);
    if (sAheadFace || !file)
        return;
    sAheadFace = NewFaceLocked(file, faceIndex);
    if (sAheadFace) {
        sAheadFile = file;
        sAheadIndex = faceIndex;
    }
}

void PlatFontDropAhead(void)
{
    std::lock_guard<std::mutex> g(sFaceLock);
    if (sAheadFace)
        FT_Done_Face(sAheadFace);
    sAheadFace = nullptr;
    sAheadFile.clear();
}

int PlatFontDrawGlyph(PlatFont *font, const char *cp932, int byteCount, uint8_t *bits, int side)
{
    if (!bits || side <= 0 || side % 8 != 0)
        return -1;
    memset(bits, 0xFF, (size_t)side / 8 * side);
    if (!font || !cp932 || byteCount < 1 || byteCount > 2)
        return -1;
    long code = CodePointOf(cp932, byteCount);
    if (code < 0)
        return -1;
    FT_Face face = font->face;
    FT_UInt glyph = FT_Get_Char_Index(face, (FT_ULong)code);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_MONO) != 0)
        return 0;
    FT_GlyphSlot slot = face->glyph;
    if (font->embolden)
        FT_GlyphSlot_Embolden(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return 0;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO && slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return 0;
    InkBitmap(slot->bitmap, slot->bitmap_left, font->ascent - slot->bitmap_top, bits, side);
    return 0;
}
