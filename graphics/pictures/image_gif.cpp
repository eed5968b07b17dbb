// GIF reader: blocks, sub-block chains and the LZW decoder.
#include "graphics/pictures/image_gif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "graphics/image_buffer.h"
#include "platform/memory.h"

namespace {

uint8_t StreamU8(GifStream *s)
{
    if (s->pos >= s->size)
        return 0;
    return s->data[s->pos++];
}

uint16_t StreamU16(GifStream *s)
{
    uint16_t lo = StreamU8(s);
    uint16_t hi = StreamU8(s);
    return (uint16_t)(lo | (hi << 8));
}

// Copies n bytes; bytes past the end of the data read as 0.
void StreamBytes(GifStream *s, uint8_t *out, size_t n)
{
    size_t have = s->pos < s->size ? s->size - s->pos : 0;
    size_t take = n < have ? n : have;
    if (take)
        std::memcpy(out, s->data + s->pos, take);
    if (n > take)
        std::memset(out + take, 0, n - take);
    s->pos += take;
}

void StreamSkip(GifStream *s, size_t n)
{
    size_t have = s->pos < s->size ? s->size - s->pos : 0;
    s->pos += n < have ? n : have;
}

// Reads one sub-block into block (256 bytes): its length, 0 for the
// terminator.
int ReadSubBlock(GifStream *s, uint8_t *block)
{
    int n = StreamU8(s);
    StreamBytes(s, block, (size_t)n);
    return n;
}

// Skips sub-blocks up to and including the terminator.
void SkipSubBlocks(GifStream *s)
{
    for (;;) {
        int n = StreamU8(s);
        if (n == 0)
            return;
        StreamSkip(s, (size_t)n);
    }
}

int ReadCode(GifLzwState *st, GifStream *s)
{
    while (st->bitCount < st->codeWidth) {
        if (st->blockPos >= st->blockLength) {
            if (st->endOfData)
                return -1;
            int n = ReadSubBlock(s, st->block);
            if (n == 0) {
                st->endOfData = 1;
                return -1;
            }
            st->blockPos = 0;
            st->blockLength = n;
        }
        st->bitAccumulator |= (uint32_t)st->block[st->blockPos++] << st->bitCount;
        st->bitCount += 8;
    }
    int code = (int)(st->bitAccumulator & ((1u << st->codeWidth) - 1));
    st->bitAccumulator >>= st->codeWidth;
    st->bitCount -= st->codeWidth;
    return code;
}

void ResetTable(GifLzwState *st)
{
    st->codeWidth = st->rootSize + 1;
    st->codeLimit = 1 << st->codeWidth;
    st->nextCode = st->clearCode + 2;
    st->previousCode = kGifLzwNoCode;
}

// Pushes the string of code onto the output stack; 0, or -1 for a code the
// table cannot hold.
int ExpandCode(GifLzwState *st, int code)
{
    int c = code;
    if (code > st->nextCode || code >= 4096)
        return -1;
    if (code == st->nextCode) {
        // The string of the previous code plus its own first byte.
        st->stack[st->pending++] = (uint8_t)st->firstByte;
        c = st->previousCode;
    }
    int steps = 0;
    while (c > st->endCode) {
        if (c >= 4096 || ++steps > 4096 || st->pending >= 4095)
            return -1;
        st->stack[st->pending++] = st->suffix[c];
        c = st->prefix[c];
    }
    if (c >= st->clearCode)
        return -1;
    st->stack[st->pending++] = (uint8_t)c;
    st->firstByte = c;
    return 0;
}

struct GifControl {
    int transparent;
    int disposal;
    int delay;
    int transparentIndex;
};

const int kInterlaceStart[4] = {0, 4, 2, 1};
const int kInterlaceStep[4] = {8, 8, 4, 2};

}  // namespace

