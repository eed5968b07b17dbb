// Layer tiles on the card: the grid, the uploads and the walks.
#include "render/layer_textures.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/engine_options.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/blend/span_kernels.h"
#include "graphics/layer_object.h"
#include "render/device.h"
#include "script/commands/small_commands.h"

TextureUploadParams gTextureUploadParams;

namespace {

// "メモリ不足エラー."
const char kNoMemoryText[] = "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x83G\x83\x89\x81[.";
// "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n一度ゲームを終了してから[tessaly.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直していただければ動作いたします。"
const char kTextureVramText[] =
    "\x83"
    "e\x83N\x83X\x83`\x83\x83\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\r\nVRAM\x97"
    "e\x97\xCA\x95s\x91\xAB\x82\xCC\x89\xC2\x94\\\x90\xAB\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\r\n\r\n\x81\xA6\x89\xF0\x8C\x88\x95\xFB\x96@\r\n\x88\xEA\x93x\x83Q\x81[\x83\x80\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xC4\x82\xA9\x82\xE7[tessaly.exe]\x82\xF0\x8BN\x93\xAE\x82\xB5\x82\xC4\x92\xB8\x82\xAB\x81"
    "A\x83Q\x81[\x83\x80\x89\xE6\x96\xCA\x82\xCC\x95`\x89\xE6\x95\xFB\x96@\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x81y CPU(\x83o\x83"
    "C\x83\x8A\x83j\x83"
    "A) \x81z\x82\xC9\x83Z\x83"
    "b\x83g\x82\xB5\x82\xC4\r\n\x8BN\x93\xAE\x82\xB5\x92\xBC\x82\xB5\x82\xC4\x82\xA2\x82\xBD\x82\xBE\x82\xAF\x82\xEA\x82\xCE\x93\xAE\x8D\xEC\x82\xA2\x82\xBD\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";
// "サーフェス転送失敗。"
const char kSurfaceTransferText[] = "\x83T\x81[\x83t\x83"
                                    "F\x83X\x93]\x91\x97\x8E\xB8\x94s\x81"
                                    "B";
// "エラー"
const char kCaptionError[] = "\x83G\x83\x89\x81[";
// "TXNUM Overflow Error."
const char kColumnOverflowText[] = "TXNUM Overflow Error.";
// "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d"
const char kRowOverflowText[] = "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d";

const size_t kStagingFirstBytes = 4194304;
uint8_t *sStaging;
size_t sStagingBytes;

// The staging buffer holds at least `bytes`; false after the box.
bool StagingFor(size_t bytes)
{
    if (!sStaging || sStagingBytes < bytes) {
        size_t want = sStaging ? bytes : (bytes > kStagingFirstBytes ? bytes : kStagingFirstBytes);
        uint8_t *grown = (uint8_t *)KtRealloc(sStaging, want);
        if (!grown) {
            ShowMessageF("", kNoMemoryText);
            return false;
        }
        sStaging = grown;
        sStagingBytes = want;
    }
    return true;
}

// One axis of the grid: edges of 8192 down to 16, bounded by the device, the
// global bound and the layer's, the first column at least 512 for an image
// narrower than that. The number of edges, or -1 when 32 are not enough
// (*rest then holds what was left).
int CutAxis(int64_t size, int32_t device, int32_t global, int32_t layer, bool columns, int32_t edges[32],
            int64_t *rest)
{
    static const int32_t kEdges[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16};
    int n = 0;
    *rest = size;
    while (*rest > 0) {
        int32_t edge = 8192;
        for (int32_t e : kEdges)
            if (e >= *rest)
                edge = e;
        if (device > 0 && edge > device)
            edge = device;
        if (global > 0 && edge > global)
            edge = global;
        if (layer > 0 && edge > layer)
            edge = layer;
        if (columns && n == 0 && size < 512)
            edge = 512;
        edges[n++] = edge;
        *rest -= edge;
        if (n == 32)
            return -1;
    }
    return n;
}

void SetTile(LayerObject *l, int k, GpuHandle h) { l->textures.tileTextures[k] = (void *)(uintptr_t)h; }

// The image rectangle of a tile into the staging buffer, the part outside
// the image the colour key (transparent black).
void StageTile(const uint8_t *pixels, uint32_t width, uint32_t height, int x0, int y0, int w, int h)
{
    size_t row = (size_t)w * 4;
    int inside = x0 < (int)width ? (int)width - x0 : 0;
    if (inside > w)
        inside = w;
    for (int y = 0; y < h; y++) {
        uint8_t *dst = sStaging + (size_t)y * row;
        if (pixels && y0 + y < (int)height && inside > 0) {
            CopySpan(dst, pixels + ((size_t)(y0 + y) * width + x0) * 4, (size_t)inside * 4);
            ZeroSpan(dst + (size_t)inside * 4, row - (size_t)inside * 4);
        } else {
            ZeroSpan(dst, row);
        }
    }
}

// A tile's rows into its texture through a plain surface made over them
// (`rows`, `pitch` bytes apart: the staging buffer, or the image itself for
// a tile wholly inside it), so they are not copied once more on the way.
// Lock failures lose the tile's content only.
void TransferTile(GpuHandle texture, int w, int h, const uint8_t *rows, int pitch)
{
    GpuHandle level = 0, plain = 0;
    if (gGpu->getSurfaceLevel(texture, &level) != GPU_OK)
        return;
    if (gGpu->createPlainSurfaceOver(gD3D.device, w, h, GPU_FMT_A8R8G8B8, (void *)rows, pitch, &plain) ==
        GPU_OK) {
        GpuLockedRect r;
        if (gGpu->lockRect(plain, &r) != GPU_OK) {
            ShowMessageF(kCaptionError, kSurfaceTransferText);
        } else {
            for (int y = 0; y < h && r.bits != rows; y++)
                CopySpan((uint8_t *)r.bits + (size_t)y * r.pitch, rows + (size_t)y * pitch, (size_t)w * 4);
            gGpu->unlockRect(plain);
            if (gTextureFormat == GPU_FMT_A4R4G4B4)
                gGpu->loadSurfaceFromSurface(
                    level, plain, GPU_DX_FILTER_BOX | (gDitherTextures ? GPU_DX_FILTER_DITHER_DIFFUSION : 0));
            else
                gGpu->updateSurface(gD3D.device, plain, level);
        }
        ReleaseHandle(&plain);
    }
    ReleaseHandle(&level);
}

bool IsEmoteTarget(const LayerObject *l) { return gEmoteAvailable && l->textureKind == 2; }

}  // namespace

