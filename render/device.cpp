// Making the card's device: the adapter of window 0's monitor, the device
// through the ladder of vertex processing, the capabilities once a run, the
// fixed states and the window-sized textures, then the built-in effect.
#include "render/device.h"
#include "render/emote_draw.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/display_state.h"
#include "core/engine_options.h"
#include "core/errors.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/blend/span_kernels.h"
#include "platform/display.h"
#include "platform/window.h"
#include "render/builtin_effect.h"
#include "script/commands/small_commands.h"

Direct3DState gD3D;
const GpuApi *gGpu;
// This limit holds until CheckDeviceCaps replaces it with the card's own.
TextureSizeLimit gMaxTextureSize = {256, 256};
EmoteRenderHooks gEmoteRenderHooks;
// Called with the adapter from the first CreateD3DObject only, and again after ResetDeviceChecks.
void (*gListDisplayModesHook)(int adapter);

namespace {

// "[DX]オブジェクトを生成できませんでした。"
const char kDxObjectText[] =
    "[DX]\x83I\x83u\x83W\x83"
    "F\x83N\x83g\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "[DX]現在のディスプレイモードを取得できませんでした。(DispNo.%d)"
const char kDxDisplayModeText[] =
    "[DX]\x8C\xBB\x8D\xDD\x82\xCC\x83"
    "f\x83"
    "B\x83X\x83v\x83\x8C\x83"
    "C\x83\x82\x81[\x83h\x82\xF0\x8E\xE6\x93\xBE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B(DispNo.%d)";
// "バックバッファサーフェス取得に失敗しました。"
const char kBackBufferText[] =
    "\x83o\x83"
    "b\x83N\x83o\x83"
    "b\x83t\x83@\x83T\x81[\x83t\x83"
    "F\x83X\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B";
// "オフスクリーンサーフェスを生成できませんでした。"
const char kOffscreenText[] =
    "\x83I\x83t\x83X\x83N\x83\x8A\x81[\x83\x93\x83T\x81[\x83t\x83"
    "F\x83X\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"
const char kDeviceLadderText[] =
    "[Direct3D\x8F\x89\x8A\xFA\x89\xBB\x83G\x83\x89\x81[]Direct3D\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B";
// "環境チェック"
const char kCapsCaption[] = "\x8A\xC2\x8B\xAB\x83`\x83"
                            "F\x83"
                            "b\x83N";
// "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n[tessaly.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直していただければ動作いたします。"
const char kCapsText[] =
    "\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x82\xC9\x83s\x83N\x83Z\x83\x8B\x83V\x83"
    "F\x81[\x83_ 2.0\x88\xC8\x8D~ \x82\xAA\x8E\xC0\x91\x95\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\r\n\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x82\xAA\x90\x84\x8F\xA7\x83X\x83y\x83"
    "b\x83N(\x81\xA6"
    "DirectX9.0 \x82\xC9\x91\xCE\x89\x9E\x82\xB5\x82\xBD"
    "AGP/PCI-E\x90\xDA\x91\xB1\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x81"
    "A\x82\xE0\x82\xB5\x82\xAD\x82\xCD\x83`\x83"
    "b\x83v\x83Z\x83"
    "b\x83g)\x82\xF0\r\n\x96\x9E\x82\xBD\x82\xB5\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x89\xC2\x94\\\x90\xAB\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\r\n\r\n[tessaly.exe]\x82\xF0\x8BN\x93\xAE\x82\xB5\x82\xC4\x92\xB8\x82\xAB\x81"
    "A\x83Q\x81[\x83\x80\x89\xE6\x96\xCA\x82\xCC\x95`\x89\xE6\x95\xFB\x96@\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x81y CPU(\x83o\x83"
    "C\x83\x8A\x83j\x83"
    "A) \x81z\x82\xC9\x83Z\x83"
    "b\x83g\x82\xB5\x82\xC4\r\n\x8BN\x93\xAE\x82\xB5\x92\xBC\x82\xB5\x82\xC4\x82\xA2\x82\xBD\x82\xBE\x82\xAF\x82\xEA\x82\xCE\x93\xAE\x8D\xEC\x82\xA2\x82\xBD\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";
// "Render テクスチャを生成できませんでした。"
const char kRenderTextureText[] =
    "Render \x83"
    "e\x83N\x83X\x83`\x83\x83\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "GetSS テクスチャを生成できませんでした。"
const char kCaptureTextureText[] =
    "GetSS \x83"
    "e\x83N\x83X\x83`\x83\x83\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "CreateVertexDeclaration エラー."
const char kDeclarationText[] = "CreateVertexDeclaration \x83G\x83\x89\x81[.";
// "エラー"
const char kCaptionErrorText[] = "\x83G\x83\x89\x81[";
// "WHITETEXBUF ERROR.", "BLACKTEXBUF ERROR."
const char kWhiteTextureText[] = "WHITETEXBUF ERROR.";
const char kBlackTextureText[] = "BLACKTEXBUF ERROR.";

// Each flag is set once and cleared only by ResetDeviceChecks, so the caps check and the mode
// listing run once between resets.
uint8_t sCapsChecked;
uint8_t sModesListed;

// The card's library, told the faults of KOTAVE_GPU when first opened.
const GpuApi *GpuLibrary(void)
{
    // The library is opened and configured only while gGpu is null. A null result leaves it null,
    // so the next call tries again.
    if (!gGpu && (gGpu = PlatGpu()) != nullptr)
        gGpu->configure(PlatGpuSettings());
    return gGpu;
}

// The adapter of the monitor nearest window 0's centre: the index of the
// first monitor of the same device name. gMonitorRect follows the monitor.
int ChooseAdapter(void)
{
    PlatRect r;
    int window = WindowHandleIndex(gWindows[0]);
    // When there is no window handle or rectangle, the adapter is 0 and gMonitorRect is left
    // unchanged.
    if (window < 0 || PlatWindowGetRect(window, &r) != 0)
        return 0;
    // The window's centre: x + w / 2, y + h / 2.
    int monitor = PlatMonitorFromPoint(r.w / 2 + r.x, r.h / 2 + r.y);
    PlatMonitor m;
    // In this case gMonitorRect takes the window's position with zero size, and CreateD3DObject
    // then sets a 0 x 0 gScreenSize.
    if (PlatMonitorGet(monitor, &m) != 0) {
        gMonitorRect = MonitorRect{r.x, r.y, 0, 0};
        return 0;
    }
    // A monitor with an empty name gives adapter 0 and leaves gMonitorRect unchanged.
    if (!m.name[0])
        return 0;
    gMonitorRect = MonitorRect{m.rect.x, m.rect.y, m.rect.w, m.rect.h};
    int count = PlatMonitorCount();
    // The lowest index whose name matches wins, so several entries with the same device name map
    // to the first of them.
    for (int i = 0; i < count; i++) {
        PlatMonitor other;
        if (PlatMonitorGet(i, &other) == 0 && strcmp(other.name, m.name) == 0)
            return i;
    }
    return 0;
}

// A window-sized texture of one colour from an in-memory BMP; 0 when it
// cannot be made.
GpuHandle SolidTexture(uint32_t colour)
{
    size_t size = 0;
    // The bitmap is the size of the back buffer, so SetPresentParameters has to have run first.
    uint8_t *bmp = MakeBmpInMemory(gD3D.backBufferWidth, gD3D.backBufferHeight, colour, &size);
    GpuHandle t = 0;
    if (bmp)
        gGpu->createTextureFromBmp(gD3D.device, bmp, size, gTextureFormat, &t);
    free(bmp);
    return t;
}

}  // namespace

