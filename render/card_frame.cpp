// Drawing window 0's layer tree on the card, and reading it back into the
// layer that asked.
#include "render/card_frame.h"

#include <cmath>
#include <cstring>

#include "core/engine_options.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/compositor.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "render/builtin_effect.h"
#include "render/device.h"
#include "render/layer_textures.h"
#include "render/read_back.h"
#include "script/commands/small_commands.h"

namespace {

// An emote target is only recognised while emotes are available. Its drawing goes through the
// emote hooks, and its placement, zoom and rotation are ignored.
bool IsEmoteTarget(const LayerObject *l) { return gEmoteAvailable && l->textureKind == 2; }

// The layer a path of a layer names, from the layer root; -1 when the path
// cannot be resolved.
int FindPathLayer(const char *path, LayerObject **out)
{
    *out = nullptr;
    // A missing or empty path is not an error: out stays null, so the layer is drawn without a
    // mask or reference.
    if (!path || !path[0])
        return 0;
    char resolved[kObjectPathMax];
    // A relative path is resolved against gLayerContext, or against an empty context when there is
    // none. Kind 1 means the path names a group.
    int kind = ResolveObjectPath(resolved, path, gLayerContext ? gLayerContext : "", 0);
    if (kind < 0)
        return -1;
    // A path that resolves but finds no node also yields null with 0. Only a failure to resolve
    // the path returns -1.
    ObjectNode *n = FindObjectByPath(gLayerRoot, resolved, kind == 1 ? LookupGroup : LookupObject);
    *out = n ? (LayerObject *)n->payload : nullptr;
    return 0;
}

// The blend modes whose vertex colour is the opacity; the others draw black.
bool ColourIsOpacity(int mode)
{
    // Modes 98 and 100 have no case in SetModeStates, so they keep the previous draw's stage
    // states but still get the opacity colour.
    switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 9:
    case 98:
    case 100: return true;
    default: return false;
    }
}

// The `stage` lambda sets these six values together on one stage: first the colour operation and
// its two arguments, then the alpha operation and its two arguments.
struct StageOps {
    uint32_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2;
};

