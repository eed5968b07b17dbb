// An E-mote character of 200 parts (ktem's bench character: 64 x 64 quads
// of one 16 x 16 texture at 80 % opacity) drawn by the player library
// through the renderer's device into its layer's 1280x720 tile, as the
// card's tree draw does it; beside it the same 400 triangles in one bare
// glDrawArrays on the same context, with the character's own texture and
// sampler, the same alpha blending and the same clear, into a 1280x720
// target of the benchmark's own. Both end each frame with glFinish.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_options.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/emote_players.h"
#include "graphics/layer_object.h"
#include "media/emote/emote_host.h"
#include "render/device.h"
#include "render/emote_draw.h"
#include "render/layer_textures.h"
#include "resources/compression.h"
#include "script/commands/small_commands.h"
#include "tools/ktem/ktem_builder.h"

namespace {

const int kW = 1280, kH = 720, kParts = 200;

ObjectNode *gNode;
LayerObject *gLayer;
KtemBuild gBuild;
bool gReady, gCard;
const char *gProblem = "not set up";

// The character's texture and sampler as the device bound them for its
// draw, and the bare draw's own objects.
struct BareGl {
    GLuint texture = 0, sampler = 0;
    GLuint program = 0, framebuffer = 0, target = 0, vbo = 0, vao = 0;
    int vertexCount = 0;
};
BareGl gGl;

struct BareVertex {
    float x, y, u, v;
    uint32_t colour;  // 0xAARRGGBB: B, G, R, A in memory
};

int Fail(const char *problem)
{
    gProblem = problem;
    return -1;
}

// Window 0 at 1280x720, the device, the library, and the character loaded
// into layer W0/ch with its tile made.
int SetupCard(void)
{
    CreateWindowRecords();
    gLayerRoot = (ObjectNode *)calloc(1, sizeof(ObjectNode));
    gLayerRoot->payload = calloc(1, sizeof(LayerObject));
    gLayerContext = (char *)calloc(kContextPathSize, 1);
    strcpy(gLayerContext, "W0");
    CreateBlankCg("W0", kW, kH, 1);
    WindowRecord *rec = gWindows[0];
    rec->visible = 1;
    rec->width = kW;
    rec->height = kH;
    rec->rootLayer = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
    rec->baseLayer = (LayerObject *)calloc(1, sizeof(LayerObject));
    gGpuDrawing = 1;
    gTileBounds[0] = 512;
    gTileBounds[1] = 256;
    if (InitDirect3D() != 0)
        return Fail("no device");
    snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
    if (LoadEmoteDriver() != 0 || !gEmoteAvailable)
        return Fail("no player library");
    RegisterEmoteCommands();
    if (InitEmoteDevice(EmoteDeviceTable()) != 0)
        return Fail("no player context");
    gNode = CreateObjectByPath(gLayerRoot, "W0/ch", 0, 2);
    gLayer = AttachNewLayerObject(gNode);
    AttachCgPixels(gLayer, AllocPixelBuffer(nullptr, "ch", 2, 2, 0), 2, 2);
    gLayer->opacity = 255;
    gBuild = KtemBenchCharacter(kParts, kW, kH);
    std::vector<uint8_t> file = WriteKtem(gBuild);
    uint8_t *bytes = (uint8_t *)malloc(file.size());
    memcpy(bytes, file.data(), file.size());
    if (LoadEmoteIntoLayer(gLayer, "bench.psb", bytes, (uint32_t)file.size()) != 0)
        return Fail("character not loaded");
    if (CreateLayerTextures(gLayer, 512, 256) != 0)
        return Fail("no layer tile");
    gLayer->zoomX = 10000;
    GpuHandle surface = 0;
    int w = 0, h = 0;
    uint32_t format = 0;
    if (gGpu->getSurfaceLevel(LayerTile(gLayer, 0), &surface) != GPU_OK ||
        gGpu->getSurfaceSize(surface, &w, &h, &format) != GPU_OK || w != kW || h != kH)
        return Fail("the layer's tile is not 1280x720");
    ReleaseHandle(&surface);
    gCard = true;
    return 0;
}

// One frame of the character as the tree draw makes it.
void CardFrame(void)
{
    gGpu->beginScene(gD3D.device);
    DrawEmoteLayer(gNode);
    gGpu->endScene(gD3D.device);
    glFinish();
}

void Setup(void)
{
    if (gReady)
        return;
    gReady = true;
    if (SetupCard() != 0)
        return;
    gGpu->setVertexDeclaration(gD3D.device, gD3D.vertexDeclaration);
    // A first frame makes the character's texture; the device leaves it
    // bound to unit 0 with its sampler.
    CardFrame();
    glActiveTexture(GL_TEXTURE0);
    GLint t = 0, s = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
    glGetIntegerv(GL_SAMPLER_BINDING, &s);
    gGl.texture = (GLuint)t;
    gGl.sampler = (GLuint)s;
}

GLuint Compile(GLenum kind, const char *text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Two triangles a part where the device puts them: the part's 64 x 64
// square at its place on the canvas (the layer at 0, 0, scale 1, the sway
// at rest), texture times the part's colour.
std::vector<BareVertex> BareTriangles(void)
{
    std::vector<BareVertex> out;
    for (const KtemBuildPart &p : gBuild.parts) {
        float x0 = p.baseX, y0 = p.baseY, x1 = x0 + p.srcW * p.scaleX, y1 = y0 + p.srcH * p.scaleY;
        uint32_t colour = (uint32_t)(p.opacity * 255.0f + 0.5f) << 24 | 0x00FFFFFFu;
        const BareVertex q[4] = {
            {x0, y0, 0, 0, colour}, {x1, y0, 1, 0, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 1, 1, colour}};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int k : order)
            out.push_back(q[k]);
    }
    return out;
}

bool SetupBareGl(void)
{
    Setup();
    if (!gCard || !gGl.texture)
        return false;
    if (gGl.program)
        return true;
    const char *vs = "#version 300 es\nlayout(location=0) in vec2 p; layout(location=1) in vec2 t;"
                     "layout(location=2) in vec4 c; out vec2 v; out vec4 d;"
                     "void main(){ gl_Position = vec4((p + 0.5) * vec2(2.0/1280.0, -2.0/720.0)"
                     " + vec2(-1.0, 1.0), 0.0, 1.0); v = t; d = c.bgra; }";
    const char *fs = "#version 300 es\nprecision highp float; in vec2 v; in vec4 d; uniform sampler2D s;"
                     " out vec4 o; void main(){ o = texture(s, v) * d; }";
    gGl.program = glCreateProgram();
    glAttachShader(gGl.program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(gGl.program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(gGl.program);
    GLint linked = 0;
    glGetProgramiv(gGl.program, GL_LINK_STATUS, &linked);
    if (!linked)
        return false;
    glGenTextures(1, &gGl.target);
    glBindTexture(GL_TEXTURE_2D, gGl.target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    glGenFramebuffers(1, &gGl.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gGl.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gGl.target, 0);
    std::vector<BareVertex> v = BareTriangles();
    gGl.vertexCount = (int)v.size();
    glGenVertexArrays(1, &gGl.vao);
    glBindVertexArray(gGl.vao);
    glGenBuffers(1, &gGl.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gGl.vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(BareVertex)), v.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(BareVertex), (const void *)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(BareVertex), (const void *)8);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BareVertex), (const void *)16);
    glBindVertexArray(0);
    return true;
}

void BareFrame(void)
{
    glBindFramebuffer(GL_FRAMEBUFFER, gGl.framebuffer);
    glViewport(0, 0, kW, kH);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(gGl.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gGl.texture);
    glBindSampler(0, gGl.sampler);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(gGl.vao);
    glDrawArrays(GL_TRIANGLES, 0, gGl.vertexCount);
    glBindVertexArray(0);
    glFinish();
}

// The pixels of the framebuffer bound now that differ from the clear.
int CoveredPixels(void)
{
    std::vector<uint8_t> p((size_t)kW * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4)
        n += p[i + 3] != 0;
    return n;
}

void BM_EmoteCharacterFrame(benchmark::State &state)
{
    Setup();
    if (!gCard) {
        state.SkipWithError(gProblem);
        return;
    }
    for (auto _ : state)
        CardFrame();
    state.counters["parts/s"] =
        benchmark::Counter((double)state.iterations() * kParts, benchmark::Counter::kIsRate);
    // The device leaves the layer's tile bound after the draw.
    state.counters["covered"] = CoveredPixels();
}

void BM_BareGlTriangles(benchmark::State &state)
{
    if (!SetupBareGl()) {
        state.SkipWithError(gCard ? "no bare program" : gProblem);
        return;
    }
    for (auto _ : state)
        BareFrame();
    state.counters["parts/s"] =
        benchmark::Counter((double)state.iterations() * kParts, benchmark::Counter::kIsRate);
    glBindFramebuffer(GL_FRAMEBUFFER, gGl.framebuffer);
    state.counters["covered"] = CoveredPixels();
}

BENCHMARK(BM_EmoteCharacterFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGlTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
