// The colour-key fill, colour balance and saturation, and
// the save image of a layer record.
#include "graphics/layer_ops.h"

#include <cstring>

#include "base/arith.h"
#include "base/bytes.h"
#include "graphics/layer_object.h"

// ---- Colour key ---------------------------------------------------------------------

void FillTransparentPixels(LayerObject *layer)
{
    if (!LayerHasImage(layer))
        return;
    uint8_t *p = layer->pixels;
    // Only the w x h image is walked, not the spare row and pixel.
    size_t count = (size_t)layer->width * (size_t)layer->height;
    for (size_t i = 0; i < count; i++, p += 4) {
        // Only fully transparent pixels get the neutral grey colour bytes; their alpha and all
        // other pixels are left as they are.
        if (p[3] == 0) {
            p[0] = 0x80;
            p[1] = 0x80;
            p[2] = 0x80;
        }
    }
}

// ---- Tone adjustments ---------------------------------------------------------------

static inline uint8_t BalanceByte(int v, int c)
{
    // At c = 128 both terms are 0 and the byte is unchanged. Above 128 the byte moves towards 255,
    // below 128 towards 0: with c = 192 and v = 100 the result is 100 + (64 * 155 >> 7) = 177, and
    // c = 0 always gives 0.
    int down = c < 128 ? 128 - c : 0;
    int up = c > 128 ? c - 128 : 0;
    return (uint8_t)(v + ((up * (255 - v)) >> 7) - ((down * v) >> 7));
}

void ApplyColorBalance(uint8_t *dst, const uint8_t *src, int x0, int y0, int x1, int y1, int srcWidth,
                       int srcHeight, int dstWidth, int dstHeight, uint32_t colour)
{
    (void)srcHeight;
    (void)dstHeight;
    // One 256-entry table per channel is built per call, so each pixel costs three lookups. The
    // lowest byte of colour drives byte 0 of each pixel.
    uint8_t table[3][256];
    int chan[3] = {(int)(colour & 0xFF), (int)((colour >> 8) & 0xFF), (int)((colour >> 16) & 0xFF)};
    for (int k = 0; k < 3; k++)
        for (int v = 0; v < 256; v++)
            table[k][v] = BalanceByte(v, chan[k]);
    // The source rectangle x0..x1, y0..y1 is inclusive. The destination is written from its own
    // origin, row y - y0 and column 0, using dstWidth as its stride. Alpha is copied unchanged.
    for (int y = y0; y <= y1; y++) {
        const uint8_t *s = src + ((size_t)y * srcWidth + x0) * 4;
        uint8_t *d = dst + ((size_t)(y - y0) * dstWidth) * 4;
        for (int x = x0; x <= x1; x++, s += 4, d += 4) {
            d[0] = table[0][s[0]];
            d[1] = table[1][s[1]];
            d[2] = table[2][s[2]];
            d[3] = s[3];
        }
    }
}