GpuHandle LayerTile(const LayerObject *layer, int k)
{
    return layer && k >= 0 && k < 256 ? (GpuHandle)(uintptr_t)layer->textures.tileTextures[k] : 0;
}

void ReleaseLayerTextures(LayerObject *layer)
{
    if (!layer)
        return;
    for (int k = 0; k < 256; k++) {
        GpuHandle h = LayerTile(layer, k);
        if (h && gGpu)
            gGpu->release(h);
        SetTile(layer, k, 0);
    }
}

int UploadLayerTextures(int mode)
{
    TextureUploadParams &p = gTextureUploadParams;
    LayerObject *tl = p.textureLayer, *pl = p.pixelLayer;
    if (!tl || !pl || !gGpu)
        return -1;
    int32_t widths[32], heights[32];
    int64_t rest;
    int columns = CutAxis(p.width, gMaxTextureSize.w, gTileBounds[0], p.maxTileWidth, true, widths, &rest);
    if (columns < 0) {
        ShowMessageF(nullptr, kColumnOverflowText);
        return -1;
    }
    int rows = CutAxis(p.height, gMaxTextureSize.h, gTileBounds[1], p.maxTileHeight, false, heights, &rest);
    if (rows < 0) {
        ShowMessageF("", kRowOverflowText, (int)p.width, (int)p.height, (int)rest);
        return -1;
    }
    if (IsEmoteTarget(tl)) {
        columns = rows = 1;
        widths[0] = gD3D.backBufferWidth;
        heights[0] = gD3D.backBufferHeight;
    }
    // The texture slots end at 256: a larger grid is refused, never written
    // past the slots.
    if (columns * rows > 256) {
        ShowMessageF(nullptr, kColumnOverflowText);
        return -1;
    }
    if (mode == kUploadCreate)
        ReleaseLayerTextures(tl);
    LayerTextureGrid &g = tl->textureGrid;
    g.tileColumns = (uint8_t)columns;
    g.tileRows = (uint8_t)rows;
    memcpy(g.tileWidths, widths, sizeof(int32_t) * columns);
    memcpy(g.tileHeights, heights, sizeof(int32_t) * rows);
    if (!StagingFor(kStagingFirstBytes))
        return -1;
    // The pixels are read in rows of `width`: a buffer that holds fewer
    // pixels than the image (or none) gives transparent tiles instead.
    bool readable = pl->pixels && (int64_t)pl->bufferWidth * pl->bufferHeight >= (int64_t)p.width * p.height;
    int y0 = 0;
    for (int j = 0; j < rows; j++) {
        int x0 = 0;
        for (int i = 0; i < columns; i++) {
            int k = j * columns + i, w = widths[i], h = heights[j];
            if (!StagingFor((size_t)w * 4 * h))
                return -1;
            // A tile wholly inside the image goes to the card from the
            // image's own rows; one that crosses its edge is staged with the
            // colour key around it.
            const uint8_t *rows = sStaging;
            int pitch = w * 4;
            if (readable && x0 + w <= (int)p.width && y0 + h <= (int)p.height) {
                rows = pl->pixels + ((size_t)y0 * p.width + x0) * 4;
                pitch = (int)p.width * 4;
            } else if (!IsEmoteTarget(tl)) {
                StageTile(readable ? pl->pixels : nullptr, p.width, p.height, x0, y0, w, h);
            }
            if (mode == kUploadCreate) {
                GpuHandle t = 0;
                if (gGpu->createTexture(gD3D.device, w, h, gTextureFormat, &t) != GPU_OK) {
                    ShowMessageF("", kTextureVramText);
                    return -1;
                }
                SetTile(tl, k, t);
            }
            if (!IsEmoteTarget(tl) && LayerTile(tl, k))
                TransferTile(LayerTile(tl, k), w, h, rows, pitch);
            x0 += w;
        }
        y0 += heights[j];
    }
    tl->gpuAnchorX = (int64_t)p.x;
    tl->gpuAnchorY = (int64_t)p.y;
    g.maxTileWidth = p.maxTileWidth;
    g.maxTileHeight = p.maxTileHeight;
    p.width = p.height = 0;
    p.x = p.y = 0;
    return 0;
}