int GifLzwInit(GifLzwState *st, int rootSize)
{
    // Table entries above the end code are always written before they are
    // read, so only the roots are set here.
    st->pending = 0;
    st->bitCount = 0;
    st->bitAccumulator = 0;
    st->endOfData = 0;
    st->endCodeSeen = 0;
    st->blockPos = 0;
    st->blockLength = 0;
    st->firstByte = 0;
    if (rootSize < 0 || rootSize > 11) {
        st->rootSize = 0;
        st->clearCode = 1;
        st->endCode = 2;
        st->endCodeSeen = 1;
        ResetTable(st);
        return -1;
    }
    st->rootSize = rootSize;
    st->clearCode = 1 << rootSize;
    st->endCode = st->clearCode + 1;
    for (int i = 0; i < st->clearCode; i++) {
        st->prefix[i] = kGifLzwNoCode;
        st->suffix[i] = (uint8_t)i;
    }
    ResetTable(st);
    return 0;
}

int GifLzwDecode(GifLzwState *st, GifStream *s, uint8_t *out, int n)
{
    int written = 0;
    while (written < n) {
        if (st->pending > 0) {
            out[written++] = st->stack[--st->pending];
            continue;
        }
        if (st->endCodeSeen)
            break;
        int code = ReadCode(st, s);
        if (code < 0) {
            st->endCodeSeen = 1;
            break;
        }
        if (code == st->clearCode) {
            ResetTable(st);
            continue;
        }
        if (code == st->endCode) {
            st->endCodeSeen = 1;
            break;
        }
        if (st->previousCode == kGifLzwNoCode) {
            if (code >= st->clearCode)
                break;  // no string for it yet: the row ends
            out[written++] = (uint8_t)code;
            st->previousCode = code;
            st->firstByte = code;
            continue;
        }
        if (ExpandCode(st, code) < 0) {
            st->pending = 0;
            break;
        }
        if (st->nextCode < 4096) {
            st->prefix[st->nextCode] = (uint16_t)st->previousCode;
            st->suffix[st->nextCode] = (uint8_t)st->firstByte;
            st->nextCode++;
            if (st->nextCode == st->codeLimit && st->codeWidth < 12) {
                st->codeWidth++;
                st->codeLimit <<= 1;
            }
        }
        st->previousCode = code;
    }
    return written;
}

GifFrameRecord **AllocGifFrameTable()
{
    // Straight from the system: a zero-filled heap block would be cleared,
    // and so touched, in full, for a picture that mostly uses a slot or two.
    return (GifFrameRecord **)PlatAllocPointerTable(kGifFrameTableBytes);
}

void FreeGifFrameTable(GifFrameRecord **frames)
{
    if (!frames)
        return;
    for (int i = 0; i < kGifFrameTableSize; i++)
        std::free(frames[i]);
    PlatFreePointerTable(frames, kGifFrameTableBytes);
}

void RenderGifFrame(uint8_t *pixels, int32_t width, int32_t height, GifFrameRecord **frames, int n)
{
    if (!pixels || !frames || n < 0 || n >= kGifFrameTableSize || !frames[n])
        return;
    GifFrameRecord *f = frames[n];
    const uint8_t *indices = GifFrameIndices(f);
    // The part of the frame that lies inside the picture.
    int64_t x0 = f->left < 0 ? -(int64_t)f->left : 0;
    int64_t y0 = f->top < 0 ? -(int64_t)f->top : 0;
    int64_t x1 = (int64_t)width - f->left;
    int64_t y1 = (int64_t)height - f->top;
    if (x1 > f->width)
        x1 = f->width;
    if (y1 > f->height)
        y1 = f->height;
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t fy = y0; fy < y1; fy++) {
        const uint8_t *src = indices + (size_t)fy * (size_t)f->width;
        uint8_t *row = pixels + ((size_t)(f->top + fy) * (size_t)width + (size_t)f->left) * 4;
        for (int64_t fx = x0; fx < x1; fx++) {
            int i = src[fx];
            uint8_t *p = row + (size_t)fx * 4;
            p[0] = f->palette[i * 3 + 2];
            p[1] = f->palette[i * 3 + 1];
            p[2] = f->palette[i * 3 + 0];
            p[3] = (f->transparent && i == f->transparentIndex) ? 0 : 0xFF;
        }
    }
}