// The states of one blend mode; false when a render state or a texture
// cannot be set (the draw ends). Modes outside the table keep the states
// of the draw before.
bool SetModeStates(int mode, uint32_t opacity)
{
    // The `stage` lambda ignores the results of setTextureStageState. Only the render states and
    // textures decide whether the draw fails. The `blend` lambda stops at the first refused state.
    GpuHandle d = gD3D.device;
    auto stage = [d](int s, StageOps o) {
        gGpu->setTextureStageState(d, s, GPU_TSS_COLOROP, o.colourOp);
        gGpu->setTextureStageState(d, s, GPU_TSS_COLORARG1, o.colourArg1);
        gGpu->setTextureStageState(d, s, GPU_TSS_COLORARG2, o.colourArg2);
        gGpu->setTextureStageState(d, s, GPU_TSS_ALPHAOP, o.alphaOp);
        gGpu->setTextureStageState(d, s, GPU_TSS_ALPHAARG1, o.alphaArg1);
        gGpu->setTextureStageState(d, s, GPU_TSS_ALPHAARG2, o.alphaArg2);
    };
    auto blend = [d](uint32_t src, uint32_t dst, uint32_t op) {
        return gGpu->setRenderState(d, GPU_RS_SRCBLEND, src) == GPU_OK &&
            gGpu->setRenderState(d, GPU_RS_DESTBLEND, dst) == GPU_OK &&
            gGpu->setRenderState(d, GPU_RS_BLENDOP, op) == GPU_OK;
    };
    const uint32_t TEX = GPU_TA_TEXTURE, DIF = GPU_TA_DIFFUSE, CUR = GPU_TA_CURRENT, TF = GPU_TA_TFACTOR;
    const uint32_t OFF = GPU_TOP_DISABLE, SEL = GPU_TOP_SELECTARG1, MOD = GPU_TOP_MODULATE,
                   MIX = GPU_TOP_BLENDCURRENTALPHA;
    // Texture times diffuse on stage 0, nothing after it.
    const StageOps modulated = {MOD, TEX, DIF, MOD, TEX, DIF}, disabled = {OFF, TEX, CUR, OFF, TEX, CUR};
    switch (mode) {
    case 0:
        // Mode 0 is plain alpha blending. Opacity sits in the texture factor's top byte (128 gives
        // 0x80000000), and stage 0's alpha is the texture alpha times that factor.
        if (gGpu->setRenderState(d, GPU_RS_TEXTUREFACTOR, opacity << 24) != GPU_OK)
            return false;
        stage(0, {SEL, TEX, CUR, MOD, TEX, TF});
        stage(1, {SEL, TEX, CUR, MOD, TEX, TF});
        // Stage 1's alpha is switched off again straight after it is set, and turning off stage
        // 2's colour ends the chain after stage 1.
        gGpu->setTextureStageState(d, 1, GPU_TSS_ALPHAOP, OFF);
        gGpu->setTextureStageState(d, 2, GPU_TSS_COLOROP, OFF);
        return blend(GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCALPHA, GPU_BLENDOP_ADD);
    // Mode 1 is additive: destination + source * alpha.
    case 1:
        stage(0, {SEL, TEX, CUR, MOD, TEX, DIF});
        stage(1, disabled);
        return blend(GPU_BLEND_SRCALPHA, GPU_BLEND_ONE, GPU_BLENDOP_ADD);
    // Mode 2 uses reverse subtraction: destination - source * alpha. The texture is modulated by
    // the diffuse opacity colour.
    case 2:
        stage(0, {MOD, DIF, TEX, MOD, DIF, TEX});
        stage(1, disabled);
        return blend(GPU_BLEND_SRCALPHA, GPU_BLEND_ONE, GPU_BLENDOP_REVSUBTRACT);
    // Mode 3 multiplies: the blend keeps destination * source colour. Stage 1 mixes the current
    // colour with white by the current alpha, so transparent texels turn white and leave the
    // destination as it was.
    case 3:
        if (gGpu->setTexture(d, 1, gD3D.whiteTexture) != GPU_OK ||
            gGpu->setRenderState(d, GPU_RS_TEXTUREFACTOR, 0xFFFFFFFF) != GPU_OK)
            return false;
        stage(0, {MOD, DIF, TEX, MOD, DIF, TEX});
        stage(1, {MIX, CUR, TEX, SEL, CUR, CUR});
        return blend(GPU_BLEND_ZERO, GPU_BLEND_SRCCOLOR, GPU_BLENDOP_ADD);
    // Mode 5 blends to source * (1 - destination) + destination. Stage 1 mixes with black by
    // alpha, so transparent texels add nothing.
    case 5:
        if (gGpu->setTexture(d, 1, gD3D.blackTexture) != GPU_OK)
            return false;
        stage(0, modulated);
        stage(1, {MIX, CUR, TEX, SEL, CUR, CUR});
        return blend(GPU_BLEND_INVDESTCOLOR, GPU_BLEND_ONE, GPU_BLENDOP_ADD);
    // Mode 6 keeps the larger of source and destination in each channel. The opacity acts only
    // through the diffuse colour, which darkens the source.
    case 6:
        stage(0, modulated);
        stage(1, disabled);
        return blend(GPU_BLEND_ONE, GPU_BLEND_ONE, GPU_BLENDOP_MAX);
    // Mode 7 keeps the smaller of the two in each channel. Stage 1 mixes with the white factor by
    // alpha, so transparent texels become white and MIN leaves the destination.
    case 7:
        if (gGpu->setRenderState(d, GPU_RS_TEXTUREFACTOR, 0xFFFFFFFF) != GPU_OK)
            return false;
        stage(0, modulated);
        stage(1, {MIX, CUR, TF, SEL, CUR, CUR});
        return blend(GPU_BLEND_ONE, GPU_BLEND_ONE, GPU_BLENDOP_MIN);
    // Mode 9 gives source * (1 - destination) + destination * (1 - source), that is s + d - 2sd.
    case 9:
        stage(0, modulated);
        stage(1, disabled);
        return blend(GPU_BLEND_INVDESTCOLOR, GPU_BLEND_INVSRCCOLOR, GPU_BLENDOP_ADD);
    // Unknown modes count as success and leave the stage and blend states exactly as the last draw
    // left them.
    default: return true;
    }
}