static inline uint8_t ClampByte(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void ApplySaturation(uint8_t *dst, const uint8_t *src, int x0, int y0, int x1, int y1, int srcWidth,
                     int srcHeight, int dstWidth, int dstHeight, int level)
{
    (void)srcHeight;
    (void)dstHeight;
    // The level is clamped to 0..256, where 128 leaves colours unchanged.
    if (level < 0)
        level = 0;
    if (level > 256)
        level = 256;
    for (int y = y0; y <= y1; y++) {
        const uint8_t *s = src + ((size_t)y * srcWidth + x0) * 4;
        uint8_t *d = dst + ((size_t)(y - y0) * dstWidth) * 4;
        for (int x = x0; x <= x1; x++, s += 4, d += 4) {
            int c[3] = {s[0], s[1], s[2]};
            int grey = (c[0] + c[1] + c[2]) / 3;
            uint8_t a = s[3];
            // Below 128 each channel is pulled towards the mean of the three. At level 0,
            // (200,100,0) with mean 100 becomes (100,100,100).
            if (level < 128) {
                for (int k = 0; k < 3; k++)
                    d[k] = ClampByte(c[k] + (((grey - c[k]) * (128 - level)) >> 7));
            } else {
                // Above 128 channels are pushed away from the mean by kk/128. kk is lowered
                // whenever a channel would leave 0..255, so all three move by the same factor and
                // the hue is kept. At level 256, (200,150,100) becomes (250,150,50).
                int kk = level - 128;
                for (int k = 0; k < 3; k++) {
                    int dc = c[k] - grey;
                    // A channel equal to the mean does not move; skipping it also avoids dividing
                    // by zero.
                    if (dc == 0)
                        continue;
                    int v = c[k] + ((kk * dc) >> 7);
                    if (v > 255)
                        kk = ((255 - c[k]) << 7) / dc;
                    else if (v < 0)
                        kk = (-128 * c[k]) / dc;
                }
                for (int k = 0; k < 3; k++)
                    d[k] = ClampByte(c[k] + (((c[k] - grey) * kk) >> 7));
            }
            d[3] = a;
        }
    }
}

// ---- Save image ---------------------------------------------------------------------

// The record's fields at the places a 32-bit build of the record gives them.
static void Pad(ByteWriter *out, size_t start, size_t offset)
{
    // Zeros are written up to `offset` bytes from the record's start; a writer already at or past
    // it writes nothing.
    size_t at = out->Size() - start;
    if (at < offset)
        out->WriteZeros(offset - at);
}

void WriteLayerSaveImage(const LayerObject *l, ByteWriter *out)
{
    // Pointer fields are written as four zero bytes, the 32-bit pointer size, and Pad restores the
    // 32-bit alignment gaps. For example, tag1 lands at 96, after useCount at 88, and xFine lands
    // at 464.
    size_t start = out->Size();
    out->WriteU8(l->shownByWindow);
    Pad(out, start, 4);
    out->WriteI32(l->dirtyCountPrev);
    out->WriteI32(l->dirtyCount);
    Pad(out, start, 16);
    const Rect64 *rects[2] = {&l->boundsAccum, &l->dirtyRect};
    for (const Rect64 *r : rects) {
        out->WriteI64(r->left);
        out->WriteI64(r->top);
        out->WriteI64(r->right);
        out->WriteI64(r->bottom);
    }
    out->WriteU8(l->dirtyRectValid);
    out->WriteU8(l->wholeDirty);
    Pad(out, start, 84);
    out->WriteU32(0);  // maskPath
    out->WriteI64(l->useCount);
    out->WriteI64(l->tag1);
    out->WriteI64(l->tag2);
    out->WriteI64(l->x);
    out->WriteI64(l->y);
    out->WriteI32(l->saturation);
    out->WriteU32(l->colorBalance);
    out->WriteI32(l->width);   // 136
    out->WriteI32(l->height);  // 140
    out->WriteI16(l->opacity);
    out->WriteI16(l->maskThreshold);
    out->WriteI16(l->maskEdge);
    out->WriteU8(l->hasAlpha);
    out->WriteU8(l->blendMode);
    out->WriteU8(l->visible);
    Pad(out, start, 156);
    out->WriteU32(0);  // pixels
    out->WriteU32(0);  // ownPixels
    out->WriteU32(0);  // toneCopy
    out->WriteU64(l->toneFrame);
    out->WriteI32(l->bufferWidth);
    out->WriteI32(l->bufferHeight);
    out->WriteU8(l->needsCompose);
    out->WriteU8(l->keepBuffer);
    Pad(out, start, 188);
    out->WriteU32(0);  // gifFrames
    out->WriteU32(0);  // frameContainer
    out->WriteU8(l->textureKind);
    out->WriteU8(l->textureGrid.tileColumns);
    out->WriteU8(l->textureGrid.tileRows);
    Pad(out, start, 200);
    out->WriteI32(l->textureGrid.maxTileWidth);
    out->WriteI32(l->textureGrid.maxTileHeight);
    for (int i = 0; i < 32; i++)
        out->WriteI32(l->textureGrid.tileWidths[i]);
    for (int i = 0; i < 32; i++)
        out->WriteI32(l->textureGrid.tileHeights[i]);
    out->WriteI64(l->xFine);  // 464
    out->WriteI64(l->yFine);
    out->WriteI64(l->zoomX);
    out->WriteI64(l->zoomY);
    out->WriteI64(l->gpuAnchorX);
    out->WriteI64(l->gpuAnchorY);
    out->WriteI64(l->scriptValueA);
    out->WriteI64(l->gpuTreeOffset);
    out->WriteI64(l->scriptValueB);
    for (int i = 0; i < 3; i++)
        out->WriteF32(l->gpuRotation[i]);
    out->WriteI32(l->saturation2);
    out->WriteU32(l->colorBalance2);
    out->WriteU8(l->storedByte);
    Pad(out, start, 560);
    out->WriteU32(0);  // refPath
    out->WriteI16(l->gpuFade);
    // The record is filled out to its fixed size, so each save image takes exactly
    // kLayerSaveImageSize bytes.
    Pad(out, start, kLayerSaveImageSize);  // texture tiles and the player: none
}

int ReadLayerSaveImage(ByteReader *in, int32_t *width, int32_t *height)
{
    // The whole record is consumed so the reader stays on record boundaries, but only width and
    // height are taken from it.
    const uint8_t *p = in->ReadSpan(kLayerSaveImageSize);
    if (!p)
        return -1;
    *width = (int32_t)LoadU32LE(p + kLayerSaveWidthOffset);
    *height = (int32_t)LoadU32LE(p + kLayerSaveHeightOffset);
    return 0;
}

int ReadLayerSaveFields(ByteReader *in, LayerObject *l)
{
    // Only the stored settings are restored. Use count, dirty state, buffer sizes, pointers and
    // the texture grid keep their current values. The seeks match the writer's offsets: 96 tag1,
    // 185 keepBuffer, 464 xFine, 564 gpuFade.
    const uint8_t *p = in->ReadSpan(kLayerSaveImageSize);
    if (!p)
        return -1;
    ByteReader r(p, kLayerSaveImageSize);
    r.Seek(96);
    l->tag1 = r.I64();
    l->tag2 = r.I64();
    l->x = r.I64();
    l->y = r.I64();
    l->saturation = r.I32();
    l->colorBalance = r.U32();
    l->width = r.I32();
    l->height = r.I32();
    l->opacity = r.I16();
    l->maskThreshold = r.I16();
    l->maskEdge = r.I16();
    l->hasAlpha = r.U8();
    l->blendMode = r.U8();
    l->visible = r.U8();
    r.Seek(185);
    l->keepBuffer = r.U8();
    r.Seek(464);
    l->xFine = r.I64();
    l->yFine = r.I64();
    l->zoomX = r.I64();
    l->zoomY = r.I64();
    l->gpuAnchorX = r.I64();
    l->gpuAnchorY = r.I64();
    l->scriptValueA = r.I64();
    l->gpuTreeOffset = r.I64();
    l->scriptValueB = r.I64();
    for (int i = 0; i < 3; i++)
        r.ReadF32(&l->gpuRotation[i]);
    l->saturation2 = r.I32();
    l->colorBalance2 = r.U32();
    l->storedByte = r.U8();
    r.Seek(564);
    l->gpuFade = r.I16();
    // Any read past the record's end makes the result -1.
    return r.Failed() ? -1 : 0;
}