namespace {

// What the frames of one picture may still take (see kGifFrameBytesMax),
// and the logical screen they are clipped to.
struct GifFrameRoom {
    int32_t screenWidth;
    int32_t screenHeight;
    uint64_t bytesLeft;
};

// Decodes the rows of an image (in interlaced order when asked) into the
// frame's index area, keeping only the columns and rows that lie inside the
// screen. Stops early once the data have ended: the rest stays 0.
void DecodeGifRows(GifStream *s, GifLzwState *st, int interlaced, int width, int height, int clipLeft,
                   int clipTop, GifFrameRecord *f)
{
    uint8_t row[kPictureSideMax];
    uint8_t *indices = GifFrameIndices(f);
    for (int pass = interlaced ? 0 : 3; pass < 4; pass++) {
        int start = interlaced ? kInterlaceStart[pass] : 0;
        int step = interlaced ? kInterlaceStep[pass] : 1;
        for (int y = start; y < height; y += step) {
            if (st->endCodeSeen && st->pending == 0)
                return;
            int written = GifLzwDecode(st, s, row, width);
            std::memset(row + written, 0, (size_t)(width - written));
            int fy = y - clipTop;
            if (fy >= 0 && fy < f->height && f->width > 0)
                std::memcpy(indices + (size_t)fy * (size_t)f->width, row + clipLeft, (size_t)f->width);
        }
    }
}

// Reads the image that follows "," into frame record n (when the table has
// room). Only the part of the frame inside the logical screen is kept (a
// frame is drawn nowhere else), and within the picture's frame room. 0, or
// -1 after a reported size or room error.
int ReadGifImage(GifStream *s, GifLzwState *st, GifFrameRecord **table, int n, const GifControl &gc,
                 int loopCount, uint8_t palette[768], GifFrameRoom *room, const char *name)
{
    int left = StreamU16(s);
    int top = StreamU16(s);
    int width = StreamU16(s);
    int height = StreamU16(s);
    int packed = StreamU8(s);
    if (packed & 0x80) {
        size_t entries = (size_t)1 << ((packed & 7) + 1);
        StreamBytes(s, palette, entries * 3);
    }
    if (width > kPictureSideMax || height > kPictureSideMax) {
        ReportError(kErrImageTooLarge, kFatal, name);
        return -1;
    }
    int rootSize = StreamU8(s);
    if (n >= kGifFrameTableSize) {
        // The table is full: the image is passed over.
        SkipSubBlocks(s);
        return 0;
    }
    int x0 = std::min(left, room->screenWidth);
    int y0 = std::min(top, room->screenHeight);
    int x1 = std::min(left + width, room->screenWidth);
    int y1 = std::min(top + height, room->screenHeight);
    uint64_t count = (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0);
    uint64_t need = sizeof(GifFrameRecord) + count;
    if (need > room->bytesLeft) {
        ReportError(kErrFileNoMemory, kFatal, name);
        return -1;
    }
    room->bytesLeft -= need;
    std::free(table[n]);
    table[n] = nullptr;
    GifFrameRecord *f = (GifFrameRecord *)KtCalloc(1, (size_t)need);
    if (!f) {
        ReportError(kErrFileNoMemory, kFatal, name);
        return -1;
    }
    table[n] = f;
    f->left = x0;
    f->top = y0;
    f->width = x1 - x0;
    f->height = y1 - y0;
    f->disposal = gc.disposal;
    f->transparent = gc.transparent;
    f->delay = gc.delay;
    f->transparentIndex = gc.transparentIndex;
    f->loopCount = loopCount;
    std::memcpy(f->palette, palette, 768);

    if (GifLzwInit(st, rootSize) < 0)
        return -1;
    DecodeGifRows(s, st, packed & 0x40, width, height, x0 - left, y0 - top, f);
    // The rest of the data: the current sub-block was read whole, so what
    // remains is the chain up to its terminator.
    if (!st->endOfData)
        SkipSubBlocks(s);
    return 0;
}

bool IsLoopingApplication(const uint8_t *id, int length)
{
    return length == 11 &&
        (std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0);
}

}  // namespace