// Turns the quad by yaw, pitch and roll (radians) as D3DX's
// RotationYawPitchRoll does, the positions row vectors.
void RotateQuad(ScreenVertex q[4], double yaw, double pitch, double roll)
{
    // The matrix is applied to row vectors (p' = p * m), so each output coordinate is a column of
    // m.
    double cy = cos(yaw), sy = sin(yaw), cp = cos(pitch), sp = sin(pitch), cr = cos(roll), sr = sin(roll);
    const double m[3][3] = {{cr * cy + sr * sp * sy, sr * cp, -cr * sy + sr * sp * cy},
                            {-sr * cy + cr * sp * sy, cr * cp, sr * sy + cr * sp * cy},
                            {cp * sy, -sp, cp * cy}};
    // The rotation turns about the origin, which is why DrawLayerD3D first moves the anchor to the
    // origin and back afterwards.
    for (int i = 0; i < 4; i++) {
        double x = q[i].x, y = q[i].y, z = q[i].z;
        q[i].x = (float)(x * m[0][0] + y * m[1][0] + z * m[2][0]);
        q[i].y = (float)(x * m[0][1] + y * m[1][1] + z * m[2][1]);
        q[i].z = (float)(x * m[0][2] + y * m[1][2] + z * m[2][2]);
    }
}

}  // namespace

double SubPixelFraction(double p)
{
    // The cast truncates toward zero, so the fraction keeps p's sign. For example, p = 2.75 gives
    // t = 180224 and a fraction of 0.75. p = -1.25 gives t = -81920, and t / 65536 = -1, so the
    // fraction is -16384 / 65536 = -0.25.
    int64_t t = (int64_t)(p * 65536.0);
    return (double)(t - t / 65536 * 65536) / 65536.0;
}

void FillQuadVertices(ScreenVertex *v, uint32_t colour, double x, double y, double z, double u, double w)
{
    // Zeroing the whole vertex clears texture sets 1 to 7, which the declaration still describes.
    // Only set 0 gets coordinates.
    memset(v, 0, sizeof *v);
    v->x = (float)x;
    v->y = (float)y;
    v->z = (float)z;
    v->rhw = 1.0f;
    v->colour = colour;
    v->tex[0][0] = (float)u;
    v->tex[0][1] = (float)w;
}

// Only the positions move. rhw, colour and texture coordinates stay as they were.
void TransformQuadVertices(ScreenVertex quad[4], double dx, double dy, double dz)
{
    for (int i = 0; i < 4; i++) {
        quad[i].x = (float)(quad[i].x + dx);
        quad[i].y = (float)(quad[i].y + dy);
        quad[i].z = (float)(quad[i].z + dz);
    }
}

// This clears whichever render target is current. In RenderFrameD3D that is the back buffer
// without GPU layers, or the target the caller set with them.
void ClearBackBuffer(void) { gGpu->clear(gD3D.device, 0x00000000); }

void BeginCardScene(void)
{
    // This Begin has to be matched by EndEffect before endScene, as RenderFrameD3D does.
    gGpu->effectBegin(gD3D.effect);
    for (int stage = 0; stage < 2; stage++) {
        // Stages 0 and 1 get the same filters. The device receives each gSamplerFilters value plus
        // one.
        gGpu->setSamplerState(gD3D.device, stage, GPU_SAMP_MAGFILTER, gSamplerFilters[0] + 1u);
        gGpu->setSamplerState(gD3D.device, stage, GPU_SAMP_MINFILTER, gSamplerFilters[1] + 1u);
        gGpu->setSamplerState(gD3D.device, stage, GPU_SAMP_MIPFILTER, gSamplerFilters[2] + 1u);
    }
}

