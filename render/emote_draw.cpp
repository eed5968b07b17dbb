/*
 * Lets E-mote players draw through the card's device. DrawEmoteLayer makes a layer's tile 0 the
 * render target and records its size in sTargetWidth/sTargetHeight. It then places, scales and
 * turns the player, fills gEmoteTransforms, applies any pending time and asks the library to draw.
 * The library calls back through kEmoteDevice, and DeviceDrawStrip projects each strip with
 * gEmoteTransforms into pixels of that target. AdvanceEmoteClock stores per-slot pending
 * milliseconds in gEmotePlayers, which are spent either at the next clock tick or at the layer's
 * next draw, whichever comes first.
 */
#include "render/emote_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "graphics/compositor.h"
#include "graphics/emote_players.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "render/card_frame.h"
#include "render/device.h"
#include "render/layer_textures.h"
#include "script/commands/small_commands.h"

// Written by SetEmoteTransforms and read by DeviceDrawStrip for every strip, so it must be set
// before the player is drawn.
EmoteTransforms gEmoteTransforms;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The size of the target the library draws into (the layer's tile 0).
int32_t sTargetWidth = 1, sTargetHeight = 1;
// Reused between strips so only a longer strip grows it; holds vertices already in target pixels.
std::vector<ScreenVertex> sStrip;

// A null layer and a layer without a player both give null, so each player call below does nothing
// for them.
void *PlayerOf(const LayerObject *layer) { return layer ? layer->textures.emotePlayer : nullptr; }

void Identity(double m[4][4])
{
    // m is a pointer here, so the size is spelt out rather than taken with sizeof m.
    memset(m, 0, sizeof(double) * 16);
    for (int i = 0; i < 4; i++)
        m[i][i] = 1;
}

// D3DXMatrixLookAtLH.
void LookAtLH(double m[4][4], const double eye[3], const double at[3], const double up[3])
{
    // A zero-length vector is left as it is instead of being divided by zero.
    auto normalise = [](double v[3]) {
        double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (n > 0)
            for (int i = 0; i < 3; i++)
                v[i] /= n;
    };
    auto cross = [](const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto dot = [](const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Forward axis is at minus eye, right is up × forward, and true up is forward × right. These
    // fill the first three columns, and the bottom row is the eye moved onto each axis.
    double z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]}, x[3], y[3];
    normalise(z);
    cross(up, z, x);
    normalise(x);
    cross(z, x, y);
    Identity(m);
    for (int i = 0; i < 3; i++) {
        m[i][0] = x[i];
        m[i][1] = y[i];
        m[i][2] = z[i];
    }
    m[3][0] = -dot(x, eye);
    m[3][1] = -dot(y, eye);
    m[3][2] = -dot(z, eye);
}

// v (x, y, z, 1) times m, row vector.
void Transform(const double v[4], const double m[4][4], double out[4])
{
    for (int c = 0; c < 4; c++)
        out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + v[3] * m[3][c];
}

// Rows of the library's packed BGRA image are copied into a lockable surface and then sent to
// level 0 of a new texture. On any failure the texture is released and *out stays 0.
int DeviceCreateTexture(void *, int32_t w, int32_t h, const uint8_t *bgra, uint64_t *out)
{
    *out = 0;
    if (!gGpu || !gD3D.device || w <= 0 || h <= 0 || !bgra)
        return -1;
    GpuHandle texture = 0, level = 0, plain = 0;
    if (gGpu->createTexture(gD3D.device, w, h, GPU_FMT_A8R8G8B8, &texture) != GPU_OK)
        return -1;
    int rc = -1;
    GpuLockedRect r;
    if (gGpu->getSurfaceLevel(texture, &level) == GPU_OK &&
        gGpu->createPlainSurface(gD3D.device, w, h, GPU_FMT_A8R8G8B8, &plain) == GPU_OK &&
        gGpu->lockRect(plain, &r) == GPU_OK) {
        // Rows are copied one at a time because the surface pitch can be wider than w * 4.
        for (int y = 0; y < h; y++)
            memcpy((uint8_t *)r.bits + (size_t)y * r.pitch, bgra + (size_t)y * w * 4, (size_t)w * 4);
        gGpu->unlockRect(plain);
        rc = gGpu->updateSurface(gD3D.device, plain, level) == GPU_OK ? 0 : -1;
    }
    // The level and the plain surface are released whether or not the upload worked; only the
    // texture itself is handed to the library.
    ReleaseHandle(&plain);
    ReleaseHandle(&level);
    if (rc < 0) {
        ReleaseHandle(&texture);
        return -1;
    }
    *out = texture;
    return 0;
}

void DeviceReleaseTexture(void *, uint64_t texture)
{
    if (gGpu && texture)
        gGpu->release(texture);
}

// The library's strip through the transforms onto the current target, its
// texture modulated by the vertex colour and blended by its alpha.
int DeviceDrawStrip(void *, uint64_t texture, const KtEmoteVertex *v, int32_t count)
{
    // A triangle strip needs three vertices for its first triangle.
    if (!gGpu || !gD3D.device || !v || count < 3)
        return -1;
    const EmoteTransforms &t = gEmoteTransforms;
    double wv[4][4], wvp[4][4];
    // Each row of world is multiplied by view, then by projection, giving one
    // world-view-projection matrix for the whole strip.
    for (int r = 0; r < 4; r++) {
        Transform(t.world[r], t.view, wv[r]);
    }
    for (int r = 0; r < 4; r++)
        Transform(wv[r], t.projection, wvp[r]);
    sStrip.resize((size_t)count);
    for (int32_t i = 0; i < count; i++) {
        double p[4] = {v[i].x, v[i].y, v[i].z, 1}, c[4];
        Transform(p, wvp, c);
        // With the projection set here, w is the depth in front of the eye. A vertex at or behind
        // it fails the whole strip rather than being drawn inverted.
        if (!(c[3] > 1e-9))
            return -1;  // behind the eye
        ScreenVertex &s = sStrip[(size_t)i];
        memset(&s, 0, sizeof s);
        // Projected coordinates from -1 to 1 become target pixels with y flipped. For a 640 x 480
        // tile, (0, 0) lands at (320, 240) and y = 1 lands at row 0.
        s.x = (float)((c[0] / c[3] + 1) * 0.5 * sTargetWidth);
        s.y = (float)((1 - c[1] / c[3]) * 0.5 * sTargetHeight);
        s.z = 0;
        // z 0 and rhw 1 mark the vertices as already in screen space, so the device draws them at
        // these pixels.
        s.rhw = 1;
        s.colour = v[i].colour;
        s.tex[0][0] = v[i].u;
        s.tex[0][1] = v[i].v;
    }
    GpuHandle d = gD3D.device;
    // The pixel shader is cleared so the fixed stages below apply: texture times vertex colour,
    // blended over the target by its alpha.
    gGpu->setPixelShader(d, 0);
    gGpu->setRenderState(d, GPU_RS_ALPHABLENDENABLE, 1);
    gGpu->setRenderState(d, GPU_RS_SRCBLEND, GPU_BLEND_SRCALPHA);
    gGpu->setRenderState(d, GPU_RS_DESTBLEND, GPU_BLEND_INVSRCALPHA);
    gGpu->setRenderState(d, GPU_RS_BLENDOP, GPU_BLENDOP_ADD);
    gGpu->setTextureStageState(d, 0, GPU_TSS_COLOROP, GPU_TOP_MODULATE);
    gGpu->setTextureStageState(d, 0, GPU_TSS_COLORARG1, GPU_TA_TEXTURE);
    gGpu->setTextureStageState(d, 0, GPU_TSS_COLORARG2, GPU_TA_DIFFUSE);
    gGpu->setTextureStageState(d, 0, GPU_TSS_ALPHAOP, GPU_TOP_MODULATE);
    gGpu->setTextureStageState(d, 0, GPU_TSS_ALPHAARG1, GPU_TA_TEXTURE);
    gGpu->setTextureStageState(d, 0, GPU_TSS_ALPHAARG2, GPU_TA_DIFFUSE);
    gGpu->setTextureStageState(d, 1, GPU_TSS_COLOROP, GPU_TOP_DISABLE);
    gGpu->setTextureStageState(d, 1, GPU_TSS_ALPHAOP, GPU_TOP_DISABLE);
    if (gGpu->setTexture(d, 1, 0) != GPU_OK || gGpu->setTexture(d, 0, texture) != GPU_OK)
        return -1;
    // A strip of count vertices makes count - 2 triangles.
    return gGpu->drawPrimitiveUP(d, GPU_PT_TRIANGLESTRIP, count - 2, sStrip.data(), sizeof(ScreenVertex)) ==
            GPU_OK
        ? 0
        : -1;
}

// Each callback ignores its first argument.
const KtEmoteDevice kEmoteDevice = {sizeof(KtEmoteDevice), nullptr, DeviceCreateTexture, DeviceReleaseTexture,
                                    DeviceDrawStrip};

// Returns the first slot holding the layer, or -1 when it has none.
int FindSlot(const LayerObject *layer)
{
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        if (gEmotePlayers.layer[i] == layer)
            return i;
    }
    return -1;
}

