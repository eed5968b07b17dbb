// The image-process command on decoded arguments beside the routines it
// runs: a box blur (effect 5, radius 4) of a 1280x720 layer into a second
// layer, beside the bare BlurBox call into a buffer kept between runs and
// beside pixman's convolution with the same kernel (two one-way passes); the
// weighted shadow (effect 6, radius 8, the blur of the alpha alone) beside the
// weighted blur of all four bytes with the same weights; and
// a 400-character line of text through id 64, beside the bare
// DrawTextWithEdge loop over the same characters at the same places and
// beside FreeType's own loop over them (the text benchmark's peer).
//
// All on one thread, timed by processor time; the ratios are printed at the
// end (the command's own share of the blur, and the text line against the
// bare loop).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "bench/bench_support.h"
#include "bench/freetype_peer.h"
#include "core/object_tree.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyph_draw.h"
#include "graphics/ops/image_blurs.h"
#include "graphics/ops/image_process_cmd.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"
#include "script/machine/arg_decoder.h"
#include "script/data_set.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/script_files.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

const int kW = 1280, kH = 720, kRadius = 4;
const int kLineWidth = 8000, kLineHeight = 32, kTextSize = 16, kTextChars = 400;

// The raw argument p1 = 4 as the script's data section holds it: an 8-bit
// integer.
const uint8_t kRadiusExpr[] = {'B', 1, 0, (uint8_t)kRadius};
ScriptRecord gScript;
ScriptRecord *gScriptList[1] = {&gScript};
TaskObject gTask;

std::string gLine;                 // the 400 characters, code page 932
std::vector<uint32_t> gLineCodes;  // the same as Unicode
FreeTypePeer gPeer;
uint8_t *gBlurOut;

ObjectNode *MakeLayer(const char *name, int w, int h)
{
    ObjectNode *n = CreateObjectByPath(gLayerRoot, (std::string("W0/") + name).c_str(), 0, 1);
    LayerObject *l = AttachNewLayerObject(n);
    uint8_t *buf = AllocPixelBuffer(nullptr, name, w, h, 0);
    std::mt19937 rng(7);
    for (size_t i = 0; i < (size_t)w * h * 4; i++)
        buf[i] = (uint8_t)rng();
    AttachCgPixels(l, buf, w, h);
    return n;
}

void Setup()
{
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    UsePool(1);
    gLayerRoot = (ObjectNode *)calloc(1, sizeof(ObjectNode));
    gLayerContext = (char *)calloc(kContextPathSize, 1);
    strcpy(gLayerContext, "W0");
    CreateObjectByPath(gLayerRoot, "W0", 1, 1);
    MakeLayer("src", kW, kH);
    MakeLayer("line", kLineWidth, kLineHeight);
    gBlurOut = AllocPixelBuffer(nullptr, "out", kW, kH, 0);

    gScript.data = (uint8_t *)kRadiusExpr;
    gScript.dataSize = sizeof kRadiusExpr;
    gScripts = gScriptList;
    gScriptCount = 1;
    gTask.data = (void *)kRadiusExpr;
    gTask.scriptNumber = 0;
    gCurrentTask = &gTask;

    InitFontList();
    FontSlot &f = gFontSlotTable.slots[1];
    f.fontSize = f.secondSize = kTextSize;
    // Kana and ASCII, as a line of a story mixes them.
    const char kana[] = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD";
    const char ascii[] = "The quick brown fox jumps over the lazy dog.";
    for (int i = 0; (int)gLine.size() < 2 * kTextChars; i++)
        gLine += i % 3 == 2 ? std::string(ascii, 8) : std::string(kana);
    int chars = 0;
    size_t at = 0;
    while (chars < kTextChars && at < gLine.size()) {
        at += IsCp932LeadByte((uint8_t)gLine[at]) ? 2 : 1;
        chars++;
    }
    gLine.resize(at);
    std::vector<std::string> lineChars;
    SplitCp932Text(gLine.c_str(), &lineChars, &gLineCodes);
    if (OpenFreeTypePeer(&gPeer, PlatFontAt(f.font), kTextSize) != 0)
        abort();
}