int DrawLayerD3D(LayerObject *layer, LayerObject *mask, LayerObject *ref, int opacityOn, int mode)
{
    // A layer without its first tile, or a frame without a device, draws nothing and returns 0
    // rather than an error.
    if (!layer || !LayerTile(layer, 0) || !gGpu || !gD3D.device)
        return 0;
    // Position, rotation and anchor are kept in hundredths, so xFine 1050 is 10.5 pixels. After
    // this division the zoom is still a percentage: zoomX 15000 gives ZX 150, and a 64-pixel tile
    // is drawn 96 wide.
    double X = layer->xFine / 100.0, Y = layer->yFine / 100.0;
    double ZX = layer->zoomX / 100.0, ZY = layer->zoomY / 100.0;
    double R[3] = {layer->gpuRotation[0] / 100.0, layer->gpuRotation[1] / 100.0,
                   layer->gpuRotation[2] / 100.0};
    double AX = layer->gpuAnchorX / 100.0, AY = layer->gpuAnchorY / 100.0;
    // An emote target is drawn at the origin, at 100 percent and unrotated.
    if (IsEmoteTarget(layer)) {
        X = Y = 0;
        ZX = ZY = 100;
        R[0] = R[1] = R[2] = 0;
    }
    // With opacityOn at 0, o is 0 and the opacity modes draw with an all-zero colour.
    uint32_t o = opacityOn ? (uint32_t)(layer->opacity < 0         ? 0
                                            : layer->opacity > 255 ? 255
                                                                   : layer->opacity)
                           : 0;
    // Opacity 0x80 becomes 0x80808080, so colour and alpha are both scaled.
    uint32_t colour = ColourIsOpacity(mode) ? o * 0x01010101u : 0xFF000000u;
    gGpu->setPixelShader(gD3D.device, 0);
    LayerObject *second = nullptr;
    int pass = -1;
    // The rule pass wins when both a mask and a reference are given, but only while maskEdge is
    // positive. Otherwise a reference selects the cross-fade pass.
    if (mask && layer->maskEdge > 0) {
        pass = kPassRule;
        second = mask;
    } else if (ref) {
        pass = kPassCrossFade;
        second = ref;
    }
    if (pass >= 0)
        gGpu->beginPass(gD3D.effect, pass);  // a refused pass still counts as begun
    const LayerTextureGrid &g = layer->textureGrid;
    const double toRadians = 3.14159265358979323846 / 180.0;
    int rc = 0;
    // The -0.5 shift lines pixel centres up with texel centres for pre-transformed vertices. It
    // also moves the quad by half a pixel.
    double T = Y - 0.5;
    // Tiles run row by row from the top. A failure breaks the inner loop, and the rc test here
    // then ends the outer loop.
    for (int j = 0; j < g.tileRows && rc == 0; j++) {
        // Each row starts again at the left edge. B carries the row's bottom edge into the next
        // row's T.
        double L = X - 0.5, B = T;
        for (int i = 0; i < g.tileColumns; i++) {
            int k = j * g.tileColumns + i;
            double W = g.tileWidths[i], H = g.tileHeights[j];
            // For example, L = 9.5 with ZX 100 and a 256-wide tile gives Rt = 265.5.
            double Rt = L + ZX * W / 100.0;
            B = T + ZY * H / 100.0;
            // Each edge's texture coordinate is shifted by a quarter of its sub-pixel fraction
            // over the tile size. For example, L = -0.5 with W 256 gives uL = -0.5 / 256 / 4,
            // about -0.00049. Whole-pixel edges keep 0 and 1.
            double uL = SubPixelFraction(L) / W / 4, uR = 1 + SubPixelFraction(Rt) / W / 4;
            double vT = SubPixelFraction(T) / H / 4, vB = 1 + SubPixelFraction(B) / H / 4;
            ScreenVertex q[4];
            // The order bottom-left, bottom-right, top-left, top-right makes the two triangles of
            // the strip.
            FillQuadVertices(&q[0], colour, L, B, 0, uL, vB);
            FillQuadVertices(&q[1], colour, Rt, B, 0, uR, vB);
            FillQuadVertices(&q[2], colour, L, T, 0, uL, vT);
            FillQuadVertices(&q[3], colour, Rt, T, 0, uR, vT);
            // The tile turns about the anchor: the anchor is moved to the origin, the tile is
            // rotated, and the anchor is moved back. The degrees are converted to radians for
            // RotateQuad.
            TransformQuadVertices(q, -AX, -AY, 0);
            RotateQuad(q, R[0] * toRadians, R[1] * toRadians, R[2] * toRadians);
            TransformQuadVertices(q, AX, AY, 0);
            // The mask or reference is sampled from its tile with the same index k, over the same
            // quad as the layer's tile.
            GpuHandle tile = LayerTile(layer, k), other = second ? LayerTile(second, k) : 0;
            // Textures are set before SetModeStates, because modes 3 and 5 replace stage 1's
            // texture with the white or black one.
            if (gGpu->setTexture(gD3D.device, 2, 0) != GPU_OK ||
                gGpu->setTexture(gD3D.device, 0, tile) != GPU_OK ||
                gGpu->setTexture(gD3D.device, 1, other) != GPU_OK || !SetModeStates(mode, o)) {
                rc = -1;
                break;
            }
            if (pass >= 0) {
                gGpu->effectSetTexture(gD3D.effect, kEffectTexture1, tile);
                gGpu->effectSetTexture(gD3D.effect, kEffectTexture2, other);
                // Alpha is opacity / 256 and is not clamped, so 255 gives about 0.996.
                gGpu->effectSetFloat(gD3D.effect, kEffectAlphaVal, (float)(layer->opacity / 256.0));
                if (pass == kPassRule) {
                    // For example, maskThreshold 128 and maskEdge 2 give 256 / 2 + 128 = 256, then
                    // 128 * 256 / 65536 = 0.5, with FadeVal2 = 2. The rule alpha is then
                    // clamp((0.5 - 0.5r) * 2): 1 where the rule is 0 and 0 where it is 1.
                    double edge = layer->maskEdge;
                    gGpu->effectSetFloat(
                        gD3D.effect, kEffectFadeVal,
                        (float)(layer->maskThreshold * (256 / layer->maskEdge + 128) / 65536.0));
                    gGpu->effectSetFloat(gD3D.effect, kEffectFadeVal2, (float)edge);
                } else {
                    // gpuFade 128 gives 0.5, an even mix of the layer and the reference.
                    gGpu->effectSetFloat(gD3D.effect, kEffectFadeVal, (float)(layer->gpuFade / 256.0));
                }
                // Parameters changed inside a begun pass reach the card only through this commit,
                // before the draw.
                gGpu->commitChanges(gD3D.effect);
            }
            // Two triangles are drawn from the four vertices, 84 bytes apart.
            if (gGpu->drawPrimitiveUP(gD3D.device, GPU_PT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)) !=
                GPU_OK) {
                rc = -1;
                break;
            }
            L = Rt;
        }
        T = B;
    }
    // Every begun pass is ended, failure exits included: a pass left open
    // would refuse the next layer's.
    if (pass >= 0)
        gGpu->endPass(gD3D.effect);
    return rc;
}