void ReleaseAllHook(void) { ReleaseAllEmotePlayers(); }

}  // namespace

void SetEmotePlayerPosition(LayerObject *layer, double x, double y)
{
    if (PlayerOf(layer))
        gEmoteDll.api.setPosition(PlayerOf(layer), (float)x, (float)y, 0.0f, 0.0f);
}

void SetEmotePlayerScale(LayerObject *layer, double scale)
{
    if (PlayerOf(layer))
        gEmoteDll.api.setScale(PlayerOf(layer), (float)scale, 0.0f, 0.0f);
}

void SetEmotePlayerRotation(LayerObject *layer, double angle)
{
    if (PlayerOf(layer))
        gEmoteDll.api.setRotation(PlayerOf(layer), (float)angle, 0.0f, 0.0f);
}

void AdvanceEmotePlayer(LayerObject *layer, double milliseconds)
{
    // 0.06 turns milliseconds into frames at 60 a second: 1000 ms becomes 60 and 16 ms becomes
    // 0.96.
    if (PlayerOf(layer))
        gEmoteDll.api.advance(PlayerOf(layer), (float)(milliseconds * 0.06));
}

void DrawEmotePlayer(LayerObject *layer)
{
    if (PlayerOf(layer))
        gEmoteDll.api.draw(PlayerOf(layer));
}

