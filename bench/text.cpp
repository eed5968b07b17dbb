// Text drawing: 1,000 characters of kana, kanji and ASCII at size 24 into a
// 1280x720 layer, smooth and blended, with edge 0 and edge 2 ("ＭＳ ゴシック",
// drawn by IPAGothic); a 400-character page with edge 2; a page turn (the
// layer cleared, then the 400 characters with edge 2); typing (one character
// of the page added a frame); and edge 0 with an empty glyph cache. Beside
// them FreeType over the same characters and font at the same cell size:
// its own loop (FT_Load_Char with FT_LOAD_RENDER, anti-aliased, every time),
// and the fair peer of a glyph cache, its rendered bitmaps kept by
// character, each glyph blended into the same layer (at the five places of
// an edge in the edge cases).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/freetype_peer.h"
#include "core/cpu_features.h"
#include "core/object_tree.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyph_cache.h"
#include "graphics/text/glyph_draw.h"
#include "graphics/text/glyphs.h"
#include "graphics/layer_object.h"

namespace {

const int kW = 1280, kH = 720, kSize = 24;

// "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
// "漢字日本語東京大阪時間文章物語世界言葉心夢"
const char kKana[] = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1"
                     "\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD\x82\xBF\x82\xC2\x82\xC4\x82\xC6"
                     "\x82\xC8\x82\xC9\x82\xCA\x82\xCB\x82\xCC\x82\xCD\x82\xD0\x82\xD3\x82\xD6\x82\xD9"
                     "\x82\xDC\x82\xDD\x82\xDE\x82\xDF\x82\xE0\x82\xE2\x82\xE4\x82\xE6\x82\xE7\x82\xE8"
                     "\x82\xE9\x82\xEA\x82\xEB\x82\xED\x82\xF0\x82\xF1";
const char kKanji[] = "\x8A\xBF\x8E\x9A\x93\xFA\x96\x7B\x8C\xEA\x93\x8C\x8B\x9E\x91\xE5\x8D\xE3\x8E\x9E"
                      "\x8A\xD4\x95\xB6\x8F\xCD\x95\xA8\x8C\xEA\x90\xA2\x8A\x45\x8C\xBE\x97\x74\x90\x53"
                      "\x96\xB2";
const char kAscii[] = "The quick brown fox jumps over the lazy dog 0123456789.";

struct Bench {
    std::vector<std::string> chars;  // code page 932, one character each
    std::vector<uint32_t> codes;     // the same as Unicode
    ObjectNode *node;
    LayerObject *layer;
    FreeTypePeer peer;
    FreeTypePeerCache peerCache;
    int ready;
};
Bench gBench;

void Setup()
{
    Bench &b = gBench;
    if (b.ready)
        return;
    std::vector<std::string> kana, kanji, ascii;
    std::vector<uint32_t> kanaCodes, kanjiCodes, asciiCodes;
    SplitCp932Text(kKana, &kana, &kanaCodes);
    SplitCp932Text(kKanji, &kanji, &kanjiCodes);
    SplitCp932Text(kAscii, &ascii, &asciiCodes);
    // Runs of kana, kanji and ASCII, as a page of a story mixes them.
    for (size_t i = 0; b.chars.size() < 1000; i++) {
        int kind = i % 5 == 4 ? 2 : i % 5 == 2 ? 1 : 0;
        const std::vector<std::string> &from = kind == 2 ? ascii : kind == 1 ? kanji : kana;
        const std::vector<uint32_t> &codes = kind == 2 ? asciiCodes : kind == 1 ? kanjiCodes : kanaCodes;
        for (size_t k = 0; k < 7 && b.chars.size() < 1000; k++) {
            b.chars.push_back(from[(i * 7 + k) % from.size()]);
            b.codes.push_back(codes[(i * 7 + k) % from.size()]);
        }
    }

    DetectCpuFeatures();
    InitFontList();
    b.node = (ObjectNode *)calloc(1, sizeof(ObjectNode));
    b.layer = AttachNewLayerObject(b.node);
    AttachCgPixels(b.layer, AllocPixelBuffer(nullptr, "bench", kW, kH, 0), kW, kH);

    // The peer draws the font behind "ＭＳ ゴシック" at the same cell.
    if (OpenFreeTypePeer(&b.peer, PlatFontAt(GetSelectedFontIndex()), kSize) != 0)
        abort();
    b.ready = 1;
}

void DrawOurs(int count, int edge)
{
    Bench &b = gBench;
    int64_t x = 4, y = 4;
    for (int i = 0; i < count; i++) {
        const std::string &c = b.chars[(size_t)i];
        if (x + kSize + edge > kW) {
            x = 4;
            y += kSize + 2;
        }
        x += DrawTextWithEdge(c.c_str(), 0xFFFFFF, 0xFFFFFFFF, 1, 0, kSize, kSize, 0, 1, edge, x, y, 1,
                              b.node);
    }
}

void DrawFreeType(int count)
{
    Bench &b = gBench;
    DrawFreeTypePeer(b.peer, b.codes.data(), count, b.layer->ownPixels, kW, kH, 4, 4);
}

const int kNoOffset[1][2] = {{0, 0}};
const int kEdge2Offsets[5][2] = {{2, 0}, {0, -2}, {0, 0}, {0, 2}, {-2, 0}};

void DrawFreeTypeCached(int count, int edge)
{
    Bench &b = gBench;
    DrawCachedFreeTypePeer(b.peer, &b.peerCache, b.codes.data(), count, b.layer->ownPixels, kW, kH, 4, 4,
                           edge ? kEdge2Offsets : kNoOffset, edge ? 5 : 1);
}

void ClearLayer() { std::memset(gBench.layer->ownPixels, 0, (size_t)kW * kH * 4); }

void BM_Ours_Edge0(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawOurs(1000, 0);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Ours_Edge0)->Unit(benchmark::kMillisecond);

// The same with the glyph cache emptied first: every character is drawn by
// FreeType at four times the size.
void BM_Ours_Edge0_ColdCache(benchmark::State &state)
{
    Setup();
    for (auto _ : state) {
        ClearGlyphCache();
        DrawOurs(1000, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Ours_Edge0_ColdCache)->Unit(benchmark::kMillisecond);

void BM_FreeType_Loop(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawFreeType(1000);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FreeType_Loop)->Unit(benchmark::kMillisecond);

void BM_Ours_Edge2(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawOurs(1000, 2);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Ours_Edge2)->Unit(benchmark::kMillisecond);

// The aim: one page of 400 characters with edge 2 within a 16 ms frame.
void BM_Ours_Page400_Edge2(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawOurs(400, 2);
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_Ours_Page400_Edge2)->Unit(benchmark::kMillisecond);

void BM_FreeType_Cached(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawFreeTypeCached(1000, 0);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FreeType_Cached)->Unit(benchmark::kMillisecond);

void BM_FreeType_Cached_Edge2(benchmark::State &state)
{
    Setup();
    for (auto _ : state)
        DrawFreeTypeCached(1000, 2);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FreeType_Cached_Edge2)->Unit(benchmark::kMillisecond);

// A page turn: the message layer cleared, then a page of 400 characters with
// edge 2 (the aim: well within one 16 ms frame).
void BM_Ours_PageTurn400_Edge2(benchmark::State &state)
{
    Setup();
    for (auto _ : state) {
        ClearLayer();
        DrawOurs(400, 2);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_Ours_PageTurn400_Edge2)->Unit(benchmark::kMillisecond);

void BM_FreeType_Cached_PageTurn400_Edge2(benchmark::State &state)
{
    Setup();
    for (auto _ : state) {
        ClearLayer();
        DrawFreeTypeCached(400, 2);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_FreeType_Cached_PageTurn400_Edge2)->Unit(benchmark::kMillisecond);

// Typing: each frame adds the next character of a 400-character page with
// edge 2 at its place, the page starting over on a cleared layer.
void BM_Ours_Typing_Edge2(benchmark::State &state)
{
    Setup();
    Bench &b = gBench;
    int64_t place[400][2];
    int64_t x = 4, y = 4;
    for (int i = 0; i < 400; i++) {
        if (x + kSize + 2 > kW) {
            x = 4;
            y += kSize + 2;
        }
        place[i][0] = x;
        place[i][1] = y;
        int w, h;
        RasterizeGlyph(b.chars[(size_t)i].c_str(), kSize, kSize, 0, 1, &w, &h);
        x += w;
    }
    ClearLayer();
    int i = 0;
    for (auto _ : state) {
        if (i == 400) {
            state.PauseTiming();
            ClearLayer();
            i = 0;
            state.ResumeTiming();
        }
        DrawTextWithEdge(b.chars[(size_t)i].c_str(), 0xFFFFFF, 0xFFFFFFFF, 1, 0, kSize, kSize, 0, 1, 2,
                         place[i][0], place[i][1], 1, b.node);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_Typing_Edge2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
