// Widget text through fontconfig and FreeType.
#include "platform/ui/ui_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <map>
#include <unordered_map>

namespace {

struct UiFace {
    std::string file;
    FT_Face face;
};

FT_Library sLibrary;
FcConfig *sConfig;                    // our own, so that it is released whole at shutdown
std::vector<UiFace> sFaces;           // [0] the main face, then fallbacks
std::map<uint32_t, int> sFaceOfChar;  // character -> index in sFaces, -1 none
// Each character's advance in pixels, once known: laying a menu out measures
// every label, and a glyph load per character cost as much as drawing it.
std::unordered_map<uint32_t, int> sAdvanceOf;
int sPixelSize;

// The next character of a UTF-8 text; a malformed byte reads as U+FFFD.
uint32_t NextChar(const char *s, size_t n, size_t *i)
{
    const uint8_t *p = (const uint8_t *)s;
    uint8_t c = p[(*i)++];
    if (c < 0x80)
        return c;
    int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || *i + (size_t)more > n)
        return 0xFFFD;
    uint32_t v = c & (0x3Fu >> more);
    for (int k = 0; k < more; k++) {
        uint8_t t = p[*i + (size_t)k];
        if ((t & 0xC0) != 0x80)
            return 0xFFFD;  // the next character starts after the lead byte
        v = (v << 6) | (t & 0x3F);
    }
    *i += (size_t)more;
    return v;
}

int OpenFace(const std::string &file)
{
    for (size_t i = 0; i < sFaces.size(); i++) {
        if (sFaces[i].file == file)
            return (int)i;
    }
    FT_Face face;
    if (FT_New_Face(sLibrary, file.c_str(), 0, &face) != 0)
        return -1;
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)sPixelSize) != 0) {
        FT_Done_Face(face);
        return -1;
    }
    sFaces.push_back({file, face});
    return (int)sFaces.size() - 1;
}

// The file fontconfig matches for a pattern, "" for none.
std::string MatchFile(FcPattern *pattern)
{
    FcConfigSubstitute(sConfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(sConfig, pattern, &result);
    std::string file;
    FcChar8 *path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = (const char *)path;
    if (match)
        FcPatternDestroy(match);
    return file;
}

// The face that draws a character: the main face, else one that fontconfig
// finds for it; -1 when none has it.
int FaceOf(uint32_t ch)
{
    auto it = sFaceOfChar.find(ch);
    if (it != sFaceOfChar.end())
        return it->second;
    int found = -1;
    for (size_t i = 0; i < sFaces.size() && found < 0; i++) {
        if (FT_Get_Char_Index(sFaces[i].face, ch) != 0)
            found = (int)i;
    }
    if (found < 0) {
        FcPattern *p = FcPatternCreate();
        FcCharSet *set = FcCharSetCreate();
        FcCharSetAddChar(set, ch);
        FcPatternAddCharSet(p, FC_CHARSET, set);
        FcPatternAddString(p, FC_FAMILY, (const FcChar8 *)"sans-serif");
        std::string file = MatchFile(p);
        FcCharSetDestroy(set);
        FcPatternDestroy(p);
        int index = file.empty() ? -1 : OpenFace(file);
        if (index >= 0 && FT_Get_Char_Index(sFaces[index].face, ch) != 0)
            found = index;
    }
    sFaceOfChar[ch] = found;
    return found;
}

// Loads a character's glyph (rendered when render is set); the face's slot,
// or null when no face has the character and the main face's missing-glyph
// box cannot be loaded either.
FT_GlyphSlot LoadGlyph(uint32_t ch, bool render)
{
    int f = FaceOf(ch);
    FT_Face face = sFaces[f < 0 ? 0 : f].face;
    FT_UInt index = f < 0 ? 0 : FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, index, render ? FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_LIGHT) !=
        0)
        return nullptr;
    return face->glyph;
}

bool IsJapanese(uint32_t ch)
{
    return (ch >= 0x3000 && ch <= 0x30FF) || (ch >= 0x3400 && ch <= 0x9FFF) || (ch >= 0xFF00 && ch <= 0xFFEF);
}

int Advance(uint32_t ch)
{
    auto it = sAdvanceOf.find(ch);
    if (it != sAdvanceOf.end())
        return it->second;
    FT_GlyphSlot g = LoadGlyph(ch, false);
    int advance = g ? (int)((g->advance.x + 32) >> 6) : 0;
    sAdvanceOf[ch] = advance;
    return advance;
}

}  // namespace

int UiTextInit(int pixelSize)
{
    if (sLibrary && pixelSize == sPixelSize)
        return 0;
    UiTextShutdown();
    sConfig = FcInitLoadConfigAndFonts();
    if (!sConfig || FT_Init_FreeType(&sLibrary) != 0) {
        sLibrary = nullptr;
        UiTextShutdown();
        return -1;
    }
    sPixelSize = pixelSize;
    // A proportional Japanese face reads best in a box; the IPA one comes
    // with the engine's set-up, the others stand in where it is missing.
    FcPattern *p = FcPatternCreate();
    for (const char *family : {"IPAPGothic", "Noto Sans CJK JP", "sans-serif"})
        FcPatternAddString(p, FC_FAMILY, (const FcChar8 *)family);
    FcPatternAddString(p, FC_LANG, (const FcChar8 *)"ja");
    std::string file = MatchFile(p);
    FcPatternDestroy(p);
    if (file.empty() || OpenFace(file) != 0) {
        UiTextShutdown();
        return -1;
    }
    return 0;
}

