// The engine's own popup menu: a 40-item menu of kana, kanji and ASCII
// labels (access letters, a tab column, checks, greyed items and separators)
// shown by the widget in a 32-bit canvas, as an opening costs it (the aim: at
// most 1.5 times the peer, under 2 ms). The widget keeps each model's pictures,
// so an opening after the first copies them; the first opening, which lays
// out and draws every label, is timed apart. Beside it FreeType's own loop
// over the same characters in the same face and size: FT_Load_Char with
// FT_LOAD_RENDER, each glyph blended into a picture of the same size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/freetype_peer.h"
#include "platform/ui/popup_menu.h"

namespace {

const int kW = 480, kH = 960, kPixelSize = 15, kItems = 40;

// UTF-8: "セーブデータ", "漢字の設定", "日本語入力", "終了".
const char *const kLabels[] = {
    "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF &Save\tCtrl+S",
    "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE8\xA8\xAD\xE5\xAE\x9A &Options",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x85\xA5\xE5\x8A\x9B (&J)\tF7",
    "\xE7\xB5\x82\xE4\xBA\x86 E&xit the game\tAlt+F4",
};

struct Bench {
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> model;
    std::vector<uint32_t> pixels;
    std::vector<std::vector<uint32_t>> peerLines;  // each label's characters as Unicode
    std::vector<uint8_t> peerPixels;
    FreeTypePeer peer;
    bool ready = false;
};

// The Unicode characters of a UTF-8 text, "&" and the tab left out as the
// widget leaves them out.
std::vector<uint32_t> Codes(const std::string &utf8)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + (size_t)k < utf8.size(); k++)
            v = v << 6 | ((unsigned char)utf8[i + (size_t)k] & 0x3F);
        if (v != '&' && v != '\t')
            out.push_back(v);
        i += (size_t)n;
    }
    return out;
}

Bench &Setup()
{
    static Bench b;
    if (b.ready)
        return b;
    b.ready = true;
    if (UiTextInit(kPixelSize) != 0)
        return b;
    for (int i = 0; i < kItems; i++)
        b.texts.push_back(kLabels[i % 4]);
    for (int i = 0; i < kItems; i++) {
        uint32_t flags = i % 10 == 9 ? (uint32_t)(PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED)
            : i % 7 == 3             ? (uint32_t)PLAT_MENU_DISABLED
            : i % 5 == 1             ? (uint32_t)PLAT_MENU_CHECKED
                                     : 0u;
        b.model.push_back({b.texts[(size_t)i].c_str(), (uint32_t)(100 + i), flags, 0});
        if (!(flags & PLAT_MENU_SEPARATOR))
            b.peerLines.push_back(Codes(b.texts[(size_t)i]));
    }
    b.pixels.assign((size_t)kW * kH, 0xFF000000u);
    b.peerPixels.assign((size_t)kW * kH * 4, 0);
    FT_Init_FreeType(&b.peer.ft);
    if (FT_New_Face(b.peer.ft, UiTextFontFile(), 0, &b.peer.face) == 0) {
        FT_Set_Pixel_Sizes(b.peer.face, 0, kPixelSize);
        b.peer.size = kPixelSize;
        b.peer.ascent = (int)(b.peer.face->size->metrics.ascender >> 6);
    }
    return b;
}

void OpenAndPaint(benchmark::State &state, bool first)
{
    Bench &b = Setup();
    if (b.model.empty()) {
        state.SkipWithError("no widget font");
        return;
    }
    for (auto _ : state) {
        if (first)
            UiPopupForgetPictures();
        UiPopupMenu menu;
        UiPopupOpen(&menu, b.model.data(), (int)b.model.size(), 0, 0, kW, kH);
        menu.levels[0].hot = 5;
        UiCanvas canvas = {b.pixels.data(), kW, kH};
        UiPopupPaint(&menu, &canvas);
        benchmark::DoNotOptimize(b.pixels.data());
    }
}

void BM_Widget_Popup40(benchmark::State &state) { OpenAndPaint(state, false); }
BENCHMARK(BM_Widget_Popup40)->Unit(benchmark::kMicrosecond);

void BM_Widget_Popup40_FirstOpening(benchmark::State &state) { OpenAndPaint(state, true); }
BENCHMARK(BM_Widget_Popup40_FirstOpening)->Unit(benchmark::kMicrosecond);

void BM_FreeType_SameGlyphs(benchmark::State &state)
{
    Bench &b = Setup();
    if (!b.peer.face) {
        state.SkipWithError("no widget font");
        return;
    }
    for (auto _ : state) {
        int y = 2;
        for (const std::vector<uint32_t> &line : b.peerLines) {
            DrawFreeTypePeer(b.peer, line.data(), (int)line.size(), b.peerPixels.data(), kW, kH, 26, y);
            y += 21;
        }
        benchmark::DoNotOptimize(b.peerPixels.data());
    }
}
BENCHMARK(BM_FreeType_SameGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
