// Every picture format through one entry: the first byte picks the format
// (its value modulo 6: BMP, PNG, JPEG, GIF, KCG, WebP), the rest is the file.
// The bytes go through the loaders' dispatch as a file found in a pack
// would, companions and two worker threads included.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <webp/decode.h>

#include "base/bytes.h"
#include "core/worker_pool.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_file.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/pictures/image_webp.h"
#include "resources/compression.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktimg/ktimg_writers.h"

namespace {

// Indexed by the first input byte modulo 6, in the same order as the tags MakeSeeds writes.
const FileTypeCode kFormats[6] = {FileTypeCode::Bmp, FileTypeCode::Png, FileTypeCode::Jpeg,
                                  FileTypeCode::Gif, FileTypeCode::Kcg, FileTypeCode::Webp};

// Pictures above this many pixels are valid and only slow: their inputs are
// passed over (the size rules have their own tests).
constexpr uint64_t kMaxPixels = 1u << 22;

// Reads only the header fields each format keeps its size in, without checking the rest of the
// file. A short file, or a WebP header that cannot be read, claims 0 pixels and is still decoded.
uint64_t ClaimedPixels(FileTypeCode type, const uint8_t *b, size_t n)
{
    uint64_t w = 0, h = 0;
    switch (type) {
    case FileTypeCode::Bmp:
        if (n >= 26) {
            // BMP width and height are little-endian 32-bit words at offsets 18 and 22.
            w = (uint32_t)LoadU32LE(b + 18);
            h = (uint32_t)LoadU32LE(b + 22);
        }
        break;
    case FileTypeCode::Png:
        if (n >= 24) {
            // PNG width and height are big-endian 32-bit words at offsets 16 and 20.
            w = (uint64_t)b[16] << 24 | (uint64_t)b[17] << 16 | (uint64_t)b[18] << 8 | b[19];
            h = (uint64_t)b[20] << 24 | (uint64_t)b[21] << 16 | (uint64_t)b[22] << 8 | b[23];
        }
        break;
    case FileTypeCode::Gif:
        if (n >= 10) {
            // GIF screen width and height are little-endian 16-bit words at offsets 6 and 8.
            w = LoadU16LE(b + 6);
            h = LoadU16LE(b + 8);
        }
        break;
    case FileTypeCode::Kcg:
        if (n >= 12) {
            // KCG width and height are little-endian 32-bit words at offsets 4 and 8.
            w = LoadU32LE(b + 4);
            h = LoadU32LE(b + 8);
        }
        break;
    case FileTypeCode::Jpeg:
        // The largest frame header in the file.
        for (size_t i = 0; i + 9 <= n; i++) {
            // Marker bytes 0xC0 to 0xCF, excluding 0xC4, 0xC8 and 0xCC, are taken as frame
            // headers. Height is big-endian at +5 and width at +7.
            if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 &&
                b[i + 1] != 0xC8 && b[i + 1] != 0xCC) {
                uint64_t fw = (uint64_t)(b[i + 7] << 8 | b[i + 8]);
                uint64_t fh = (uint64_t)(b[i + 5] << 8 | b[i + 6]);
                // Keeps the header with the largest area, so 100x50 wins over 60x60 (5000 against
                // 3600).
                if (fw * fh > w * h) {
                    w = fw;
                    h = fh;
                }
            }
        }
        break;
    default: {
        int iw = 0, ih = 0;
        // If WebPGetInfo fails, w and h stay 0.
        if (WebPGetInfo(b, n, &iw, &ih)) {
            w = (uint64_t)iw;
            h = (uint64_t)ih;
        }
        break;
    }
    }
    // A claim this large is not skipped but passed on, because the loader turns it away before
    // allocating.
    if (w > (uint64_t)kPictureSideMax || h > (uint64_t)kPictureSideMax)
        return 0;  // refused before any buffer is made
    return w * h;
}

void Setup()
{
    // Loading libraries and starting workers happens once per process; the two worker threads then
    // serve every input.
    static bool done = false;
    if (done)
        return;
    done = true;
    FuzzResetReports();
#ifdef KOTAVE_BUILD_DIR
    // The companion folder is set only when the build defines KOTAVE_BUILD_DIR.
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
    LoadZlibDll();
    LoadPngDll();
    LoadSnappyDll();
    LoadWebpDll();
    SetWorkerPoolCounts(2, 1);
    StartWorkerThreads();
}

