// The installed-font list and glyph drawing, on the fonts the set-up script
// installs (the IPA families and DejaVu).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/font_ahead.h"
#include "platform/fonts.h"
#include "tests/support/temp_dir.h"

namespace fonts_test {

// "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "標準ゴシック", "標準明朝",
// written out here so that a wrong byte in the list's own constants fails.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMsPGothic[] = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMsMincho[] = "\x82\x6C\x82\x72 \x96\xBE\x92\xA9";
const char kMsPMincho[] = "\x82\x6C\x82\x72 \x82\x6F\x96\xBE\x92\xA9";
const char kStdGothic[] = "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kStdMincho[] = "\x95\x57\x8F\x80\x96\xBE\x92\xA9";
// "IPAゴシック": IPAGothic under its Japanese name.
const char kIpaGothicJa[] = "IPA\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kA[] = "\x82\xA0";  // "あ"

const int kSide = 64;
const int kStride = kSide / 8;

class PlatFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatFontUseList(nullptr, 0);
        ft = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&ft), 0);
    }
    void TearDown() override
    {
        PlatFontUseList(nullptr, 0);
        FT_Done_FreeType(ft);
    }

    // FreeType's family name of the file behind an entry.
    std::string FamilyOf(const PlatFontFace *f, int bold)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(ft, bold ? f->boldFile : f->file, bold ? f->boldFaceIndex : f->faceIndex, &face) != 0)
            return "";
        std::string name = face->family_name ? face->family_name : "";
        std::string style = face->style_name ? face->style_name : "";
        FT_Done_Face(face);
        return bold ? name + " " + style : name;
    }

    FT_Library ft;
};

std::vector<uint8_t> Draw(int index, int cell, int weight, const char *ch, int bytes)
{
    std::vector<uint8_t> bits(kStride * kSide, 0);
    PlatFont *font = PlatFontOpen(index, cell, weight);
    EXPECT_NE(font, nullptr);
    EXPECT_EQ(PlatFontDrawGlyph(font, ch, bytes, bits.data(), kSide), 0);
    PlatFontClose(font);
    return bits;
}

int Ink(const std::vector<uint8_t> &bits, int x, int y)
{
    return !((bits[y * kStride + x / 8] >> (7 - x % 8)) & 1);
}

int InkCount(const std::vector<uint8_t> &bits)
{
    int n = 0;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
            n += Ink(bits, x, y);
    return n;
}

// The smallest box around the ink: {left, top, right, bottom} (right and
// bottom exclusive); all -1 without ink.
std::vector<int> InkBox(const std::vector<uint8_t> &bits)
{
    std::vector<int> box = {kSide, kSide, -1, -1};
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
            if (Ink(bits, x, y)) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
    return box[2] < 0 ? std::vector<int>{-1, -1, -1, -1} : box;
}

TEST_F(PlatFonts, WindowsNamesComeFirstWithTheWindowsPitch)
{
    struct Alias {
        const char *name;
        uint8_t pitch;
        const char *family;
    };
    static const Alias kAliases[] = {
        {kMsGothic, PLAT_FONT_PITCH_FIXED, "IPAGothic"},
        {kMsPGothic, PLAT_FONT_PITCH_VARIABLE, "IPAPGothic"},
        {kMsMincho, PLAT_FONT_PITCH_FIXED, "IPAMincho"},
        {kMsPMincho, PLAT_FONT_PITCH_VARIABLE, "IPAPMincho"},
        {kStdGothic, PLAT_FONT_PITCH_FIXED, "IPAGothic"},
        {kStdMincho, PLAT_FONT_PITCH_FIXED, "IPAMincho"},
    };
    ASSERT_GE(PlatFontCount(), 6 + 4);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const PlatFontFace *f = PlatFontAt(i);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, kAliases[i].name);
        EXPECT_EQ(f->pitch, kAliases[i].pitch);
        EXPECT_EQ(f->script, PLAT_FONT_SCRIPT_JAPANESE);
        EXPECT_EQ(FamilyOf(f, 0), kAliases[i].family);
        EXPECT_EQ(f->boldFile, nullptr);  // the IPA families have no bold face
    }
    EXPECT_EQ(PlatFontAt(-1), nullptr);
    EXPECT_EQ(PlatFontAt(PlatFontCount()), nullptr);
}

