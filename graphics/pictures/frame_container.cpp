// Frame containers: checking and attaching the file, and decoding frames on
// the one kept decompressor.
#include "graphics/pictures/frame_container.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/pictures/image_file.h"
#include "graphics/pictures/image_jpeg.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"
#include "resources/pack_format.h"

namespace {

// The decompressor of every frame, made at the first frame of the run.
struct FrameDecoder {
    // The decompressor, its error state, memory source and scan limit are wired to each other once
    // and then reused for every frame and every container.
    jpeg_decompress_struct cinfo;
    JpegErrorState err;
    JpegMemorySource src;
    jpeg_progress_mgr progress;  // the scan limit: a frame is outside input too
    uint8_t *row;                // one grey row of the alpha decoder
    // Capacity of row in bytes. It only grows, so a narrower alpha frame reuses the wider buffer.
    size_t rowSize;
    // Set only after jpeg_create_decompress succeeded. A failed creation leaves it 0, so the next
    // call tries again.
    int made;
};
FrameDecoder gFrameDecoder;

FrameDecoder *Decoder()
{
    FrameDecoder *d = &gFrameDecoder;
    if (d->made)
        return d;
    // The error exit must be in place before jpeg_create_decompress, because creation itself can
    // take it. This setjmp only covers creation.
    d->cinfo.err = UseJpegErrorExit(&d->err);
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&d->cinfo);
    UseJpegScanLimit(&d->cinfo, &d->progress);
    d->made = 1;
    return d;
}

// The frame's colour and alpha parts. The container was checked when it was
// attached, so both lie inside its bytes.
void FramePart(const FrameContainerDescriptor *c, int32_t n, const uint8_t **colour, uint32_t *colourSize,
               const uint8_t **alpha, uint32_t *alphaSize)
{
    // Entry n of each table is at byte 4n. For example, frame 2 reads its offset at offsets + 8
    // and its colour size at colourSizes + 8. The alpha part starts right after the colour bytes,
    // and CheckFrameContainer proved offset + colour + alpha <= size.
    uint32_t offset = LoadU32LE(c->offsets + 4 * (size_t)n);
    *colourSize = LoadU32LE(c->colourSizes + 4 * (size_t)n);
    *alphaSize = LoadU32LE(c->alphaSizes + 4 * (size_t)n);
    *colour = c->bytes + offset;
    *alpha = *colour + *colourSize;
}

}  // namespace

int CheckFrameContainer(const uint8_t *bytes, uint32_t size)
{
    if (!bytes || size < kFrameContainerHeaderSize)
        return -1;
    // The count is held in 64 bits so 12 * count cannot wrap. A count of 0x20000000 gives a
    // tablesEnd far above any 32-bit size and is rejected.
    uint64_t count = LoadU32LE(bytes + kFrameContainerCountOffset);
    // The three u32 tables of count entries lie back to back. For example, with 2 frames tablesEnd
    // is kFrameContainerTableOffset + 24.
    uint64_t tablesEnd = kFrameContainerTableOffset + 12 * count;
    if (count == 0 || count > INT32_MAX || tablesEnd > size)
        return -1;
    const uint8_t *offsets = bytes + kFrameContainerTableOffset;
    for (uint64_t i = 0; i < count; i++) {
        // Entries i, count + i and 2 count + i belong to one frame. Their sum is taken in 64 bits,
        // so it cannot wrap below size.
        uint64_t offset = LoadU32LE(offsets + 4 * i);
        uint64_t colour = LoadU32LE(offsets + 4 * (count + i));
        uint64_t alpha = LoadU32LE(offsets + 4 * (2 * count + i));
        // A part inside the tables would change them when it is unscrambled.
        if (offset < tablesEnd || offset + colour + alpha > size)
            return -1;
    }
    return 0;
}