void SetEmoteTransforms(double W, double H, double x, double y, double angle)
{
    if (!gGpu || !gD3D.device)
        return;
    // A view without width divides by nothing, as one without height would.
    if (H == 0 || W == 0)
        W = H = 1;
    EmoteTransforms &t = gEmoteTransforms;
    Identity(t.world);
    // Degrees become radians, negated, and the world turns about z.
    double a = -2 * kPi * angle / 360;
    t.world[0][0] = std::cos(a);
    t.world[0][1] = std::sin(a);
    t.world[1][0] = -std::sin(a);
    t.world[1][1] = std::cos(a);
    // The eye sits half the view height above the z = 0 plane and looks one unit toward it, with
    // up toward -y.
    double eye[3] = {-0.5 - x, 0.5 - y, 0.5 * H}, at[3] = {-0.5 - x, 0.5 - y, 0.5 * H - 1},
           up[3] = {0, -1, 0};
    LookAtLH(t.view, eye, at, up);
    // Negating the first column mirrors x.
    t.view[0][0] = -t.view[0][0];
    memset(t.projection, 0, sizeof t.projection);
    // Clip w equals the view depth, which is 0.5 * H at z = 0. So x ends at 2x/W and y at 2y/H:
    // for W 800 and H 600, x 400 reaches the right edge.
    t.projection[0][0] = H / W;
    t.projection[1][1] = 1;
    t.projection[2][2] = 1;
    t.projection[2][3] = 1;
}

void ResetEmoteTransforms(void)
{
    if (gEmoteAvailable)
        SetEmoteTransforms(1, 1, 0, 0, 0.0);
}

int IsAnyEmoteAnimating(void)
{
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        void *p = PlayerOf(gEmotePlayers.layer[i]);
        if (!p)
            continue;
        // Only the low byte of each answer is compared with 1.
        if ((gEmoteDll.api.isAnimating(p) & 0xFF) == 1 || (gEmoteDll.api.isPlaying(p, "") & 0xFF) == 1)
            return 1;
    }
    return 0;
}

void ReleaseEmotePlayer(LayerObject *layer)
{
    void *p = PlayerOf(layer);
    if (!p)
        return;
    // Every slot holding the layer is cleared, duplicates included, so the clock can no longer
    // advance the released player.
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        if (gEmotePlayers.layer[i] == layer) {
            gEmotePlayers.layer[i] = nullptr;
            gEmotePlayers.pendingMs[i] = 0;
        }
    }
    gEmoteDll.api.releasePlayer(p);
    layer->textures.emotePlayer = nullptr;
    // Kind 0 means the texture walks and the upload no longer treat the layer as a player target.
    layer->textureKind = 0;
}

void ReleaseAllEmotePlayers(void)
{
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        LayerObject *l = gEmotePlayers.layer[i];
        if (l)
            ReleaseEmotePlayer(l);
        gEmotePlayers.layer[i] = nullptr;
    }
    // The driver context goes only after every player made in it.
    if (gEmoteDll.context) {
        gEmoteDll.api.releaseContext(gEmoteDll.context);
        gEmoteDll.context = nullptr;
    }
}

