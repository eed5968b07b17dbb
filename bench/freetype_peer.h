// The peer of the text benchmarks: FreeType's own loop. FT_Load_Char with
// FT_LOAD_RENDER (anti-aliased) on the font behind a face of the font list,
// sized to the same cell as the engine's glyphs (winAscent + winDescent scaled
// to the cell height, the baseline at the scaled winAscent), each glyph
// blended into a 32-bit picture.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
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

// The fair peer of a glyph cache: FreeType's rendered bitmaps kept by
// character, so that a character drawn again is only blended.
struct CachedPeerGlyph {
    int left, top, width, rows, advance;
    std::vector<uint8_t> coverage;  // width x rows
};

struct FreeTypePeerCache {
    std::unordered_map<uint32_t, CachedPeerGlyph> glyphs;
};

// The character's bitmap from the cache, rendered and kept on first use;
// null when FreeType cannot load it.
inline const CachedPeerGlyph *PeerGlyph(const FreeTypePeer &p, FreeTypePeerCache *cache, uint32_t code)
{
    auto it = cache->glyphs.find(code);
    if (it != cache->glyphs.end())
        return &it->second;
    if (FT_Load_Char(p.face, code, FT_LOAD_RENDER) != 0)
        return nullptr;
    FT_GlyphSlot g = p.face->glyph;
    const FT_Bitmap &bm = g->bitmap;
    CachedPeerGlyph kept = {g->bitmap_left,
                            g->bitmap_top,
                            (int)bm.width,
                            (int)bm.rows,
                            (int)(g->advance.x >> 6),
                            std::vector<uint8_t>((size_t)bm.width * bm.rows)};
    for (unsigned r = 0; r < bm.rows; r++)
        std::memcpy(kept.coverage.data() + (size_t)r * bm.width, bm.buffer + (long)r * bm.pitch, bm.width);
    return &(cache->glyphs[code] = std::move(kept));
}

// As DrawFreeTypePeer from the cache; each character is drawn at the
// `copies` offsets of `offsets` (x, y pairs), as an edge draws it.
inline void DrawCachedFreeTypePeer(const FreeTypePeer &p, FreeTypePeerCache *cache, const uint32_t *codes,
                                   int count, uint8_t *pixels, int w, int h, int x0, int y0,
                                   const int (*offsets)[2], int copies)
{
    int x = x0, y = y0;
    for (int i = 0; i < count; i++) {
        if (x + p.size > w) {
            x = x0;
            y += p.size + 2;
        }
        const CachedPeerGlyph *g = PeerGlyph(p, cache, codes[i]);
        if (!g)
            continue;
        for (int k = 0; k < copies; k++) {
            int top = y + offsets[k][1] + p.ascent - g->top, left = x + offsets[k][0] + g->left;
            for (int r = 0; r < g->rows; r++) {
                int py = top + r;
                if (py < 0 || py >= h)
                    continue;
                const uint8_t *src = g->coverage.data() + (size_t)r * g->width;
                for (int c = 0; c < g->width; c++) {
                    int px = left + c;
                    if (px >= 0 && px < w)
                        BlendPeerCoverage(pixels + ((size_t)py * w + px) * 4, src[c]);
                }
            }
        }
        x += g->advance;
    }
}