std::vector<uint8_t> Tagged(int format, const std::vector<uint8_t> &file)
{
    // Fills every byte with the tag and then overwrites from index 1, so format 3 with a 10-byte
    // file gives 11 bytes starting 0x03.
    std::vector<uint8_t> out(file.size() + 1, (uint8_t)format);
    std::copy(file.begin(), file.end(), out.begin() + 1);
    return out;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    for (int bits : {1, 4, 8, 24, 32}) {
        KtBmpDesc d;
        d.width = 13;
        d.height = 7;
        d.bits = bits;
        std::vector<uint32_t> p = KtPattern(13, 7, bits == 32);
        // Palettes of 2^bits grey entries are built and pixel values wrapped into range: at 4
        // bits, a value of 37 becomes 37 % 16 = 5.
        if (bits <= 8) {
            for (int i = 0; i < (1 << bits); i++)
                d.palette.push_back((uint32_t)i * 0x010101u);
            for (uint32_t v : p)
                d.values.push_back(v % (1u << bits));
        } else {
            d.values = p;
        }
        seeds->push_back(Tagged(0, KtWriteBmp(d)));
    }
    for (int colorType : {2, 6, 3, 0}) {
        KtPngDesc d;
        d.width = 11;
        d.height = 6;
        d.colorType = colorType;
        // Only type 6 is interlaced and carries alpha; type 3 instead gets indices cycling 0 to 3
        // and a four-entry palette.
        d.interlaced = colorType == 6;
        d.pixels = KtPattern(11, 6, colorType == 6);
        if (colorType == 3) {
            for (int i = 0; i < 11 * 6; i++)
                d.indices.push_back((uint8_t)(i % 4));
            d.palette = {0xFF102030u, 0x80405060u, 0x00708090u, 0xFFA0B0C0u};
        }
        seeds->push_back(Tagged(1, KtWritePng(d)));
    }
    seeds->push_back(Tagged(2, KtWriteJpeg(24, 16, 3, KtPattern(24, 16, false), 80)));
    seeds->push_back(Tagged(2, KtWriteJpeg(17, 9, 1, KtPattern(17, 9, false), 80, true)));
    seeds->push_back(Tagged(2, KtWriteJpeg(40, 24, 3, KtPattern(40, 24, false), 70, true)));
    KtGifDesc gif;
    gif.width = 40;
    gif.height = 30;
    for (int i = 0; i < 16 * 3; i++)
        gif.globalPalette.push_back((uint8_t)(i * 5));
    gif.comment = std::string(300, 'c');
    gif.loopCount = 3;
    gif.applicationData.assign(40, 7);
    for (int n = 0; n < 3; n++) {
        KtGifFrame f;
        f.left = n * 15;  // the last frame reaches past the screen
        f.top = n * 2;
        f.width = 20 + n;
        f.height = 15;
        f.control = true;
        f.transparentIndex = n == 1 ? 4 : -1;
        f.interlaced = n == 2;
        for (int i = 0; i < f.width * f.height; i++)
            f.indices.push_back((uint8_t)((i * 7 + n) % 16));
        if (n == 1)
            f.localPalette.assign(8 * 3, 0x33);
        gif.frames.push_back(f);
    }
    seeds->push_back(Tagged(3, KtWriteGif(gif)));
    std::vector<uint32_t> p = KtPattern(24, 10, true);
    // One KCG seed for each value of the third argument, 0 to 3, all from the same pattern.
    for (int c = 0; c <= 3; c++)
        seeds->push_back(Tagged(4, KtWriteKcg(24, 10, c, p, 4)));
    seeds->push_back(Tagged(5, KtWriteWebp(20, 12, KtPattern(20, 12, true), true)));
    seeds->push_back(Tagged(5, KtWriteWebp(20, 12, KtPattern(20, 12, false), false, 60)));
}

}  // namespace

const FuzzEntry gFuzzEntry = {12000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    // Without a first byte there is no format to pick.
    if (size < 1)
        return 0;
    FileTypeCode type = kFormats[data[0] % 6];
    const uint8_t *file = data + 1;
    size_t n = size - 1;
    if (ClaimedPixels(type, file, n) > kMaxPixels)
        return 0;
    // Reset for each input, since a decode may raise a report or a quit request.
    FuzzResetReports();
    DecodedImage image = {};
    int r = DecodeImageBytes(type, file, n, "fuzz", &image);
    // A successful decode must hand back pixels whose sides lie within 0 and kPictureSideMax.
    if (r == 0 &&
        (!image.pixels || image.width < 0 || image.height < 0 || image.width > kPictureSideMax ||
         image.height > kPictureSideMax))
        std::abort();  // success without a picture
    // The image starts zeroed, so fields a failed decode leaves untouched are still null when they
    // are freed.
    FreePictureBuffer(image.pixels);
    FreeGifFrameTable(image.gifFrames);
    return 0;
}