TEST_F(PlatFonts, InstalledFamiliesOncePerFamilySortedByName)
{
    int count = PlatFontCount();
    for (int i = 6; i + 1 < count; i++)
        EXPECT_LT(strcmp(PlatFontAt(i)->name, PlatFontAt(i + 1)->name), 0) << i;

    struct Family {
        const char *name;
        uint8_t pitch;
        uint8_t script;
        const char *bold;  // FreeType's family and style of the bold face, or nullptr
    };
    static const Family kFamilies[] = {
        {kIpaGothicJa, PLAT_FONT_PITCH_FIXED, PLAT_FONT_SCRIPT_JAPANESE, nullptr},
        {"DejaVu Sans", PLAT_FONT_PITCH_VARIABLE, PLAT_FONT_SCRIPT_OTHER, "DejaVu Sans Bold"},
        {"DejaVu Sans Mono", PLAT_FONT_PITCH_FIXED, PLAT_FONT_SCRIPT_OTHER, "DejaVu Sans Mono Bold"},
    };
    for (const Family &want : kFamilies) {
        SCOPED_TRACE(want.name);
        int at = PlatFontFind(want.name);
        ASSERT_GE(at, 6);
        const PlatFontFace *f = PlatFontAt(at);
        EXPECT_EQ(f->pitch, want.pitch);
        EXPECT_EQ(f->script, want.script);
        if (want.bold)
            EXPECT_EQ(FamilyOf(f, 1), want.bold);
        else
            EXPECT_EQ(f->boldFile, nullptr);
    }
    // The regular face of a family with condensed and oblique members.
    const PlatFontFace *sans = PlatFontAt(PlatFontFind("DejaVu Sans"));
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(ft, sans->file, sans->faceIndex, &face), 0);
    EXPECT_STREQ(face->style_name, "Book");
    FT_Done_Face(face);
    // "IPAGothic" is known by its Japanese name only.
    EXPECT_EQ(PlatFontFind("IPAGothic"), -1);
}

TEST_F(PlatFonts, FindMatchesWholeNamesByteForByte)
{
    EXPECT_EQ(PlatFontFind(kMsGothic), 0);
    EXPECT_EQ(PlatFontFind(kStdMincho), 5);
    std::string spaced = std::string(kMsGothic) + " ";
    EXPECT_EQ(PlatFontFind(spaced.c_str()), -1);
    EXPECT_EQ(PlatFontFind("\x82\x6C\x82\x72"), -1);
    EXPECT_EQ(PlatFontFind(""), -1);
    EXPECT_EQ(PlatFontFind(nullptr), -1);
}

TEST_F(PlatFonts, ATestListReplacesTheInstalledOne)
{
    const PlatFontFace *gothic = PlatFontAt(0);
    std::string file = gothic->file;
    int installed = PlatFontCount();
    PlatFontFace mine[] = {
        {"mine", PLAT_FONT_PITCH_OTHER, PLAT_FONT_SCRIPT_OTHER, file.c_str(), 0, nullptr, 0},
        {"missing", PLAT_FONT_PITCH_VARIABLE, PLAT_FONT_SCRIPT_OTHER, "/nonexistent/font.ttf", 0, nullptr, 0},
    };
    ASSERT_EQ(PlatFontUseList(mine, 2), 0);
    EXPECT_EQ(PlatFontCount(), 2);
    EXPECT_EQ(PlatFontFind("mine"), 0);
    EXPECT_EQ(PlatFontAt(0)->pitch, PLAT_FONT_PITCH_OTHER);
    PlatFont *font = PlatFontOpen(0, 24, 400);
    EXPECT_NE(font, nullptr);
    PlatFontClose(font);
    EXPECT_EQ(PlatFontOpen(1, 24, 400), nullptr);  // the file is not there

    ASSERT_EQ(PlatFontUseList(mine, 0), 0);
    EXPECT_EQ(PlatFontCount(), 0);
    EXPECT_EQ(PlatFontOpen(0, 24, 400), nullptr);

    PlatFontUseList(nullptr, 0);
    EXPECT_EQ(PlatFontCount(), installed);
    EXPECT_STREQ(PlatFontAt(0)->name, kMsGothic);
}