void UiTextShutdown(void)
{
    for (UiFace &f : sFaces)
        FT_Done_Face(f.face);
    sFaces.clear();
    sFaceOfChar.clear();
    sAdvanceOf.clear();
    if (sLibrary)
        FT_Done_FreeType(sLibrary);
    sLibrary = nullptr;
    if (sConfig)
        FcConfigDestroy(sConfig);
    sConfig = nullptr;
    sPixelSize = 0;
}

const char *UiTextFontFile(void) { return sFaces.empty() ? "" : sFaces[0].file.c_str(); }

int UiTextAscent(void)
{
    if (sFaces.empty())
        return 0;
    return (int)((sFaces[0].face->size->metrics.ascender + 63) >> 6);
}

int UiTextDescent(void)
{
    if (sFaces.empty())
        return 0;
    return (int)((-sFaces[0].face->size->metrics.descender + 63) >> 6);
}

int UiTextLineHeight(void)
{
    if (sFaces.empty())
        return 0;
    const FT_Size_Metrics &m = sFaces[0].face->size->metrics;
    int h = (int)((m.ascender - m.descender + 63) >> 6);
    return h + sPixelSize / 4;  // some air between lines
}

int UiTextWidth(const char *utf8, size_t n)
{
    if (sFaces.empty())
        return 0;
    int w = 0;
    for (size_t i = 0; i < n;)
        w += Advance(NextChar(utf8, n, &i));
    return w;
}

int UiTextDraw(UiCanvas *canvas, int x, int baselineY, const char *utf8, size_t n, uint32_t rgb)
{
    if (sFaces.empty())
        return 0;
    int pen = x;
    for (size_t i = 0; i < n;) {
        uint32_t ch = NextChar(utf8, n, &i);
        FT_GlyphSlot g = LoadGlyph(ch, true);
        if (!g)
            continue;
        const FT_Bitmap &b = g->bitmap;
        int left = pen + g->bitmap_left, top = baselineY - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; row++) {
            int y = top + (int)row;
            if (y < 0 || y >= canvas->height)
                continue;
            for (unsigned col = 0; col < b.width; col++) {
                int px = left + (int)col;
                if (px < 0 || px >= canvas->width)
                    continue;
                uint32_t a = b.buffer[row * (unsigned)b.pitch + col];
                if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                    a = (b.buffer[row * (unsigned)b.pitch + col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
                if (a == 0)
                    continue;
                uint32_t &d = canvas->pixels[(size_t)y * canvas->width + px];
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                    out |= ((s * a + t * (255 - a) + 127) / 255) << shift;
                }
                d = out;
            }
        }
        pen += (int)((g->advance.x + 32) >> 6);
    }
    return pen - x;
}

std::vector<std::string> UiWrapText(const char *utf8, int maxWidth)
{
    std::vector<std::string> lines;
    std::string text = utf8 ? utf8 : "";
    size_t n = text.size(), start = 0, i = 0, breakAt = std::string::npos;
    int width = 0, widthAtBreak = 0;
    uint32_t prev = 0;
    while (i < n) {
        size_t at = i;
        uint32_t ch = NextChar(text.data(), n, &i);
        // Windows texts end lines with CR LF: one break, and no CR drawn.
        if (ch == '\n' || ch == '\r') {
            if (ch == '\r' && i < n && text[i] == '\n')
                i++;
            lines.push_back(text.substr(start, at - start));
            start = i;
            breakAt = std::string::npos;
            width = 0;
            prev = 0;
            continue;
        }
        // A line may end before this character: after a space, or next to
        // a Japanese character.
        if (at > start && (prev == ' ' || IsJapanese(ch) || IsJapanese(prev))) {
            breakAt = at;
            widthAtBreak = width;
        }
        int w = Advance(ch);
        if (width + w > maxWidth && at > start) {
            size_t cut = breakAt != std::string::npos ? breakAt : at;
            std::string line = text.substr(start, cut - start);
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
            width = cut == at ? 0 : width - widthAtBreak;
            start = cut;
            while (start < at && text[start] == ' ') {
                width -= Advance(' ');
                start++;
            }
            breakAt = std::string::npos;
        }
        width += w;
        prev = ch;
    }
    lines.push_back(text.substr(start));
    return lines;
}

void UiFillRect(UiCanvas *canvas, int x, int y, int w, int h, uint32_t rgb)
{
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > canvas->width ? canvas->width : x + w,
        y1 = y + h > canvas->height ? canvas->height : y + h;
    for (int j = y0; j < y1; j++)
        for (int i = x0; i < x1; i++)
            canvas->pixels[(size_t)j * canvas->width + i] = 0xFF000000u | rgb;
}

void UiFrameRect(UiCanvas *canvas, int x, int y, int w, int h, uint32_t rgb)
{
    UiFillRect(canvas, x, y, w, 1, rgb);
    UiFillRect(canvas, x, y + h - 1, w, 1, rgb);
    UiFillRect(canvas, x, y, 1, h, rgb);
    UiFillRect(canvas, x + w - 1, y, 1, h, rgb);
}