// The decoded arguments of one instruction.
struct Arg {
    int id;
    const char *text;  // a text argument
    int64_t value;     // a number
    bool raw;          // p1 from the data section
};

void Decode(std::initializer_list<Arg> args)
{
    DecodedArgs &d = gDecodedArgs;
    ForgetDecodedImage();
    memset(d.gArgPosition, 0, sizeof d.gArgPosition);
    int p = 0;
    for (const Arg &a : args) {
        p++;
        d.gArgPosition[a.id] = (uint8_t)p;
        d.gArgParamId[p] = a.id;
        d.gArgValue[p] = a.value;
        d.gArgExprType[p] = 1;
        d.gArgAssignOp[p] = 0;
        d.gArgOffset[p] = 0;
        d.gArgLength[p] = a.raw ? sizeof kRadiusExpr : 0;
        if (a.text) {
            if (!d.gArgText[p])
                d.gArgText[p] = (char *)calloc(1, kArgTextSize);
            snprintf(d.gArgText[p], kArgTextSize, "%s", a.text);
        }
    }
    d.gArgCount = (uint8_t)p;
}

void SetRate(benchmark::State &state, double megapixels)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(megapixels * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CommandBlur(benchmark::State &state)
{
    Decode({{0, "src", 0, false}, {1, "dst", 0, false}, {9, nullptr, 0, true}, {50, nullptr, 1, false}});
    for (auto _ : state) {
        if (ImageProcessFromArgs() != 0)
            state.SkipWithError("the command failed");
        benchmark::ClobberMemory();
    }
    SetRate(state, kW * kH / 1e6);
}

void BM_BareBlur(benchmark::State &state)
{
    LayerObject *src = (LayerObject *)FindObjectByPath(gLayerRoot, "W0/src", LookupObject)->payload;
    for (auto _ : state) {
        BlurBox(gBlurOut, src->ownPixels, 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, kRadius, src->hasAlpha);
        benchmark::ClobberMemory();
    }
    SetRate(state, kW * kH / 1e6);
}

// The weighted passes at radius 8 (a soft shadow's, as a scene makes one of
// its character at start-up): the shadow's, of the alpha alone, and the
// blur's, of all four bytes.
const int kShadowRadius = 8;
void BareWeighted(benchmark::State &state, int shadow)
{
    LayerObject *src = (LayerObject *)FindObjectByPath(gLayerRoot, "W0/src", LookupObject)->payload;
    for (auto _ : state) {
        if (shadow)
            BlurWeightedShadow(gBlurOut, src->ownPixels, 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, kShadowRadius,
                               1);
        else
            BlurWeighted(gBlurOut, src->ownPixels, 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, kShadowRadius, 1);
        benchmark::ClobberMemory();
    }
    SetRate(state, kW * kH / 1e6);
}
void BM_BareWeightedShadow(benchmark::State &state) { BareWeighted(state, 1); }
void BM_BareWeightedBlur(benchmark::State &state) { BareWeighted(state, 0); }

#if defined(KOTAVE_HAVE_PIXMAN)
void BM_PixmanBlur(benchmark::State &state)
{
    LayerObject *src = (LayerObject *)FindObjectByPath(gLayerRoot, "W0/src", LookupObject)->payload;
    std::vector<uint32_t> tmp((size_t)kW * kH);
    pixman_image_t *si =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, (uint32_t *)src->ownPixels, kW * 4);
    pixman_image_t *ti = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, tmp.data(), kW * 4);
    pixman_image_t *di = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, (uint32_t *)gBlurOut, kW * 4);
    SetPixmanBoxKernel(si, kRadius, 0);
    SetPixmanBoxKernel(ti, kRadius, 1);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, ti, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_composite32(PIXMAN_OP_SRC, ti, nullptr, di, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(si);
    pixman_image_unref(ti);
    pixman_image_unref(di);
    SetRate(state, kW * kH / 1e6);
}
#endif