// The glyph is FreeType's own monochrome rendering of the character, its
// cell scaled from winAscent + winDescent to the height and its baseline at
// the scaled winAscent.
TEST_F(PlatFonts, GlyphIsTheMonochromeRenderingOnTheCellBaseline)
{
    struct Case {
        const char *face;
        const char *ch;
        int bytes;
        int cell;
    };
    static const Case kCases[] = {
        {kMsGothic, kA, 2, 24},   {kMsGothic, "A", 1, 24},     {kMsPMincho, "\x8A\xBF", 2, 20},  // 漢
        {kMsPGothic, "g", 1, 40}, {"DejaVu Sans", "Q", 1, 17},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.ch) + " " + std::to_string(c.cell));
        int index = PlatFontFind(c.face);
        ASSERT_GE(index, 0);
        std::vector<uint8_t> ours = Draw(index, c.cell, 400, c.ch, c.bytes);

        const PlatFontFace *f = PlatFontAt(index);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(ft, f->file, f->faceIndex, &face), 0);
        TT_OS2 *os2 = (TT_OS2 *)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
        ASSERT_NE(os2, nullptr);
        long units = os2->usWinAscent + os2->usWinDescent;
        long ppem = (c.cell * face->units_per_EM + units / 2) / units;
        int ascent = (int)((os2->usWinAscent * c.cell + units / 2) / units);
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, (FT_UInt)ppem), 0);
        FT_ULong code = c.bytes == 2 ? (c.ch[0] == '\x82' ? 0x3042 : 0x6F22) : (unsigned char)c.ch[0];
        ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
        const FT_Bitmap &bm = face->glyph->bitmap;
        ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_MONO);
        std::vector<uint8_t> want(kStride * kSide, 0xFF);
        for (unsigned r = 0; r < bm.rows; r++)
            for (unsigned col = 0; col < bm.width; col++)
                if ((bm.buffer[r * bm.pitch + col / 8] >> (7 - col % 8)) & 1) {
                    int x = face->glyph->bitmap_left + (int)col,
                        y = ascent - face->glyph->bitmap_top + (int)r;
                    ASSERT_TRUE(x >= 0 && y >= 0 && x < kSide && y < kSide);
                    want[y * kStride + x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
                }
        FT_Done_Face(face);
        EXPECT_GT(InkCount(ours), 10);
        EXPECT_EQ(ours, want);
        // The ink lies inside the cell.
        std::vector<int> box = InkBox(ours);
        EXPECT_LE(box[3], c.cell);
    }
}

TEST_F(PlatFonts, FixedPitchGlyphsKeepToTheirCells)
{
    int gothic = PlatFontFind(kMsGothic);
    std::vector<int> narrow = InkBox(Draw(gothic, 24, 400, "A", 1));
    std::vector<int> wide = InkBox(Draw(gothic, 24, 400, kA, 2));
    EXPECT_LE(narrow[2], 12);
    EXPECT_GT(wide[2], 12);
    EXPECT_LE(wide[2], 24);
}

TEST_F(PlatFonts, BoldUsesTheBoldFaceOrEmboldens)
{
    // IPAGothic has no bold face: weight 700 thickens the regular outline.
    int gothic = PlatFontFind(kMsGothic);
    int regular = InkCount(Draw(gothic, 32, 400, kA, 2));
    int bold = InkCount(Draw(gothic, 32, 700, kA, 2));
    EXPECT_GT(bold, regular + regular / 10);
    EXPECT_EQ(InkCount(Draw(gothic, 32, 699, kA, 2)), regular);

    // DejaVu Sans draws weight 700 with DejaVu Sans Bold, not emboldened.
    int sans = PlatFontFind("DejaVu Sans");
    const PlatFontFace *f = PlatFontAt(sans);
    PlatFontFace boldOnly = *f;
    boldOnly.file = f->boldFile;
    boldOnly.faceIndex = f->boldFaceIndex;
    boldOnly.boldFile = nullptr;
    std::string boldFile = f->boldFile;
    boldOnly.file = boldFile.c_str();
    std::vector<uint8_t> viaWeight = Draw(sans, 32, 700, "H", 1);
    PlatFontUseList(&boldOnly, 1);
    std::vector<uint8_t> viaFile = Draw(0, 32, 400, "H", 1);
    EXPECT_EQ(viaWeight, viaFile);
}

