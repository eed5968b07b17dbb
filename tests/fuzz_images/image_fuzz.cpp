// Short fuzz runs over the BMP, GIF and KCG readers (and the JPEG and WebP
// decoders): fixtures written by the ktimg writers and the libraries are
// mutated (bytes changed, cut, inserted, removed) for a bounded number of
// rounds; every round must end without a fault. KCG rounds run with one
// worker, then with two.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <webp/decode.h>

#include "app/errors.h"
#include "app/frame_loop.h"
#include "app/worker_pool.h"
#include "base/bytes.h"
#include "graphics/image_bmp.h"
#include "graphics/image_buffer.h"
#include "graphics/image_gif.h"
#include "graphics/image_jpeg.h"
#include "graphics/image_kcg.h"
#include "graphics/image_webp.h"
#include "resources/compression.h"
#include "tools/ktimg/ktimg_writers.h"

namespace {

// Xorshift state. It must never be zero, since zero maps to zero; --seed ORs in 1 for this reason.
uint64_t gSeed = 0x9E3779B97F4A7C15ull;

// Xorshift64 with shifts 13, 7 and 17, returning bits 11 to 42 of the state.
uint32_t Next()
{
    gSeed ^= gSeed << 13;
    gSeed ^= gSeed >> 7;
    gSeed ^= gSeed << 17;
    return (uint32_t)(gSeed >> 11);
}

// No-op error backends, so a refused picture shows no dialog and does not stop the run.
void Quiet(const char *, const char *) {}
void QuietRecord(int, int, const char *) {}
void QuietDialog(const char *, const char *, int) {}
void QuietCursor(void) {}

std::vector<uint8_t> Mutate(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> b = in;
    // One to six edits. The loop stops early once the buffer is empty, since a cut can empty it.
    int edits = 1 + (int)(Next() % 6);
    for (int e = 0; e < edits && !b.empty(); e++) {
        size_t at = Next() % b.size();
        switch (Next() % 8) {
        // Cases 0 to 4 each have a one-in-eight chance; the default (flip one bit) covers the
        // other three.
        case 0: b.resize(at); break;
        case 1: b.insert(b.begin() + (long)at, (uint8_t)Next()); break;
        case 2: b.erase(b.begin() + (long)at); break;
        case 3: b[at] = (Next() & 1) ? 0xFF : 0x00; break;
        case 4:
            // A header-sized word: the readers' sizes live in the first bytes.
            at = Next() % (b.size() < 64 ? b.size() : 64);
            b[at] = (uint8_t)Next();
            break;
        default: b[at] ^= (uint8_t)(1u << (Next() % 8)); break;
        }
    }
    return b;
}

// Pictures above this many pixels are left out of the rounds: they are valid
// and only slow (the size checks have their own tests).
constexpr uint64_t kMaxPixels = 1u << 21;

// Reads the dimensions each format declares: BMP at offsets 18 and 22, GIF at 6 and 8, KCG at 4
// and 8, JPEG from its frame headers, WebP through WebPGetInfo. Input too short for its header
// counts as 0 by 0 and is kept.
bool SmallEnough(int kind, const std::vector<uint8_t> &b)
{
    uint64_t w = 0, h = 0;
    if (kind == 0 && b.size() >= 26) {
        // A BMP height stored negative reads here as a value above 8192, so that picture is kept.
        w = (uint32_t)LoadU32LE(b.data() + 18);
        h = (uint32_t)LoadU32LE(b.data() + 22);
    } else if (kind == 1 && b.size() >= 10) {
        w = LoadU16LE(b.data() + 6);
        h = LoadU16LE(b.data() + 8);
    } else if (kind == 2 && b.size() >= 12) {
        w = LoadU32LE(b.data() + 4);
        h = LoadU32LE(b.data() + 8);
    } else if (kind == 3) {
        // The largest frame header in the file.
        for (size_t i = 0; i + 9 <= b.size(); i++) {
            // Frame-header markers FF C0 to FF CF, except C4, C8 and CC. Height is at bytes 5 and
            // 6 after the marker, width at 7 and 8. Only a header with both at most 8192 can
            // become the largest.
            if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 &&
                b[i + 1] != 0xC8 && b[i + 1] != 0xCC) {
                uint64_t fh = (uint64_t)(b[i + 5] << 8 | b[i + 6]);
                uint64_t fw = (uint64_t)(b[i + 7] << 8 | b[i + 8]);
                if (fw <= 8192 && fh <= 8192 && fw * fh > w * h) {
                    w = fw;
                    h = fh;
                }
            }
        }
    } else if (kind == 4) {
        int iw = 0, ih = 0;
        if (WebPGetInfo(b.data(), b.size(), &iw, &ih)) {
            w = (uint64_t)iw;
            h = (uint64_t)ih;
        }
    }
    if (w > 8192 || h > 8192)
        return true;  // refused before any buffer is made
    // For example, 2048 by 1024 is exactly 2^21 and is run, while 2049 by 1024 is skipped.
    return w * h <= kMaxPixels;
}