namespace {

// Reads blocks up to the trailer: images into the table, extensions as
// chains of sub-blocks. *frames receives the number of images, *transparent
// the transparency bit of the last graphic-control block. 0, or -1.
int ReadGifBlocks(GifStream *s, GifLzwState *st, GifFrameRecord **table, uint8_t palette[768],
                  GifFrameRoom *room, const char *name, int *transparent, int *frames)
{
    GifControl gc = {0, 0, 0, 0};
    int loopCount = 1;
    int n = 0;
    uint8_t block[256];
    *frames = 0;
    *transparent = 0;
    for (;;) {
        int b = StreamU8(s);
        if (b == 0x3B)
            break;
        if (b == 0x2C) {
            if (ReadGifImage(s, st, table, n, gc, loopCount, palette, room, name) < 0)
                return -1;
            n++;
            *frames = n;
            continue;
        }
        if (b != 0x21)
            return -1;
        int label = StreamU8(s);
        if (label == 0xF9) {
            int len = ReadSubBlock(s, block);
            if (len >= 4) {
                gc.disposal = (block[0] >> 2) & 7;
                gc.transparent = block[0] & 1;
                gc.delay = block[1] | (block[2] << 8);
                gc.transparentIndex = block[3];
            }
            if (len)
                SkipSubBlocks(s);
        } else if (label == 0xFE || label == 0x01) {
            SkipSubBlocks(s);
        } else if (label == 0xFF) {
            int idLength = ReadSubBlock(s, block);
            if (idLength) {
                bool looping = IsLoopingApplication(block, idLength);
                int first = 1;
                for (;;) {
                    int len = ReadSubBlock(s, block);
                    if (len == 0)
                        break;
                    if (looping && first && len >= 3 && block[0] == 1)
                        loopCount = block[1] | (block[2] << 8);
                    first = 0;
                }
            }
        } else {
            return -1;
        }
    }
    *transparent = gc.transparent;
    return 0;
}

}  // namespace

int DecodeGifBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    image->pixels = nullptr;
    GifStream s = {data, 0, data ? size : 0};
    StreamSkip(&s, 6);
    int screenWidth = StreamU16(&s);
    int screenHeight = StreamU16(&s);
    int packed = StreamU8(&s);
    StreamU8(&s);  // background index
    StreamU8(&s);  // aspect
    uint8_t palette[768] = {};
    if (packed & 0x80) {
        size_t entries = (size_t)1 << ((packed & 7) + 1);
        StreamBytes(&s, palette, entries * 3);
    }
    if (screenWidth > kPictureSideMax || screenHeight > kPictureSideMax) {
        ReportError(kErrImageTooLarge, kFatal, name);
        return -1;
    }
    if (!image->gifFrames) {
        image->gifFrames = AllocGifFrameTable();
        if (!image->gifFrames) {
            ReportError(kErrFileNoMemory, kFatal, name);
            return -1;
        }
    }
    GifLzwState *st = (GifLzwState *)KtMalloc(sizeof(GifLzwState));
    if (!st) {
        ReportError(kErrFileNoMemory, kFatal, name);
        return -1;
    }
    int transparent = 0, frames = 0;
    GifFrameRoom room = {screenWidth, screenHeight, kGifFrameBytesMax};
    int r = ReadGifBlocks(&s, st, image->gifFrames, palette, &room, name, &transparent, &frames);
    std::free(st);
    if (r < 0)
        return -1;
    uint8_t *pixels = AllocPictureBuffer(screenWidth, screenHeight);
    if (!pixels)
        return -1;
    image->width = screenWidth;
    image->height = screenHeight;
    image->pixels = pixels;
    image->hasAlpha = transparent ? 1 : 0;
    if (frames > 0)
        RenderGifFrame(pixels, screenWidth, screenHeight, image->gifFrames, 0);
    return 0;
}