TEST_F(PlatFonts, ClipsToTheBitmapAndRefusesBadCharacters)
{
    int gothic = PlatFontFind(kMsGothic);
    PlatFont *font = PlatFontOpen(gothic, 200, 400);
    ASSERT_NE(font, nullptr);
    // "■" at a cell of 200 drawn into 256 x 256 and into 64 x 64 (with a
    // guard after it): the small one is the big one's top-left corner.
    const int kBig = 256;
    std::vector<uint8_t> big(kBig / 8 * kBig);
    EXPECT_EQ(PlatFontDrawGlyph(font, "\x81\xA1", 2, big.data(), kBig), 0);
    std::vector<uint8_t> small(kStride * kSide + 16, 0xA5);
    EXPECT_EQ(PlatFontDrawGlyph(font, "\x81\xA1", 2, small.data(), kSide), 0);
    int inked = 0;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            int bigInk = !((big[y * (kBig / 8) + x / 8] >> (7 - x % 8)) & 1);
            ASSERT_EQ(Ink(small, x, y), bigInk) << x << "," << y;
            inked += bigInk;
        }
    EXPECT_GT(inked, 0);
    for (size_t i = kStride * kSide; i < small.size(); i++)
        EXPECT_EQ(small[i], 0xA5) << i;

    struct Bad {
        const char *bytes;
        int count;
    };
    static const Bad kBad[] = {
        {"\x82", 1},      // a lead byte alone
        {"\x85\x40", 2},  // an unassigned pair
        {"AB", 2},        // two characters
        {"A", 3},         // not one or two bytes
        {"", 1},          // no character
    };
    std::vector<uint8_t> bits(kStride * kSide, 0);
    for (const Bad &b : kBad) {
        SCOPED_TRACE(b.count);
        std::fill(bits.begin(), bits.end(), 0);
        EXPECT_EQ(PlatFontDrawGlyph(font, b.bytes, b.count, bits.data(), kSide), -1);
        EXPECT_EQ(InkCount(bits), 0);  // cleared, nothing drawn
    }
    EXPECT_EQ(PlatFontDrawGlyph(font, "A", 1, bits.data(), 12), -1);  // side not a multiple of 8
    EXPECT_EQ(PlatFontDrawGlyph(nullptr, "A", 1, bits.data(), kSide), -1);
    EXPECT_EQ(InkCount(bits), 0);
    PlatFontClose(font);
}

TEST_F(PlatFonts, OpenRefusesBadArgumentsAndCountsOpenFonts)
{
    int before = PlatFontOpenCount();
    EXPECT_EQ(PlatFontOpen(-1, 24, 400), nullptr);
    EXPECT_EQ(PlatFontOpen(PlatFontCount(), 24, 400), nullptr);
    EXPECT_EQ(PlatFontOpen(0, 0, 400), nullptr);
    EXPECT_EQ(PlatFontOpen(0, 4097, 400), nullptr);
    PlatFont *a = PlatFontOpen(0, 1, 400);
    PlatFont *b = PlatFontOpen(1, 4096, 700);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(PlatFontOpenCount(), before + 2);
    PlatFontClose(a);
    PlatFontClose(b);
    PlatFontClose(nullptr);
    EXPECT_EQ(PlatFontOpenCount(), before);
}

// The prefetch thread opens the slots' first face ahead while this thread
// opens, draws and closes fonts; the face opened ahead then serves one
// opening only and draws as a face opened then would.
TEST_F(PlatFonts, AFaceOpenedAheadOnAnotherThreadServesOneFontAsAFreshFace)
{
    int gothic = PlatFontFind(kMsGothic);
    int sans = PlatFontFind("DejaVu Sans");
    ASSERT_GE(gothic, 0);
    ASSERT_GE(sans, 0);
    PlatFontEndPrefetch();
    PlatFontPrefetch();
    std::vector<uint8_t> first = Draw(sans, 30, 400, "Q", 1);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(Draw(sans, 30, i % 2 ? 700 : 400, "Q", 1) == first, i % 2 == 0);
    PlatFontEndPrefetch();

    // Two fonts of the face open at once, at two sizes: each draws at its own
    // size, whichever of them took the face opened ahead.
    int before = PlatFontOpenCount();
    PlatFont *small = PlatFontOpen(gothic, 24, 400);
    PlatFont *large = PlatFontOpen(gothic, 40, 400);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(PlatFontOpenCount(), before + 2);
    const char *chars[] = {kA, "A", "g", "\x8A\xBF"};
    for (const char *ch : chars) {
        SCOPED_TRACE(ch);
        int bytes = (int)strlen(ch);
        std::vector<uint8_t> fromSmall(kStride * kSide), fromLarge(kStride * kSide);
        ASSERT_EQ(PlatFontDrawGlyph(large, ch, bytes, fromLarge.data(), kSide), 0);
        ASSERT_EQ(PlatFontDrawGlyph(small, ch, bytes, fromSmall.data(), kSide), 0);
        EXPECT_EQ(fromSmall, Draw(gothic, 24, 400, ch, bytes));
        EXPECT_EQ(fromLarge, Draw(gothic, 40, 400, ch, bytes));
        EXPECT_GT(InkCount(fromLarge), InkCount(fromSmall));
    }
    PlatFontClose(small);
    PlatFontClose(large);
    EXPECT_EQ(PlatFontOpenCount(), before);
}