int AttachFrameContainer(LayerObject *layer, uint8_t *bytes, uint32_t size, const char *name)
{
    // Every failure path frees bytes, so the caller never frees them after this call.
    if (!layer || CheckFrameContainer(bytes, size) != 0) {
        std::free(bytes);
        ReportScriptError(kErrFileRead, kFatal, name ? name : "");
        return -1;
    }
    FrameContainerDescriptor *c = (FrameContainerDescriptor *)KtCalloc(1, sizeof(FrameContainerDescriptor));
    if (!c) {
        std::free(bytes);
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    // The old container goes only after the new descriptor exists. A failed calloc therefore
    // leaves the layer as it was.
    FreeFrameContainer(layer);
    // The count was checked to be 1..INT32_MAX, so the cast keeps it positive.
    c->frameCount = (int32_t)LoadU32LE(bytes + kFrameContainerCountOffset);
    c->alphaFlag = (int32_t)LoadU32LE(bytes + kFrameContainerAlphaFlagOffset);
    c->infoValue1 = (int32_t)LoadU32LE(bytes + kFrameContainerInfoOffset);
    c->infoValue2 = (int32_t)LoadU32LE(bytes + kFrameContainerInfoOffset + 4);
    c->infoValue3 = (int32_t)LoadU32LE(bytes + kFrameContainerInfoOffset + 8);
    c->bytes = bytes;
    c->size = size;
    c->offsets = bytes + kFrameContainerTableOffset;
    c->colourSizes = c->offsets + 4 * (size_t)c->frameCount;
    c->alphaSizes = c->colourSizes + 4 * (size_t)c->frameCount;
    BoundedCopyCp932(c->name, sizeof c->name, name);
    // Unscrambling is done in place, once per attach. The check put every part after the tables,
    // so this loop never alters the offsets and sizes it is reading.
    for (int32_t i = 0; i < c->frameCount; i++) {
        uint8_t *colour = bytes + LoadU32LE(c->offsets + 4 * (size_t)i);
        uint32_t colourSize = LoadU32LE(c->colourSizes + 4 * (size_t)i);
        ScrambleFrameBytes(colour, colourSize);
        ScrambleFrameBytes(colour + colourSize, LoadU32LE(c->alphaSizes + 4 * (size_t)i));
    }
    layer->frameContainer = c;
    return 0;
}

int LoadFrameContainer(ObjectNode *node, const char *fileName)
{
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    if (!layer)
        return -1;
    FileSourceRecord record = {};
    // Standard error names the script line that asked for the file.
    SetReportSubject(fileName);
    // Probe and report are both on. On success the file bytes pass to AttachFrameContainer, which
    // frees them if it fails.
    int r = ReadFileFromSources(&record, fileName, 1, 1) != 0
        ? -1
        : AttachFrameContainer(layer, record.data, record.size, fileName);
    // r is computed first, so the subject is cleared on both outcomes.
    SetReportSubject(nullptr);
    return r;
}

int DecodeJpegFromMemory(const uint8_t *colourData, const uint8_t *, uint32_t colourSize, uint32_t,
                         ObjectNode *node)
{
    LayerObject *layer = (LayerObject *)node->payload;
    FrameDecoder *d = Decoder();
    if (!d)
        return -1;
    // Each decode sets its own landing point before any libjpeg call. After a longjmp, the abort
    // returns the shared decompressor to its idle state, ready for the next frame's header.
    if (setjmp(d->err.jump)) {
        jpeg_abort_decompress(&d->cinfo);
        return -1;
    }
    UseJpegMemorySource(&d->cinfo, &d->src, colourData, colourSize);
    jpeg_read_header(&d->cinfo, TRUE);
    J_COLOR_SPACE space = d->cinfo.jpeg_color_space;
    // Only these spaces are converted to BGRA. A CMYK frame, for example, returns -1 before any
    // pixel of the layer changes.
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
        jpeg_abort_decompress(&d->cinfo);
        return -1;
    }
    int w = (int)d->cinfo.image_width, h = (int)d->cinfo.image_height;
    // The dirty mark before the new buffer covers the old area. The mark after it covers the new
    // one.
    if (w != layer->width || h != layer->height || !LayerHasOwnImage(layer)) {
        MarkLayerDirty(node);
        const FrameContainerDescriptor *c = (const FrameContainerDescriptor *)layer->frameContainer;
        uint8_t *buffer = AllocPixelBuffer(nullptr, c ? c->name : "", w, h, 0);
        if (!buffer) {
            jpeg_abort_decompress(&d->cinfo);
            return -1;
        }
        AttachCgPixels(layer, buffer, w, h);
        MarkLayerDirty(node);
    }
    // JCS_EXT_BGRA writes four bytes per pixel with alpha 0xFF straight into the layer's rows,
    // with no intermediate buffer.
    d->cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d->cinfo);
    size_t stride = (size_t)w * 4;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = layer->ownPixels + (size_t)d->cinfo.output_scanline * stride;
        jpeg_read_scanlines(&d->cinfo, &row, 1);
    }
    // Both calls leave the decompressor idle for the next frame.
    jpeg_finish_decompress(&d->cinfo);
    jpeg_abort_decompress(&d->cinfo);
    return 0;
}

