// The layer writers. Each opens its file first (so that a name that cannot be
// created is told before any work), streams the file through one buffer, and
// deletes what it wrote when a write or the close fails. A file that could be
// made but not written whole (a full disk) is as good as one that could not
// be made: the same box says so.
#include "graphics/pictures/layer_save.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jerror.h>

#include "base/alloc.h"
#include "base/bytes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "graphics/pictures/image_jpeg.h"
#include "graphics/image_object_cmd.h"
#include "graphics/pictures/image_webp.h"
#include "graphics/layer_object.h"
#include "platform/fs.h"
#include "resources/compression.h"
#include "script/commands/file_command.h"

// The PNG and WebP create texts take the file name through %s; the plain text has none, so the
// name passed with it goes unused.
const char kFileCreateErrorText[] = "File Create Error.";
const char kSavePngCreateErrorText[] = "[SavePNG] File Create Error.\r\n\r\n%s";
const char kSaveWebpCreateErrorText[] = "[SaveWEBP] File Create Error.\r\n\r\n%s";
// "エンコードエラー."
const char kWebpEncodeErrorText[] = "\x83\x47\x83\x93\x83\x52\x81\x5B\x83\x68\x83\x47\x83\x89\x81\x5B.";

namespace {

// The JPEG destination uses this same buffer as libjpeg's output buffer, so both paths flush in 64
// KiB blocks.
constexpr size_t kSaveBufferSize = 1 << 16;

// An output file with its write buffer. Plain data: the JPEG writer's error
// exit jumps over the frames that use it.
struct SaveFile {
    PlatFile *file;
    // Kept so that the file can be deleted after it is closed.
    char *nativePath;
    uint8_t *buffer;
    // The number of bytes waiting in buffer.
    size_t used;
    // Once set, the flag stays set: no further bytes are written and CloseSaveFile deletes the
    // file.
    int failed;
};

// Opens name for writing (created, or emptied). Null when it cannot be.
SaveFile *OpenSaveFile(const char *name)
{
    std::string native;
    PlatFile *f = nullptr;
    // A null name, a failed path conversion or a failed open returns null with nothing allocated.
    if (!name || PlatNativePath(name, &native) != 0 ||
        PlatFileOpen(native.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNCATE, &f) != 0)
        return nullptr;
    SaveFile *out = (SaveFile *)KtCalloc(1, sizeof(SaveFile));
    uint8_t *buffer = (uint8_t *)KtMalloc(kSaveBufferSize);
    char *path = (char *)KtMalloc(native.size() + 1);
    // If any allocation fails, the file that was just opened is closed and deleted, so no file is
    // left behind.
    if (!out || !buffer || !path) {
        std::free(out);
        std::free(buffer);
        std::free(path);
        PlatFileClose(f);
        PlatDeleteFile(native.c_str());
        return nullptr;
    }
    // The terminator is copied too, because native is freed on return.
    std::memcpy(path, native.c_str(), native.size() + 1);
    out->file = f;
    out->nativePath = path;
    out->buffer = buffer;
    return out;
}

int FlushSaveFile(SaveFile *out)
{
    // A short write sets failed; used is cleared either way, so buffered bytes are dropped once
    // the file has failed.
    if (!out->failed && out->used && PlatFileWrite(out->file, out->buffer, out->used) != (int64_t)out->used)
        out->failed = 1;
    out->used = 0;
    return out->failed ? -1 : 0;
}

int PutBytes(SaveFile *out, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    // Each pass copies as much as the buffer has room for and flushes when the buffer is full.
    // With 65000 bytes used, putting 1000 takes 536, flushes, then takes the remaining 464.
    while (n && !out->failed) {
        size_t room = kSaveBufferSize - out->used;
        size_t take = n < room ? n : room;
        std::memcpy(out->buffer + out->used, p, take);
        out->used += take;
        p += take;
        n -= take;
        if (out->used == kSaveBufferSize)
            FlushSaveFile(out);
    }
    return out->failed ? -1 : 0;
}

// Flushes and closes; with `ok` 0 (the writer failed) or a failed write or
// close, the file is deleted. A failed write or close shows the box (with
// the name for a box that has %s). 0 when the file is whole, else -1.
int CloseSaveFile(SaveFile *out, int ok, const char *box, const char *fileName)
{
    // A failed writer's buffered bytes are not flushed, since its file is deleted anyway.
    if (ok)
        FlushSaveFile(out);
    if (PlatFileClose(out->file) != 0)
        out->failed = 1;
    int whole = ok && !out->failed;
    if (!whole)
        PlatDeleteFile(out->nativePath);
    // The box appears only for a failed write or close; when ok is 0 alone, the writer's own path
    // decides what is shown.
    if (out->failed)
        ShowMessageF(nullptr, box, fileName);
    std::free(out->nativePath);
    std::free(out->buffer);
    std::free(out);
    return whole ? 0 : -1;
}

// ---- JPEG destination ------------------------------------------------------------------------

struct JpegFileDestination {
    jpeg_destination_mgr pub;
    SaveFile *out;
};

void JpegInitDestination(j_compress_ptr cinfo)
{
    JpegFileDestination *dest = (JpegFileDestination *)cinfo->dest;
    // libjpeg writes straight into the SaveFile's buffer; free_in_buffer counts the room left in
    // it.
    dest->pub.next_output_byte = dest->out->buffer;
    dest->pub.free_in_buffer = kSaveBufferSize;
}

boolean JpegEmptyBuffer(j_compress_ptr cinfo)
{
    JpegFileDestination *dest = (JpegFileDestination *)cinfo->dest;
    // libjpeg calls this only when the whole buffer is full, so used is set to the full size
    // before flushing; a failed write leaves through the error exit to SaveLayerJpeg's setjmp.
    dest->out->used = kSaveBufferSize;
    if (FlushSaveFile(dest->out) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    JpegInitDestination(cinfo);
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo)
{
    JpegFileDestination *dest = (JpegFileDestination *)cinfo->dest;
    // At the end, the bytes written are the buffer size minus the room libjpeg left.
    dest->out->used = kSaveBufferSize - dest->pub.free_in_buffer;
    if (FlushSaveFile(dest->out) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The PNG companion's sink.
int PngSink(void *user, const uint8_t *data, uint32_t size) { return PutBytes((SaveFile *)user, data, size); }

}  // namespace

int SaveLayerBmp(const LayerObject *layer, const char *fileName)
{
    // A layer without its own image returns -1 with no box and no file.
    if (!LayerHasOwnImage(layer))
        return -1;
    SaveFile *out = OpenSaveFile(fileName);
    if (!out) {
        ShowMessageF(nullptr, kFileCreateErrorText);
        return -1;
    }
    int w = layer->width, h = layer->height;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    size_t rowBytes = ((size_t)w * 3 + 3) & ~(size_t)3;
    uint64_t imageBytes = (uint64_t)rowBytes * (uint64_t)h;
    // This holds the 14-byte file header and the 40-byte info header; fields left at 0 mean no
    // compression and no palette.
    uint8_t header[54] = {'B', 'M'};
    StoreU32LE(header + 2, (uint32_t)(54 + imageBytes));
    StoreU32LE(header + 10, 54);
    StoreU32LE(header + 14, 40);
    StoreU32LE(header + 18, (uint32_t)w);
    StoreU32LE(header + 22, (uint32_t)h);
    StoreU16LE(header + 26, 1);
    StoreU16LE(header + 28, 24);
    PutBytes(out, header, sizeof header);
    uint8_t *row = (uint8_t *)KtCalloc(rowBytes, 1);
    if (!row)
        return CloseSaveFile(out, 0, kFileCreateErrorText, fileName);
    // A positive height makes the BMP bottom-up, so the layer's rows go out from last to first.
    // Each pixel keeps its first three bytes and drops the fourth, and the padding stays zero from
    // the calloc.
    for (int y = h - 1; y >= 0; y--) {
        const uint8_t *src = layer->ownPixels + (size_t)y * (size_t)w * 4;
        for (int x = 0; x < w; x++) {
            row[x * 3] = src[x * 4];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        // After a failed write the loop stops; CloseSaveFile then finds failed set, deletes the
        // file and shows the box.
        if (PutBytes(out, row, rowBytes) != 0)
            break;
    }
    std::free(row);
    return CloseSaveFile(out, 1, kFileCreateErrorText, fileName);
}

int SaveLayerPng(const LayerObject *layer, const char *fileName, int level)
{
    if (!LayerHasOwnImage(layer))
        return -1;
    SaveFile *out = OpenSaveFile(fileName);
    if (!out) {
        ShowMessageF(nullptr, kSavePngCreateErrorText, fileName);
        return -1;
    }
    // The companion streams its output through PngSink into the SaveFile; hasAlpha decides whether
    // alpha is kept, and level is passed as given.
    int r = UsePngDll().KTPNG_SAVE(PngSink, out, layer->ownPixels, layer->width, layer->height,
                                   layer->hasAlpha ? 1 : 0, level);
    if (CloseSaveFile(out, r == 0, kSavePngCreateErrorText, fileName) != 0)
        return -1;
    return gQuitRequested ? 1 : 0;
}

int SaveLayerJpeg(const LayerObject *layer, const char *fileName, int quality)
{
    if (!LayerHasOwnImage(layer))
        return -1;
    // out is not changed after setjmp, so its value is still valid when the error exit jumps back.
    SaveFile *const out = OpenSaveFile(fileName);
    if (!out) {
        ShowMessageF(nullptr, kFileCreateErrorText);
        return -1;
    }
    jpeg_compress_struct cinfo;
    JpegErrorState err;
    JpegFileDestination dest;
    cinfo.err = UseJpegErrorExit(&err);
    // Any libjpeg error, including a failed write from the destination, lands here: the compressor
    // is destroyed and the partial file is deleted. -2 tells this apart from the -1 for a missing
    // image or a file that could not be opened.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        CloseSaveFile(out, 0, kFileCreateErrorText, fileName);
        return -2;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = JpegInitDestination;
    dest.pub.empty_output_buffer = JpegEmptyBuffer;
    dest.pub.term_destination = JpegTermDestination;
    dest.out = out;
    cinfo.dest = &dest.pub;
    cinfo.image_width = (JDIMENSION)layer->width;
    cinfo.image_height = (JDIMENSION)layer->height;
    // The rows go in as they lie in memory; the colour conversion is that of
    // red, green, blue input.
    cinfo.input_components = 4;
    // JCS_EXT_BGRX reads four bytes per pixel as blue, green and red and ignores the fourth byte.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline quantisation tables, whose values are limited to 8 bits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    size_t stride = (size_t)layer->width * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = layer->ownPixels + (size_t)cinfo.next_scanline * stride;
        // One row is written per call; next_scanline advances by the rows libjpeg accepts.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // A failed close after a complete compression also returns -2.
    return CloseSaveFile(out, 1, kFileCreateErrorText, fileName) == 0 ? 0 : -2;
}

int SaveLayerWebp(const LayerObject *layer, const char *fileName, int quality)
{
    if (!LayerHasOwnImage(layer))
        return -1;
    // The output room is 1.2 times the raw pixel bytes, with at least 1 MiB: a 1000 x 1000 layer
    // gets 4800000 bytes and a 100 x 100 layer gets 1048576.
    double room = std::round(4.0 * layer->width * layer->height * 1.2);
    uint32_t capacity = room < (double)(1 << 20) ? (1u << 20) : (uint32_t)room;
    uint8_t *encoded = (uint8_t *)KtMalloc(capacity);
    // Encoding finishes before the file is opened, so an encode failure leaves any existing file
    // untouched. Method 6 is used, and a quality of 101 or above becomes -1, which is lossless.
    int32_t size = encoded ? UseWebpDll().Encode(layer->ownPixels, encoded, layer->width, layer->height, 6,
                                                 quality >= 101 ? -1 : quality, capacity)
                           : 0;
    if (size <= 0) {
        std::free(encoded);
        ShowMessageF(nullptr, kWebpEncodeErrorText);
        return -1;
    }
    SaveFile *out = OpenSaveFile(fileName);
    if (!out) {
        std::free(encoded);
        ShowMessageF(nullptr, kSaveWebpCreateErrorText, fileName);
        return -1;
    }
    // A failed write is not checked here; CloseSaveFile finds failed set, deletes the file and
    // shows the box.
    PutBytes(out, encoded, (size_t)size);
    std::free(encoded);
    return CloseSaveFile(out, 1, kSaveWebpCreateErrorText, fileName);
}

int SaveLayerImage(ObjectNode *node, const char *fileName, int format, int quality)
{
    // A null node passes a null layer on to the writers.
    const LayerObject *layer = node ? (const LayerObject *)node->payload : nullptr;
    switch (format) {
    case kSaveAsBmp: return SaveLayerBmp(layer, fileName);
    // For PNG, the quality argument is the companion's compression level.
    case kSaveAsPng: return SaveLayerPng(layer, fileName, quality);
    case kSaveAsJpeg: return SaveLayerJpeg(layer, fileName, quality);
    case kSaveAsWebp: return SaveLayerWebp(layer, fileName, quality);
    default: return -1;
    }
}

void InstallLayerSaveHook(void) { gSaveLayerImageHook = SaveLayerImage; }