// Whether the process maps file (FreeType maps a face's file while the face
// is open).
bool FileMapped(const char *file)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= strlen(file) &&
            line.compare(line.size() - strlen(file), std::string::npos, file) == 0)
            return true;
    return false;
}

// A run that draws no text with the face opened ahead does not keep it past
// shutdown: dropping it closes the face, once, and a face taken by a font is
// the font's to close.
TEST_F(PlatFonts, AFaceOpenedAheadAndNotTakenIsClosedWhenDropped)
{
    int gothic = PlatFontFind(kMsGothic);
    ASSERT_GE(gothic, 0);
    std::string file = PlatFontAt(gothic)->file;
    PlatFontEndPrefetch();
    PlatFontDropAhead();
    ASSERT_FALSE(FileMapped(file.c_str())) << "a face of the file is still open";

    PlatFontOpenAhead(file.c_str(), PlatFontAt(gothic)->faceIndex);
    EXPECT_TRUE(FileMapped(file.c_str()));
    PlatFontDropAhead();
    EXPECT_FALSE(FileMapped(file.c_str()));
    PlatFontDropAhead();

    PlatFontOpenAhead(file.c_str(), PlatFontAt(gothic)->faceIndex);
    PlatFont *font = PlatFontOpen(gothic, 24, 400);
    ASSERT_NE(font, nullptr);
    PlatFontDropAhead();  // taken: the font still draws with it
    std::vector<uint8_t> bits(kStride * kSide);
    EXPECT_EQ(PlatFontDrawGlyph(font, "A", 1, bits.data(), kSide), 0);
    EXPECT_GT(InkCount(bits), 0);
    PlatFontClose(font);
    EXPECT_FALSE(FileMapped(file.c_str()));
}

// ---- The saved copy of the installed list --------------------------------------------

// Every field of every installed entry, one line each.
std::vector<std::string> ListLines(void)
{
    std::vector<std::string> lines;
    for (int i = 0; i < PlatFontCount(); i++) {
        const PlatFontFace *f = PlatFontAt(i);
        lines.push_back(std::string(f->name) + "|" + std::to_string(f->pitch) + "|" +
                        std::to_string(f->script) + "|" + f->file + "|" + std::to_string(f->faceIndex) + "|" +
                        (f->boldFile ? f->boldFile : "-") + "|" + std::to_string(f->boldFaceIndex));
    }
    return lines;
}

int CopyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out ? 0 : -1;
}

int WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : -1;
}