int DecodeJpegAlphaFromMemory(const uint8_t *alphaData, uint32_t alphaSize, ObjectNode *node)
{
    LayerObject *layer = (LayerObject *)node->payload;
    FrameDecoder *d = Decoder();
    if (!d)
        return -1;
    if (setjmp(d->err.jump)) {
        jpeg_abort_decompress(&d->cinfo);
        return -1;
    }
    UseJpegMemorySource(&d->cinfo, &d->src, alphaData, alphaSize);
    jpeg_read_header(&d->cinfo, TRUE);
    int w = (int)d->cinfo.image_width, h = (int)d->cinfo.image_height;
    // An alpha JPEG of another size than the frame would write outside it.
    if (w != layer->width || h != layer->height || !LayerHasOwnImage(layer) || d->cinfo.num_components != 1) {
        jpeg_abort_decompress(&d->cinfo);
        return 0;
    }
    // For example, a 640-wide frame followed by a 320-wide one keeps the 640-byte row.
    if (d->rowSize < (size_t)w) {
        uint8_t *row = (uint8_t *)KtRealloc(d->row, (size_t)w);
        if (!row) {
            jpeg_abort_decompress(&d->cinfo);
            return -1;
        }
        d->row = row;
        d->rowSize = (size_t)w;
    }
    // Grey output gives one byte per pixel in d->row, which is then spread into the layer.
    d->cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&d->cinfo);
    size_t stride = (size_t)w * 4;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        // The + 3 selects the fourth byte of each BGRA pixel, so one grey byte lands in every
        // four.
        uint8_t *alpha = layer->ownPixels + (size_t)d->cinfo.output_scanline * stride + 3;
        JSAMPROW row = d->row;
        jpeg_read_scanlines(&d->cinfo, &row, 1);
        for (int x = 0; x < w; x++)
            alpha[(size_t)x * 4] = d->row[x];
    }
    jpeg_finish_decompress(&d->cinfo);
    jpeg_abort_decompress(&d->cinfo);
    return 0;
}

void DecodeContainerFrame(ObjectNode *node, int64_t n)
{
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    const FrameContainerDescriptor *c =
        layer ? (const FrameContainerDescriptor *)layer->frameContainer : nullptr;
    if (!c || !c->bytes)
        return;
    // For example, with 4 frames n = -5 shows frame 0 and n = 10 shows frame 3.
    int32_t frame = (int32_t)(n < 0 ? 0 : n > c->frameCount - 1 ? c->frameCount - 1 : n);
    // A nonzero flag other than 1 still decodes the alpha part but leaves hasAlpha at 0.
    layer->hasAlpha = c->alphaFlag == 1 ? 1 : 0;
    const uint8_t *colour, *alpha;
    uint32_t colourSize, alphaSize;
    FramePart(c, frame, &colour, &colourSize, &alpha, &alphaSize);
    // The -1 results are not checked. The alpha part and the dirty mark still follow, so rows
    // written before a failure are redrawn.
    DecodeJpegFromMemory(colour, alpha, colourSize, alphaSize, node);
    if (c->alphaFlag != 0)
        DecodeJpegAlphaFromMemory(alpha, alphaSize, node);
    MarkLayerDirty(node);
}

void FreeFrameContainer(LayerObject *layer)
{
    if (!layer || !layer->frameContainer)
        return;
    FrameContainerDescriptor *c = (FrameContainerDescriptor *)layer->frameContainer;
    std::free(c->bytes);
    std::free(c);
    // Clearing the pointer makes a second call do nothing.
    layer->frameContainer = nullptr;
}