void BM_CommandText(benchmark::State &state)
{
    Decode({{0, "line", 0, false},
            {11, gLine.c_str(), 0, false},
            {12, nullptr, 0, false},
            {13, nullptr, 4, false},
            {63, nullptr, 1, false},
            {64, nullptr, 1, false}});
    for (auto _ : state) {
        if (ImageProcessFromArgs() != 0)
            state.SkipWithError("the command failed");
        benchmark::ClobberMemory();
    }
    state.counters["chars/s"] =
        benchmark::Counter((double)kTextChars * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BareText(benchmark::State &state)
{
    ObjectNode *node = FindObjectByPath(gLayerRoot, "W0/line", LookupObject);
    SetCurrentFontSlot(1);
    const FontSlot &f = gFontSlotTable.slots[1];
    for (auto _ : state) {
        int64_t x = 0;
        for (const char *c = gLine.c_str(); *c;) {
            int n = IsCp932LeadByte((uint8_t)*c) && c[1] ? 2 : 1;
            char one[3] = {c[0], n == 2 ? c[1] : '\0', '\0'};
            x += DrawTextWithEdge(one, f.colour, f.secondColour, f.gradientDirection, f.gradientVariant,
                                  f.fontSize, f.secondSize, f.bold, f.smooth, 0, x, 4, f.extraStyle, node);
            c += n;
        }
        benchmark::ClobberMemory();
    }
    SetCurrentFontSlot(0);
    state.counters["chars/s"] =
        benchmark::Counter((double)kTextChars * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FreeTypeText(benchmark::State &state)
{
    LayerObject *line = (LayerObject *)FindObjectByPath(gLayerRoot, "W0/line", LookupObject)->payload;
    for (auto _ : state) {
        DrawFreeTypePeer(gPeer, gLineCodes.data(), (int)gLineCodes.size(), line->ownPixels, kLineWidth,
                         kLineHeight, 0, 4);
        benchmark::ClobberMemory();
    }
    state.counters["chars/s"] =
        benchmark::Counter((double)kTextChars * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Keeps the median time of each run for the summary.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char **argv)
{
    Setup();
    const std::pair<const char *, void (*)(benchmark::State &)> kRuns[] = {
        {"command/blur_box_r4", BM_CommandBlur},
        {"bare/blur_box_r4", BM_BareBlur},
#if defined(KOTAVE_HAVE_PIXMAN)
        {"pixman/blur_box_r4", BM_PixmanBlur},
#endif
        {"bare/shadow_weighted_r8", BM_BareWeightedShadow},
        {"bare/blur_weighted_r8", BM_BareWeightedBlur},
        {"command/text_400", BM_CommandText},
        {"bare/text_400", BM_BareText},
        {"freetype/text_400", BM_FreeTypeText},
    };
    for (const auto &b : kRuns)
        benchmark::RegisterBenchmark(b.first, b.second)
            ->MinTime(0.3)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.ms;
    if (t.count("command/blur_box_r4") && t.count("bare/blur_box_r4")) {
        double own = t["command/blur_box_r4"] - t["bare/blur_box_r4"];
        printf("\nblur: command %.2f ms, bare %.2f ms: the command's own work %.1f %% of the filter's\n",
               t["command/blur_box_r4"], t["bare/blur_box_r4"], 100 * own / t["bare/blur_box_r4"]);
    }
    if (t.count("pixman/blur_box_r4") && t.count("command/blur_box_r4"))
        printf("blur: pixman %.2f ms, %.2fx the command's time\n", t["pixman/blur_box_r4"],
               t["pixman/blur_box_r4"] / t["command/blur_box_r4"]);
    if (t.count("bare/shadow_weighted_r8") && t.count("bare/blur_weighted_r8"))
        printf("weighted shadow %.2f ms, weighted blur of all four bytes %.2f ms: %.2fx\n",
               t["bare/shadow_weighted_r8"], t["bare/blur_weighted_r8"],
               t["bare/shadow_weighted_r8"] / t["bare/blur_weighted_r8"]);
    if (t.count("command/text_400") && t.count("bare/text_400"))
        printf("text: command %.3f ms, bare loop %.3f ms: %.3fx\n", t["command/text_400"], t["bare/text_400"],
               t["command/text_400"] / t["bare/text_400"]);
    if (t.count("command/text_400") && t.count("freetype/text_400"))
        printf("text: FreeType's loop %.3f ms: the command takes %.2fx its time\n", t["freetype/text_400"],
               t["command/text_400"] / t["freetype/text_400"]);
    return 0;
}
