// The card frame on the compositor benchmark's scene (1280x720: an opaque
// background and eight half-transparent layers of different blend modes),
// read back into a window-sized layer; beside it the same draws issued
// straight to OpenGL ES on a context of the benchmark's own (one program,
// the blend states, one quad a layer, glReadPixels), and the software
// compositor drawing the scene whole. Then a 1280x720 layer's upload into
// its tiles beside one glTexSubImage2D of the same pixels.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/engine_options.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/blend/span_kernels.h"
#include "graphics/compositor.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "render/card_frame.h"
#include "render/device.h"
#include "render/layer_textures.h"

namespace {

// Every benchmark here counts a frame as kW * kH pixels: 1280 * 720 / 1e6 = 0.9216 megapixels a
// pass, whatever it draws or uploads.
const int kW = 1280, kH = 720;

// One layer of the stack: name is its path under W0; cardMode is used for the card and also
// indexes BareBlend's table; softMode is the compositor's mode; then position and size in pixels.
struct BenchLayer {
    const char *name;
    int cardMode, softMode;
    int x, y, w, h;
};

// The card's modes, and the compositor's of the same name.
const BenchLayer kStack[8] = {
    {"normal", 0, BLEND_NORMAL, 40, 30, 400, 300},
    {"add", 1, BLEND_ADD, 500, 60, 400, 300},
    {"multiply", 3, BLEND_MULTIPLY, 820, 350, 400, 300},
    {"screen", 5, BLEND_SCREEN, 100, 380, 400, 300},
    {"lighten", 6, BLEND_LIGHTEN, 450, 300, 400, 300},
    {"subtract", 2, BLEND_SUBTRACT, 700, 100, 400, 300},
    {"exclusion", 9, BLEND_EXCLUSION, 300, 200, 200, 200},
    {"darken", 7, BLEND_DARKEN, 420, 260, 200, 200},
};

// The process's CPU time, every thread's (llvmpipe draws on threads of its
// own), in milliseconds: on a loaded machine a steadier measure of the work
// than the time on the clock.
double ProcessCpuMs(void)
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The counters of a run: pixels a second and the CPU time of all threads a
// frame (`cpu0` the CPU time when the loop began).
void SetCounters(benchmark::State &state, double cpu0)
{
    // The CPU time since the loop began, summed over every pass; cpu_ms below spreads it over the
    // passes.
    double cpu = ProcessCpuMs() - cpu0;
    // kIsRate divides the pixel total by the elapsed time. Every benchmark is registered with
    // UseRealTime, so that time is the clock's, while cpu_ms carries the CPU side.
    state.counters["Mpix/s"] =
        benchmark::Counter((double)state.iterations() * kW * kH / 1e6, benchmark::Counter::kIsRate);
    // Guards the division, so a run with no passes sets no cpu_ms.
    if (state.iterations() > 0)
        state.counters["cpu_ms"] = cpu / (double)state.iterations();
}

// gNodes[0] is the background and gNodes[1..8] follow kStack in order; gShot is the hidden
// window-sized layer the card frame reads back into; gRoot is the blank window-sized CG that the
// compositor benchmark marks dirty.
ObjectNode *gNodes[9];
ObjectNode *gShot;
LayerObject *gRoot;
// gReady is set once Setup has begun, even if the device then fails. gCard is set only when the
// device and all nine layers' textures exist.
bool gReady, gCard;

// Pixels from a generator seeded per layer, so each run meets the same image. Translucent alpha is
// 96 plus the top 5 bits of v, i.e. 96..127; e.g. v >> 27 = 31 gives 127.
uint8_t *MakePixels(int w, int h, uint32_t seed, bool opaque)
{
    std::mt19937 rng(seed);
    uint8_t *p = AllocPixelBuffer(nullptr, "bench", w, h, 0);
    for (int i = 0; i < w * h; i++) {
        uint32_t v = rng();
        v = opaque ? (v | 0xFF000000u) : ((v & 0x00FFFFFFu) | ((96u + (v >> 27)) << 24));
        memcpy(p + (size_t)i * 4, &v, 4);
    }
    return p;
}

// The scene, textured on the card when a device can be made.
void Setup()
{
    // Runs once for the whole program. Because gReady is set before the device is tried, a missing
    // device is not retried by every benchmark; they all see gCard false and skip.
    if (gReady)
        return;
    gReady = true;
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    // Four workers for the software compositor.
    SetWorkerPoolCounts(4, 1);
    StartWorkerThreads();
    RegisterCompositorJobs();
    CreateWindowRecords();
    // A bare root node whose payload is a zeroed LayerObject, under which "W0" and its layers are
    // created by path.
    gLayerRoot = (ObjectNode *)calloc(1, sizeof(ObjectNode));
    gLayerRoot->payload = calloc(1, sizeof(LayerObject));
    gLayerContext = (char *)calloc(kContextPathSize, 1);
    strcpy(gLayerContext, "W0");
    gRoot = CreateBlankCg("W0", kW, kH, 1);
    WindowRecord *rec = gWindows[0];
    rec->visible = 1;
    rec->width = kW;
    rec->height = kH;
    rec->rootLayer = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
    rec->baseLayer = (LayerObject *)calloc(1, sizeof(LayerObject));
    gNodes[0] = CreateObjectByPath(gLayerRoot, "W0/bg", 0, 1);
    AttachCgPixels(AttachNewLayerObject(gNodes[0]), MakePixels(kW, kH, 1, true), kW, kH);
    for (int i = 0; i < 8; i++) {
        const BenchLayer &b = kStack[i];
        gNodes[i + 1] = CreateObjectByPath(gLayerRoot, (std::string("W0/") + b.name).c_str(), 0, 2 + i);
        LayerObject *l = AttachNewLayerObject(gNodes[i + 1]);
        AttachCgPixels(l, MakePixels(b.w, b.h, 10 + i, false), b.w, b.h);
        l->x = b.x;
        l->y = b.y;
        l->hasAlpha = 1;
        // The compositor's mode for now. Once a device exists it is replaced by cardMode, and
        // BM_CompositorFrame swaps between the two.
        l->blendMode = (uint8_t)b.softMode;
    }
    // Opaque and window-sized but invisible: it takes the card frame's read-back and never shows
    // in the scene.
    gShot = CreateObjectByPath(gLayerRoot, "W0/shot", 0, 20);
    AttachCgPixels(AttachNewLayerObject(gShot), MakePixels(kW, kH, 2, true), kW, kH);
    ((LayerObject *)gShot->payload)->visible = 0;
    gGpuDrawing = 1;
    // The same 512 x 256 limits are passed to CreateLayerTextures and the upload parameters below.
    gTileBounds[0] = 512;
    gTileBounds[1] = 256;
    // Without a device, Setup ends here with gCard false, and every benchmark that needs the card
    // skips.
    if (InitDirect3D() != 0)
        return;
    for (int i = 0; i < 9; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        l->textureKind = 1;
        l->opacity = 255;
        // Background 0, the others their card mode. All values in kStack are 0..9, within
        // BareBlend's ten entries.
        l->blendMode = (uint8_t)(i == 0 ? 0 : kStack[i - 1].cardMode);
        // A failure leaves gCard false even though earlier layers already hold textures.
        if (CreateLayerTextures(l, 512, 256) != 0)
            return;
        // The fine coordinates are the plain ones times 100; e.g. x = 40 gives 4000.
        l->xFine = l->x * 100;
        l->yFine = l->y * 100;
    }
    gCard = true;
}

void BM_CardFrame(benchmark::State &state)
{
    Setup();
    if (!gCard) {
        state.SkipWithError("no device");
        return;
    }
    // Each RenderFrameD3D then draws the scene and reads it back into gShot. The request is
    // cleared after the loop so nothing else draws there.
    gGpuDrawRequest = gShot;
    double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        RenderFrameD3D();
    gGpuDrawRequest = nullptr;
    SetCounters(state, cpu0);
}

// The same draws straight to GL: one program (texture times the layer's
// alpha), the blend states of each mode, a quad a tile, the read-back.
struct BareGl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint program = 0, framebuffer = 0, target = 0, vbo = 0, vao = 0;
    // Filled layer by layer, each layer's tiles row by row. BM_BareGlFrame walks them with one
    // counter in the same order, so the two loops must stay in step.
    std::vector<GLuint> textures;  // per layer: one per tile, in the card's grid
    bool ready = false;
};
BareGl gGl;