int DrawLayerTreeD3D(ObjectNode *group)
{
    // A group whose own layer has no pixels hides its whole subtree.
    LayerObject *top = group ? (LayerObject *)group->payload : nullptr;
    if (!top || !top->pixels)
        return 0;
    ObjectNode *c = group->firstChild;
    // A child group's subtree is drawn before that group's own layer is checked and drawn, so a
    // group's image lands over its children.
    for (int32_t n = 0; c && n <= group->childCount; n++, c = c->nextSibling) {
        if (c->kind == 1 && DrawLayerTreeD3D(c) < 0)
            return -1;
        LayerObject *l = (LayerObject *)c->payload;
        if (!l)
            return 0;
        // A layer without an image is passed over, as the rebuild passes it.
        if (l->textureKind == 0 || !l->visible || l->opacity == 0 || !l->pixels)
            continue;
        // The emote hook draws the player first. The card draw follows only if the layer then has
        // a first tile.
        if (IsEmoteTarget(l)) {
            if (gEmoteRenderHooks.drawPlayer)
                gEmoteRenderHooks.drawPlayer(c);
            if (!LayerTile(l, 0))
                continue;
        }
        LayerObject *mask, *ref;
        // A path that fails to resolve aborts the whole tree with -1. Layers already drawn stay
        // drawn.
        if (FindPathLayer(l->maskPath, &mask) < 0 || FindPathLayer(l->refPath, &ref) < 0)
            return -1;
        // The result is not checked, so a failed layer does not stop its siblings.
        DrawLayerD3D(l, mask, ref, 1, l->blendMode);
    }
    return 0;
}