// A private fontconfig configuration and cache folder in a test folder,
// with the list's saved copy there too; the settings and the installed list
// come back at the end.
class PlatFontCopy : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 0; i < 2; i++) {
            const char *v = getenv(kSettings[i]);
            had_[i] = v != nullptr;
            old_[i] = v ? v : "";
        }
        ASSERT_FALSE(dir_.path.empty());
        gothic_ = PlatFontAt(PlatFontFind(kMsGothic))->file;
        mincho_ = PlatFontAt(PlatFontFind(kMsMincho))->file;
        mkdir(dir_.Sub("cache").c_str(), 0700);
        mkdir(dir_.Sub("cache/kotave").c_str(), 0700);
        mkdir(dir_.Sub("fonts").c_str(), 0700);
        mkdir(dir_.Sub("more").c_str(), 0700);
        setenv("XDG_CACHE_HOME", dir_.Sub("cache").c_str(), 1);
        copy_ = dir_.Sub("cache/kotave/font-list");
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++) {
            if (had_[i])
                setenv(kSettings[i], old_[i].c_str(), 1);
            else
                unsetenv(kSettings[i]);
        }
        PlatFontReloadInstalled();
    }

    // A configuration reading the font folders named (under the test folder).
    std::string Config(const std::vector<std::string> &folders)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
        for (const std::string &f : folders)
            text += "  <dir>" + dir_.Sub(f) + "</dir>\n";
        return text + "  <cachedir>" + dir_.Sub("fccache") + "</cachedir>\n</fontconfig>\n";
    }

    // Scans until a copy is saved: a source changed in the last moments
    // (this test's files, fontconfig's caches written by the scan) keeps
    // the copy back until its times are clearly older than the scan.
    void ScanUntilSaved()
    {
        for (int i = 0; i < 4; i++) {
            usleep(50000);
            unlink(copy_.c_str());
            PlatFontReloadInstalled();
            if (access(copy_.c_str(), F_OK) == 0)
                return;
        }
        FAIL() << "no copy saved";
    }

    // The list a run finds without a copy.
    std::vector<std::string> Fresh()
    {
        unlink(copy_.c_str());
        PlatFontReloadInstalled();
        return ListLines();
    }

    static constexpr const char *kSettings[2] = {"FONTCONFIG_FILE", "XDG_CACHE_HOME"};
    PosixTempDir dir_;
    std::string gothic_, mincho_, copy_;
    std::string old_[2];
    bool had_[2];
};

TEST_F(PlatFontCopy, TheSavedCopyListsWhatFontconfigLists)
{
    std::vector<std::string> fresh = Fresh();
    ASSERT_GE(fresh.size(), 10u);
    ScanUntilSaved();
    PlatFontReloadInstalled();
    EXPECT_EQ(ListLines(), fresh);
    EXPECT_EQ(access(copy_.c_str(), F_OK), 0);
}

// Whatever changes under a saved copy, the next run lists what fontconfig
// lists then.
TEST_F(PlatFontCopy, AChangeUnderTheCopyListsAfresh)
{
    struct Case {
        const char *name;
        int changesList;
        void (*change)(PlatFontCopy *t);
    };
    static const Case kCases[] = {
        {"a font added to a folder", 1,
         [](PlatFontCopy *t) { ASSERT_EQ(CopyFile(t->mincho_, t->dir_.Sub("fonts/mincho.ttf")), 0); }},
        {"a font removed", 1,
         [](PlatFontCopy *t) { ASSERT_EQ(unlink(t->dir_.Sub("fonts/gothic.ttf").c_str()), 0); }},
        {"the configuration edited", 1,
         [](PlatFontCopy *t) {
             ASSERT_EQ(WriteText(t->dir_.Sub("fonts.conf"), t->Config({"fonts", "more"})), 0);
         }},
        {"another configuration named", 1,
         [](PlatFontCopy *t) { setenv("FONTCONFIG_FILE", t->dir_.Sub("other.conf").c_str(), 1); }},
        {"the copy damaged", 0,
         [](PlatFontCopy *t) {
             std::fstream f(t->copy_, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(40);
             f.put('\x7f');
         }},
        {"the copy cut short", 0, [](PlatFontCopy *t) { ASSERT_EQ(truncate(t->copy_.c_str(), 100), 0); }},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // One font (IPAGothic) in the folder; Mincho in the second folder
        // and in the other configuration.
        unlink(dir_.Sub("fonts/mincho.ttf").c_str());
        ASSERT_EQ(CopyFile(gothic_, dir_.Sub("fonts/gothic.ttf")), 0);
        ASSERT_EQ(CopyFile(mincho_, dir_.Sub("more/mincho.ttf")), 0);
        ASSERT_EQ(WriteText(dir_.Sub("fonts.conf"), Config({"fonts"})), 0);
        ASSERT_EQ(WriteText(dir_.Sub("other.conf"), Config({"more"})), 0);
        setenv("FONTCONFIG_FILE", dir_.Sub("fonts.conf").c_str(), 1);
        ScanUntilSaved();
        PlatFontReloadInstalled();
        std::vector<std::string> before = ListLines();
        ASSERT_FALSE(before.empty());
        EXPECT_STREQ(PlatFontAt(0)->name, kMsGothic);

        c.change(this);
        PlatFontReloadInstalled();
        std::vector<std::string> listed = ListLines();
        std::vector<std::string> fresh = Fresh();
        EXPECT_EQ(listed, fresh);
        EXPECT_EQ(fresh != before, c.changesList != 0);
    }
}

}  // namespace fonts_test