int SetPresentParameters(void)
{
    // The game size of window 0, which a minimised window keeps: the device
    // never gets a 0 x 0 back buffer.
    const WindowRecord *w = gWindows[0];
    // For example, a window with width 0 gets a back buffer 1 wide.
    gD3D.backBufferWidth = w && w->width > 0 ? w->width : 1;
    gD3D.backBufferHeight = w && w->height > 0 ? w->height : 1;
    return 0;
}

int CreateD3DDeviceLadder(int adapter)
{
    SetPresentParameters();
    // The device is tried with hardware, then mixed, then software vertex processing.
    // gNoHardwareVertexProcessing skips the first step.
    static const uint32_t kLadder[] = {GPU_VP_HARDWARE, GPU_VP_MIXED, GPU_VP_SOFTWARE};
    for (uint32_t flags : kLadder) {
        if (flags == GPU_VP_HARDWARE && gNoHardwareVertexProcessing)
            continue;
        if (gGpu->createDevice(gD3D.direct3d, flags, gD3D.backBufferWidth, gD3D.backBufferHeight,
                               &gD3D.device) == GPU_OK) {
            // The adapter is recorded only when a device was made.
            gD3D.adapter = adapter;
            return 0;
        }
    }
    // After every step fails, the Direct3D object is released, so a later call has to create it
    // again.
    ShowMessageF(nullptr, kDeviceLadderText);
    ReleaseHandle(&gD3D.direct3d);
    return -1;
}