int MoveEmoteBinding(ObjectNode *from, ObjectNode *to)
{
    LayerObject *l0 = from ? (LayerObject *)from->payload : nullptr;
    LayerObject *l1 = to ? (LayerObject *)to->payload : nullptr;
    // Nothing happens for a missing layer, for the same layer twice, or when the source has no
    // player.
    if (!l0 || !l1 || l0 == l1 || !PlayerOf(l0))
        return 0;
    // The target's own player is released first so it is not lost when its pointer is overwritten.
    if (PlayerOf(l1))
        ReleaseEmotePlayer(l1);
    l1->textureKind = 2;
    l1->textures.emotePlayer = l0->textures.emotePlayer;
    // Slots move with the player, so its pending time follows it to the new layer.
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        if (gEmotePlayers.layer[i] == l0)
            gEmotePlayers.layer[i] = l1;
    }
    l0->textureKind = 1;
    l0->textures.emotePlayer = nullptr;
    return 0;
}

void DrawEmoteLayer(ObjectNode *node)
{
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    GpuHandle tile = LayerTile(layer, 0);
    if (!layer || !tile || !gGpu || !gD3D.device)
        return;
    GpuHandle surface = 0;
    uint32_t format = 0;
    if (gGpu->getSurfaceLevel(tile, &surface) == GPU_OK) {
        // The strip mapping uses this surface size, so it must be read before the library draws.
        gGpu->getSurfaceSize(surface, &sTargetWidth, &sTargetHeight, &format);
        gGpu->setRenderTarget(gD3D.device, surface);
    }
    gGpu->clear(gD3D.device, 0x00808080u);
    double hx = layer->scriptValueA / 100.0 * 0.5, hy = layer->gpuTreeOffset / 100.0 * 0.5;
    SetEmotePlayerPosition(layer, -hx, hy);
    // A zoomX of 10000 gives scale 1.0. The rotation turns hundredths of a degree into radians,
    // negated.
    SetEmotePlayerScale(layer, layer->zoomX / 10000.0);
    SetEmotePlayerRotation(layer, -layer->gpuRotation[2] * kPi / 180 / 100);
    double W = gD3D.backBufferWidth, H = gD3D.backBufferHeight;
    SetEmoteTransforms(W, H, layer->xFine / 100.0 - hx - W * 0.5, layer->yFine / 100.0 - hy - H * 0.5, 0);
    int slot = FindSlot(layer);
    // Time stored by the clock is spent before drawing and then zeroed, so the next tick cannot
    // apply it a second time.
    if (slot >= 0 && gEmotePlayers.pendingMs[slot] != 0) {
        AdvanceEmotePlayer(layer, gEmotePlayers.pendingMs[slot]);
        gEmotePlayers.pendingMs[slot] = 0;
    }
    DrawEmotePlayer(layer);
    // The back buffer becomes the target again before the tile's surface reference is dropped.
    gGpu->setRenderTarget(gD3D.device, gD3D.backBuffer);
    ReleaseHandle(&surface);
}

void AdvanceEmoteClock(uint32_t elapsedMs, uint32_t periodMs)
{
    if (!gEmoteAvailable)
        return;
    // Time left from the last tick, for players not drawn since then, is applied first so none is
    // lost when it is overwritten below.
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        LayerObject *l = gEmotePlayers.layer[i];
        if (l && PlayerOf(l) && gEmotePlayers.pendingMs[i] != 0) {
            AdvanceEmotePlayer(l, gEmotePlayers.pendingMs[i]);
            gEmotePlayers.pendingMs[i] = 0;
        }
    }
    // The work done so far is not the frame's length: an on-time frame
    // lasts its period, so a character keeps the clock's pace.
    uint32_t lasts = elapsedMs < periodMs ? periodMs : elapsedMs;
    // Elapsed 5 ms with a 16 ms period stores 16, elapsed 40 ms stores 40, and elapsed 12000 ms
    // stores 16.
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        if (PlayerOf(gEmotePlayers.layer[i]))
            gEmotePlayers.pendingMs[i] = lasts > 10000 ? 16.0f : (float)lasts;
    }
}

void AnimateEmotePlayers(void)
{
    if (gEmoteAvailable && IsAnyEmoteAnimating())
        gRedrawAll = 1;
}

const KtEmoteDevice *EmoteDeviceTable(void) { return &kEmoteDevice; }

// initDevice stays unset here.
void InstallEmoteRenderHooks(void)
{
    gEmoteRenderHooks.resetTransforms = ResetEmoteTransforms;
    gEmoteRenderHooks.releaseAllPlayers = ReleaseAllHook;
    gEmoteRenderHooks.drawPlayer = DrawEmoteLayer;
    gReleaseEmotePlayerHook = ReleaseEmotePlayer;
    gMoveEmoteBindingHook = MoveEmoteBinding;
}