int RenderFrameD3D(void)
{
    // Drawing happens only with the GPU-layers switch on or a pending read-back request.
    if (!gGpuLayers && !gGpuDrawRequest)
        return 0;
    if (!gGpu || !gD3D.device)
        return 0;
    // At most one reset a frame: a device that keeps asking is drawn on as
    // it is (its calls fail without effect) until the next frame.
    for (int resets = 0;; resets++) {
        // A reset is wanted when the device reports it needs one or when one was requested. The
        // request flag is cleared at every check.
        bool reset = gGpu->testCooperativeLevel(gD3D.device) == GPU_ERR_NOTRESET || gDeviceResetRequested;
        gDeviceResetRequested = 0;
        // On the second time round, resets is 1 and the loop breaks even if the device still wants
        // a reset.
        if (!reset || resets == 1)
            break;
        // Without gGpuDrawing equal to 1, a device that needs a reset skips the whole frame.
        if (gGpuDrawing != 1)
            return 0;
        // Emote players are released before the reset. Their transforms are reset afterwards, and
        // a full redraw is requested.
        if (gEmoteAvailable && gEmoteRenderHooks.releaseAllPlayers)
            gEmoteRenderHooks.releaseAllPlayers();
        if (ResetD3DDevice() != 0)
            return 0;
        if (gEmoteAvailable) {
            if (gEmoteRenderHooks.resetTransforms)
                gEmoteRenderHooks.resetTransforms();
            gRedrawAll = 1;
        }
    }
    // With GPU layers the caller's render target stays in place. Otherwise the frame draws into
    // the back buffer.
    if (!gGpuLayers)
        gGpu->setRenderTarget(gD3D.device, gD3D.backBuffer);
    ClearBackBuffer();
    gGpu->beginScene(gD3D.device);
    if (!gGpuLayers)
        BeginCardScene();
    DrawLayerTreeD3D(gWindows[0] ? gWindows[0]->rootLayer : nullptr);
    if (!gGpuLayers)
        EndEffect();
    gGpu->endScene(gD3D.device);
    // GPU-layers mode puts the back buffer back as the target and does no read-back.
    if (gGpuLayers) {
        gGpu->setRenderTarget(gD3D.device, gD3D.backBuffer);
        return 0;
    }
    LayerObject *l = gGpuDrawRequest ? (LayerObject *)gGpuDrawRequest->payload : nullptr;
    const WindowRecord *w = gWindows[0];
    // The read-back happens only when window 0's game size equals the requesting layer's size and
    // the layer has an image. Otherwise the layer's pixels are left untouched.
    if (l && w && w->width == l->width && w->height == l->height && LayerHasImage(l))
        CaptureRenderTarget(gD3D.backBuffer, l->pixels, l->width, l->height);
    return 0;
}