int CreateD3DObject(void)
{
    // The adapter is chosen first because choosing it sets gMonitorRect, which gScreenSize is
    // taken from.
    int adapter = ChooseAdapter();
    gScreenSize = DisplaySize{gMonitorRect.width, gMonitorRect.height};
    if (!GpuLibrary() || gGpu->create(&gD3D.direct3d) != GPU_OK) {
        ShowMessageF(nullptr, kDxObjectText);
        return -1;
    }
    PlatDisplayMode mode;
    // A failure here releases the Direct3D object and names the adapter in the message.
    if (PlatDisplayModeCurrent(adapter, &mode) != 0) {
        ReleaseHandle(&gD3D.direct3d);
        ShowMessageF(nullptr, kDxDisplayModeText, adapter);
        return -1;
    }
    if (!sModesListed) {
        sModesListed = 1;
        if (gListDisplayModesHook)
            gListDisplayModesHook(adapter);
    }
    if (CreateD3DDeviceLadder(adapter) != 0)
        return -1;
    // The back buffer and the read-back surface follow the device, and both are sized from gD3D's
    // back-buffer size.
    if (gGpu->getBackBuffer(gD3D.device, &gD3D.backBuffer) != GPU_OK) {
        ShowMessageF(kCaptionErrorText, kBackBufferText);
        return -1;
    }
    if (gGpu->createPlainSurface(gD3D.device, gD3D.backBufferWidth, gD3D.backBufferHeight, GPU_FMT_A8R8G8B8,
                                 &gD3D.readbackSurface) != GPU_OK) {
        ShowMessageF(kCaptionErrorText, kOffscreenText);
        return -1;
    }
    return 0;
}

int CheckDeviceCaps(void)
{
    // Later calls return 0 at once. If getDeviceCaps fails, the 256 x 256 limit stays and the
    // check still counts as done.
    if (sCapsChecked)
        return 0;
    sCapsChecked = 1;
    GpuCaps caps;
    if (gGpu->getDeviceCaps(gD3D.device, &caps) != GPU_OK)
        return 0;
    gMaxTextureSize = TextureSizeLimit{caps.maxTextureWidth, caps.maxTextureHeight};
    // A result of 1 makes InitDirect3D stop after showing the box.
    if (caps.pixelShaderVersion < 0x200) {
        ShowMessageF(kCapsCaption, kCapsText);
        return 1;
    }
    return 0;
}

int SetDeviceStates(void)
{
    // No culling lets rotated quads show whichever side faces the viewer. Depth and lighting are
    // off, and alpha blending stays on for every mode. The results are not checked.
    static const uint32_t kStates[][2] = {
        {GPU_RS_CULLMODE, GPU_CULL_NONE}, {GPU_RS_ZENABLE, 0},  {GPU_RS_ZWRITEENABLE, 0},
        {GPU_RS_ZFUNC, GPU_CMP_NEVER},    {GPU_RS_LIGHTING, 0}, {GPU_RS_ALPHABLENDENABLE, 1},
        {GPU_RS_DITHERENABLE, 0},
    };
    for (const auto &s : kStates)
        gGpu->setRenderState(gD3D.device, s[0], s[1]);
    int w = gD3D.backBufferWidth, h = gD3D.backBufferHeight;
    // Both textures are back-buffer sized. A failure returns -1, and InitDirect3D then releases
    // the device and the Direct3D object.
    if (gGpu->createTexture(gD3D.device, w, h, gTextureFormat, &gD3D.layerTexture) != GPU_OK) {
        ShowMessageF(nullptr, kRenderTextureText);
        return -1;
    }
    gGpu->getSurfaceLevel(gD3D.layerTexture, &gD3D.layerTextureSurface);
    if (gGpu->createTexture(gD3D.device, w, h, gTextureFormat, &gD3D.captureTexture) != GPU_OK) {
        ShowMessageF(nullptr, kCaptureTextureText);
        return -1;
    }
    // Clamped addressing stops tile edges from sampling the opposite side.
    for (int stage = 0; stage < 2; stage++) {
        gGpu->setSamplerState(gD3D.device, stage, GPU_SAMP_ADDRESSU, GPU_ADDRESS_CLAMP);
        gGpu->setSamplerState(gD3D.device, stage, GPU_SAMP_ADDRESSV, GPU_ADDRESS_CLAMP);
    }
    // The solid textures are made only with gGpuDrawing. A failure shows its box but init goes on
    // with that texture at 0.
    if (gGpuDrawing) {
        if (!(gD3D.whiteTexture = SolidTexture(0xFFFFFFFF)))
            ShowMessageF("", kWhiteTextureText);
        if (!(gD3D.blackTexture = SolidTexture(0xFF000000)))
            ShowMessageF("", kBlackTextureText);
    }
    return 0;
}