int CreateLayerTextures(LayerObject *layer, int maxTileWidth, int maxTileHeight)
{
    if (!layer)
        return -1;
    TextureUploadParams &p = gTextureUploadParams;
    p.width = (uint32_t)(layer->width > 0 ? layer->width : 0);
    p.height = (uint32_t)(layer->height > 0 ? layer->height : 0);
    // The anchor in pixels, as the upload stores it (the draw divides it by 100).
    p.x = (float)p.width * 0.5f;
    p.y = (float)p.height * 0.5f;
    p.maxTileWidth = maxTileWidth;
    p.maxTileHeight = maxTileHeight;
    p.pixelLayer = p.textureLayer = layer;
    return UploadLayerTextures(kUploadCreate) != 0 ? -1 : 0;
}

int WalkLayerTextures(ObjectNode *group, int mode)
{
    LayerObject *top = group ? (LayerObject *)group->payload : nullptr;
    if (!top || !top->pixels)
        return 0;
    ObjectNode *c = group->firstChild;
    for (int32_t n = 0; c && n <= group->childCount; n++, c = c->nextSibling) {
        if (c->kind == 1 && WalkLayerTextures(c, mode) < 0)
            return -1;
        LayerObject *l = (LayerObject *)c->payload;
        // A textured layer without an image is passed over: stopping there
        // would leave every later layer of the walk without tiles.
        if (!l || l->textureKind == 0 || !l->pixels)
            continue;
        if (mode == kWalkRelease)
            ReleaseLayerTextures(l);
        else if (mode == kWalkCreate &&
                 CreateLayerTextures(l, l->textureGrid.maxTileWidth, l->textureGrid.maxTileHeight) < 0)
            return -1;
    }
    return 0;
}

void ReleaseAllLayerTextures(void)
{
    ReleaseHandle(&gD3D.whiteTexture);
    ReleaseHandle(&gD3D.blackTexture);
    if (gWindows[0])
        WalkLayerTextures(gWindows[0]->rootLayer, kWalkRelease);
}

void ResetLayerTextureState(void)
{
    free(sStaging);
    sStaging = nullptr;
    sStagingBytes = 0;
    gTextureUploadParams = TextureUploadParams{};
}
