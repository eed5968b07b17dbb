// The peer of the text benchmarks: FreeType's own loop. FT_Load_Char with
// FT_LOAD_RENDER (anti-aliased) on the font behind a face of the font list,
// sized to the same cell as the engine's glyphs (winAscent + winDescent scaled
// to the cell height, the baseline at the scaled winAscent), each glyph
// blended into a 32-bit picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "base/cp932.h"
#include "platform/fonts.h"
#include "platform/text.h"

struct FreeTypePeer {
    FT_Library ft = nullptr;
    FT_Face face = nullptr;
    int size = 0;
    int ascent = 0;
};

// Opens the file of font-list entry `face` at cell height `size`; 0 or -1.
inline int OpenFreeTypePeer(FreeTypePeer *p, const PlatFontFace *face, int size)
{
    if (!face || FT_Init_FreeType(&p->ft) != 0)
        return -1;
    if (FT_New_Face(p->ft, face->file, face->faceIndex, &p->face) != 0)
        return -1;
    TT_OS2 *os2 = (TT_OS2 *)FT_Get_Sfnt_Table(p->face, FT_SFNT_OS2);
    if (!os2)
        return -1;
    long units = os2->usWinAscent + os2->usWinDescent;
    FT_Set_Pixel_Sizes(p->face, 0, (FT_UInt)((size * p->face->units_per_EM + units / 2) / units));
    p->size = size;
    p->ascent = (int)((os2->usWinAscent * size + units / 2) / units);
    return 0;
}

// Splits code page 932 text into its characters, each also as Unicode.
inline void SplitCp932Text(const char *text, std::vector<std::string> *chars, std::vector<uint32_t> *codes)
{
    for (const char *c = text; *c;) {
        int n = IsCp932LeadByte((uint8_t)*c) && c[1] ? 2 : 1;
        std::string one(c, (size_t)n);
        std::u16string u;
        PlatCp932ToUtf16(one.c_str(), &u);
        chars->push_back(one);
        codes->push_back(u.empty() ? '?' : u[0]);
        c += n;
    }
}

inline void BlendPeerCoverage(uint8_t *px, int a)
{
    if (!a)
        return;
    for (int ch = 0; ch < 3; ch++)
        px[ch] = (uint8_t)((255 * a + px[ch] * (255 - a)) / 255);
    px[3] = (uint8_t)(a + px[3] * (255 - a) / 255);
}

// Draws `count` characters in white from (x0, y0) of a w x h picture,
// starting a new line below when a character would pass the right side.
inline void DrawFreeTypePeer(const FreeTypePeer &p, const uint32_t *codes, int count, uint8_t *pixels, int w,
                             int h, int x0, int y0)
{
    int x = x0, y = y0;
    for (int i = 0; i < count; i++) {
        if (x + p.size > w) {
            x = x0;
            y += p.size + 2;
        }
        if (FT_Load_Char(p.face, codes[i], FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot g = p.face->glyph;
        const FT_Bitmap &bm = g->bitmap;
        int top = y + p.ascent - g->bitmap_top;
        for (unsigned r = 0; r < bm.rows; r++) {
            int py = top + (int)r;
            if (py < 0 || py >= h)
                continue;
            const uint8_t *src = bm.buffer + (long)r * bm.pitch;
            for (unsigned c = 0; c < bm.width; c++) {
                int px = x + g->bitmap_left + (int)c;
                if (px >= 0 && px < w)
                    BlendPeerCoverage(pixels + ((size_t)py * w + px) * 4, src[c]);
            }
        }
        x += (int)(g->advance.x >> 6);
    }
}