// The benchmark's own context current on this thread, the card's let go
// first (the card's library keeps track of the context it made current).
void UseBareContext(void)
{
    // The card's library is told to leave first, since it tracks which context it made current.
    // Ours is then bound with no surface and draws only into its framebuffer.
    if (gGpu)
        gGpu->leaveThread();
    eglMakeCurrent(gGl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gGl.context);
}

GLuint Compile(GLenum kind, const char *text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Builds once. Any failure returns false with ready still unset, so the next call tries again.
// Setup is needed first for gNodes and the layers' tile grids.
bool SetupBareGl()
{
    if (gGl.ready)
        return true;
    Setup();
    auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getDisplay)
        return false;
    gGl.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (gGl.display == EGL_NO_DISPLAY || !eglInitialize(gGl.display, &major, &minor))
        return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    // A context without a config, on Mesa's surfaceless display: all drawing goes to the
    // framebuffer texture made below.
    gGl.context = eglCreateContext(gGl.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (gGl.context == EGL_NO_CONTEXT)
        return false;
    UseBareContext();
    // Pixel coordinates to clip space: (p + 0.5) * 2 / size - 1. With the 0.5 subtracted in
    // BM_BareGlFrame, x = 0 lands on -1 and x = 1280 on +1, and scene row y lands in framebuffer
    // row y. glReadPixels returns that row first, so memory order matches the layer's.
    const char *vs =
        "#version 300 es\nlayout(location=0) in vec4 p; layout(location=1) in vec2 t; out vec2 v;"
        "void main(){ gl_Position = vec4((p.xy + 0.5) * vec2(2.0/1280.0, 2.0/720.0) - 1.0, 0.0, 1.0);"
        " v = t; }";
    // The fragment shader returns the texel as sampled.
    const char *fs = "#version 300 es\nprecision highp float; in vec2 v; uniform sampler2D s; out vec4 c;"
                     "void main(){ c = texture(s, v); }";
    gGl.program = glCreateProgram();
    glAttachShader(gGl.program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(gGl.program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(gGl.program);
    // The 1280 x 720 target behind the framebuffer, which the draws land on and glReadPixels
    // reads.
    glGenTextures(1, &gGl.target);
    glBindTexture(GL_TEXTURE_2D, gGl.target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    glGenFramebuffers(1, &gGl.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gGl.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gGl.target, 0);
    glGenVertexArrays(1, &gGl.vao);
    glGenBuffers(1, &gGl.vbo);
    std::vector<uint8_t> staging;
    for (int i = 0; i < 9; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        const LayerTextureGrid &g = l->textureGrid;
        int y0 = 0;
        for (int r = 0; r < g.tileRows; r++) {
            int x0 = 0;
            for (int c = 0; c < g.tileColumns; c++) {
                int w = g.tileWidths[c], h = g.tileHeights[r];
                // Zeroed per tile, so any part of a tile beyond the layer's width or height
                // uploads as clear pixels.
                staging.assign((size_t)w * h * 4, 0);
                for (int y = 0; y < h && y0 + y < l->height; y++)
                    for (int x = 0; x < w && x0 + x < l->width; x++)
                        memcpy(&staging[((size_t)y * w + x) * 4],
                               l->pixels + ((size_t)(y0 + y) * l->width + x0 + x) * 4, 4);
                GLuint t;
                glGenTextures(1, &t);
                glBindTexture(GL_TEXTURE_2D, t);
                glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
                // The layer's bytes go up as they lie in memory, as RGBA.
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, staging.data());
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                gGl.textures.push_back(t);
                x0 += w;
            }
            y0 += g.tileHeights[r];
        }
    }
    gGl.ready = true;
    return true;
}

// Mode must be 0..9. Entry 2 gives dst - src*srcAlpha, 3 gives dst*src, 5 gives src*(1 - dst) +
// dst, 6 and 7 take the larger and smaller value, and 4 and 8 replace the destination.
void BareBlend(int mode)
{
    struct {
        GLenum src, dst, op;
    } const k[10] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
                     {GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
                     {GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
                     {GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD},
                     {GL_ONE, GL_ZERO, GL_FUNC_ADD},
                     {GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_FUNC_ADD},
                     {GL_ONE, GL_ONE, GL_MAX},
                     {GL_ONE, GL_ONE, GL_MIN},
                     {GL_ONE, GL_ZERO, GL_FUNC_ADD},
                     {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD}};
    glBlendFunc(k[mode].src, k[mode].dst);
    glBlendEquation(k[mode].op);
}

void BM_BareGlFrame(benchmark::State &state)
{
    // The comma runs Setup before testing gCard. The bare draws need the card's tile grids, so
    // they skip without a device too.
    if (!gCard && (Setup(), !gCard)) {
        state.SkipWithError("no device");
        return;
    }
    if (!SetupBareGl()) {
        state.SkipWithError("no context");
        return;
    }
    std::vector<uint8_t> pixels((size_t)kW * kH * 4);
    UseBareContext();
    double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, gGl.framebuffer);
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 0);
        // Cleared to transparent black, then the background is drawn over it with mode 0.
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(gGl.program);
        glEnable(GL_BLEND);
        glBindVertexArray(gGl.vao);
        glBindBuffer(GL_ARRAY_BUFFER, gGl.vbo);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        size_t t = 0;
        for (int i = 0; i < 9; i++) {
            LayerObject *l = (LayerObject *)gNodes[i]->payload;
            BareBlend(l->blendMode);
            const LayerTextureGrid &g = l->textureGrid;
            float top = (float)l->y - 0.5f;
            for (int r = 0; r < g.tileRows; r++) {
                float left = (float)l->x - 0.5f, bottom = top + (float)g.tileHeights[r];
                for (int c = 0; c < g.tileColumns; c++, t++) {
                    float right = left + (float)g.tileWidths[c];
                    // Six floats a vertex: x, y, z = 0, w = 1, u, v. Hence the stride of 24 and
                    // texture coordinates at byte 16. The strip runs bottom-left, bottom-right,
                    // top-left, top-right, with u and v covering the whole tile texture.
                    const float quad[4][6] = {{left, bottom, 0, 1, 0, 1},
                                              {right, bottom, 0, 1, 1, 1},
                                              {left, top, 0, 1, 0, 0},
                                              {right, top, 0, 1, 1, 0}};
                    // Each tile's four vertices replace the buffer's contents, one upload a draw.
                    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
                    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, (const void *)0);
                    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, (const void *)16);
                    glBindTexture(GL_TEXTURE_2D, gGl.textures[t]);
                    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                    left = right;
                }
                top = bottom;
            }
        }
        // Reading back waits for every draw, so each pass times a finished frame.
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    // Leaves no context current on this thread, so the card's library finds none of ours bound.
    eglMakeCurrent(gGl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    SetCounters(state, cpu0);
}

// The software compositor on the same scene, the whole picture each frame.
void BM_CompositorFrame(benchmark::State &state)
{
    // Switches all nine layers to the software path and the compositor's modes, and turns GPU
    // drawing off for the loop. Afterwards the card state is restored, with textureKind 1 only
    // when a device exists.
    Setup();
    for (int i = 0; i < 9; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        l->textureKind = 0;
        l->blendMode = (uint8_t)(i == 0 ? BLEND_NORMAL : kStack[i - 1].softMode);
    }
    uint8_t drawing = gGpuDrawing;
    gGpuDrawing = 0;
    double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        // Marking the whole root dirty makes RenderWindow redraw every pixel each pass rather than
        // nothing after the first. The reset leaves the next pass starting clean.
        MarkLayerWhollyDirty(gRoot);
        RenderWindow(gWindows[0]);
        ResetAllDirtyRects();
    }
    gGpuDrawing = drawing;
    for (int i = 0; i < 9; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        l->textureKind = gCard ? 1 : 0;
        l->blendMode = (uint8_t)(i == 0 ? 0 : kStack[i - 1].cardMode);
    }
    SetCounters(state, cpu0);
}