std::vector<std::vector<uint8_t>> Fixtures(int kind)
{
    std::vector<std::vector<uint8_t>> out;
    if (kind == 0) {
        // Thirteen by seven BMPs at five depths. At 8 bits or fewer the palette is a grey ramp of
        // 2^bits entries, and each value is reduced modulo its size.
        for (int bits : {1, 4, 8, 24, 32}) {
            KtBmpDesc desc;
            desc.width = 13;
            desc.height = 7;
            desc.bits = bits;
            std::vector<uint32_t> p = KtPattern(13, 7, bits == 32);
            if (bits <= 8) {
                for (int i = 0; i < (1 << bits); i++)
                    desc.palette.push_back((uint32_t)i * 0x010101u);
                for (uint32_t v : p)
                    desc.values.push_back(v % (1u << bits));
            } else {
                desc.values = p;
            }
            out.push_back(KtWriteBmp(desc));
        }
    } else if (kind == 1) {
        // One 40 by 30 GIF with a 16-colour global palette, a 300-character comment, a loop count
        // and three frames. Frame 1 has transparent index 4 and an 8-colour local palette. Frame 2
        // is interlaced, and each frame is shifted and one pixel wider than the last.
        KtGifDesc desc;
        desc.width = 40;
        desc.height = 30;
        for (int i = 0; i < 16 * 3; i++)
            desc.globalPalette.push_back((uint8_t)(i * 5));
        desc.comment = std::string(300, 'c');
        desc.loopCount = 3;
        desc.applicationData.assign(40, 7);
        for (int n = 0; n < 3; n++) {
            KtGifFrame f;
            f.left = n * 3;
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
            desc.frames.push_back(f);
        }
        out.push_back(KtWriteGif(desc));
    } else if (kind == 2) {
        std::vector<uint32_t> p = KtPattern(24, 10, true);
        // The same 24 by 10 pattern written with the third argument set to 0, 1, 2 and 3.
        for (int c = 0; c <= 3; c++)
            out.push_back(KtWriteKcg(24, 10, c, p, 4));
    } else if (kind == 3) {
        out.push_back(KtWriteJpeg(24, 16, 3, KtPattern(24, 16, false), 80));
        out.push_back(KtWriteJpeg(17, 9, 1, KtPattern(17, 9, false), 80, true));
    } else {
        out.push_back(KtWriteWebp(20, 12, KtPattern(20, 12, true), true));
        out.push_back(KtWriteWebp(20, 12, KtPattern(20, 12, false), false, 60));
    }
    return out;
}

int RunKind(int kind, int runs)
{
    std::vector<std::vector<uint8_t>> fixtures = Fixtures(kind);
    for (int i = 0; i < runs; i++) {
        // Halfway through the KCG rounds the pool is set to (2, 1) and started, so the first half
        // runs on one worker.
        if (kind == 2 && i == runs / 2) {
            SetWorkerPoolCounts(2, 1);
            StartWorkerThreads();
        }
        // Rounds skipped by SmallEnough still count toward runs.
        const std::vector<uint8_t> &base = fixtures[Next() % fixtures.size()];
        std::vector<uint8_t> b = Mutate(base);
        if (!SmallEnough(kind, b))
            continue;
        // A copy of exactly the input's size, so that a read past its end
        // is caught.
        uint8_t *data = (uint8_t *)std::malloc(b.size() ? b.size() : 1);
        if (!b.empty())
            std::memcpy(data, b.data(), b.size());
        DecodedImage image = {};
        int r;
        switch (kind) {
        case 0: r = DecodeBmpBytes(data, b.size(), "fuzz", &image); break;
        case 1: r = DecodeGifBytes(data, b.size(), "fuzz", &image); break;
        case 2: r = DecodeKcgBytes(data, b.size(), "fuzz", &image); break;
        case 3: r = DecodeJpegBytes(data, b.size(), "fuzz", &image); break;
        default: r = DecodeWebpBytes(data, b.size(), "fuzz", &image); break;
        }
        // A decoder that reports success must hand back pixels and a non-negative size. The first
        // round that does not ends the whole run with status 1.
        if (r == 0 && (!image.pixels || image.width < 0 || image.height < 0)) {
            std::fprintf(stderr, "fuzz_images: kind %d round %d: success without a picture\n", kind, i);
            return 1;
        }
        // Freed whatever the decoder returned; on failure the image is still all zero.
        FreePictureBuffer(image.pixels);
        FreeGifFrameTable(image.gifFrames);
        std::free(data);
    }
    // Called after every kind, so the worker threads started during the KCG rounds do not outlive
    // them.
    StopWorkerThreads();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 2000;
    // A flag given as the last argument, with no value after it, is ignored.
    for (int i = 1; i + 1 < argc; i++) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seed"))
            gSeed = std::strtoull(argv[i + 1], nullptr, 0) | 1;
    }
    gErrorDialogBackend.messageBox = Quiet;
    gErrorDialogBackend.recordError = QuietRecord;
    gErrorDialogBackend.runDialog = QuietDialog;
    gErrorDialogBackend.forceCursorVisible = QuietCursor;
#ifdef KOTAVE_BUILD_DIR
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
    // Load failures are not checked here; a decoder that lacks its library is left to return an
    // error.
    LoadZlibDll();
    LoadSnappyDll();
    LoadWebpDll();
    // Kinds 0 to 4 run in order: BMP, GIF, KCG, JPEG, WebP.
    for (int kind = 0; kind < 5; kind++) {
        if (RunKind(kind, runs) != 0)
            return 1;
    }
    FreeWebpDll();
    FreeCompanionLibraries();
    std::printf("fuzz_images: %d rounds of each of five decoders passed\n", runs);
    return 0;
}