int CreateVertexDeclaration(void)
{
    // The screen vertex: position, colour, eight texture sets.
    GpuVertexElement e[10] = {{0, 0, GPU_DECLTYPE_FLOAT4, 0, GPU_DECLUSAGE_POSITIONT, 0},
                              {0, 16, GPU_DECLTYPE_D3DCOLOR, 0, GPU_DECLUSAGE_COLOR, 0}};
    for (int i = 0; i < 8; i++)
        e[2 + i] = GpuVertexElement{0, (uint16_t)(20 + 8 * i), GPU_DECLTYPE_FLOAT2,
                                    0, GPU_DECLUSAGE_TEXCOORD, (uint8_t)i};
    // InitDirect3D ignores this result, so a failed declaration does not stop init.
    if (gGpu->createVertexDeclaration(gD3D.device, e, 10, &gD3D.vertexDeclaration) != GPU_OK) {
        ShowMessageF("", kDeclarationText);
        return 1;
    }
    gGpu->setVertexDeclaration(gD3D.device, gD3D.vertexDeclaration);
    return 0;
}

int InitDirect3D(void)
{
    // EGL's start on a thread of its own (StartCardEarly) ends first.
    PlatGpuJoinEarly();
    // InitDirect3D returns 1 from any failed step except SetDeviceStates, which passes on its own
    // result.
    if (CreateD3DObject() != 0)
        return 1;
    if (gEmoteAvailable && gEmoteRenderHooks.resetTransforms)
        gEmoteRenderHooks.resetTransforms();
    if (gEmoteAvailable && gEmoteRenderHooks.initDevice)
        gEmoteRenderHooks.initDevice(EmoteDeviceTable());
    if (CheckDeviceCaps() != 0)
        return 1;
    int rc = SetDeviceStates();
    if (rc != 0) {
        // This is the only failure in InitDirect3D that releases the device and the Direct3D
        // object here.
        ReleaseHandle(&gD3D.device);
        ReleaseHandle(&gD3D.direct3d);
        return rc;
    }
    CreateVertexDeclaration();
    if (CreateBuiltinEffect() != 0)
        return 1;
    return 0;
}

void ResetDeviceChecks(void)
{
    // After this, the next InitDirect3D reads the caps and lists the display modes again.
    sCapsChecked = 0;
    sModesListed = 0;
}

uint8_t *MakeBmpInMemory(int width, int height, uint32_t colour, size_t *size)
{
    // The bound keeps the total, 54 header bytes plus 4 per pixel, within the 32-bit size field.
    if (width <= 0 || height <= 0 || (uint64_t)width * (uint64_t)height > (UINT32_MAX - 54) / 4)
        return nullptr;
    // For example, 640 x 480 gives 1228800 pixel bytes and a total of 1228854.
    size_t pixels = (size_t)width * height * 4, total = pixels + 54;
    uint8_t *b = (uint8_t *)KtMalloc(total);
    if (!b)
        return nullptr;
    memset(b, 0, 54);
    auto put32 = [b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (uint8_t)(v >> (8 * i));
    };
    // The header holds the file size at 2, pixel offset 54 at 10, info size 40 at 14, width, a
    // positive height (rows stored bottom-up), 1 plane at 26 and 32 bits at 28. The zeroed rest
    // means no compression.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, (uint32_t)total);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    b[26] = 1;
    b[28] = 32;
    // Colour 0 zeroes the pixels. Any other colour is written to every 4-byte pixel.
    if (colour == 0)
        ZeroSpan(b + 54, pixels);
    else
        FillSpanDwords(b + 54, pixels, colour);
    *size = total;
    return b;
}