// A 1280x720 layer cut into its tiles and filled, against one
// glTexSubImage2D of the same pixels into a texture of that size.
void BM_UploadLayer(benchmark::State &state)
{
    Setup();
    if (!gCard) {
        state.SkipWithError("no device");
        return;
    }
    LayerObject *bg = (LayerObject *)gNodes[0]->payload;
    TextureUploadParams &p = gTextureUploadParams;
    double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        // Filled anew on every pass, so every upload starts from the same parameters.
        p.width = kW;
        p.height = kH;
        p.maxTileWidth = 512;
        p.maxTileHeight = 256;
        // The background is both the source of the pixels and the owner of the tiles, so each pass
        // refills its own textures.
        p.pixelLayer = p.textureLayer = bg;
        UploadLayerTextures(kUploadRefill);
        gGpu->clear(gD3D.device, 0);  // waits for nothing; keeps the driver's queue moving
    }
    SetCounters(state, cpu0);
}

void BM_BareTexSubImage(benchmark::State &state)
{
    if (!SetupBareGl()) {
        state.SkipWithError("no context");
        return;
    }
    LayerObject *bg = (LayerObject *)gNodes[0]->payload;
    UseBareContext();
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        // The full frame into one texture of the same size. glFlush submits each upload before the
        // next pass.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, bg->pixels);
        glFlush();
    }
    glDeleteTextures(1, &t);
    eglMakeCurrent(gGl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    SetCounters(state, cpu0);
}

// UseRealTime makes Mpix/s a rate over the clock; cpu_ms carries the CPU time of every thread.
BENCHMARK(BM_CardFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The library's default main with its console reporter; these runs print no summary table.
BENCHMARK_MAIN();
