// ktimg: writes picture files, of a test pattern or of a drawing.
//   ktimg bmp  <out> <width> <height> [bits]          1, 4, 8, 24 (default), 32
//   ktimg gif  <out> <width> <height> [frames]
//   ktimg kcg  <out> <width> <height> [compression]   0..3 (default 1)
//   ktimg jpeg <out> <width> <height> [quality]
//   ktimg png  <out> <width> <height>
//   ktimg webp <out> <width> <height> [quality]       101 = lossless
//   ktimg frames <out> <width> <height> [count]       a frame container of count
//                                                     frames (default 4) with alpha
// and, after any of them, "--draw NAME" for a drawing of the demo scene in
// place of the test pattern (BMP at 24 or 32 bits; GIF with one frame).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tools/ktimg/ktimg_writers.h"
#include "tools/pack_builder.h"
#include "tools/ktimg/scene_drawings.h"

namespace {

// Command-line tool that builds pixels from a test pattern or a named scene drawing, hands them to
// the writer chosen by the format word, and writes the bytes to the output path. main pulls
// "--draw NAME" out from anywhere in the arguments and expects four or five others. It checks the
// format and size before any drawing, then exits with 2 for bad arguments, 1 for an empty writer
// result or a failed write, and 0 on success. The Make helpers turn pixels into the descriptions
// the BMP, GIF and frame container writers take.
const char kFormats[] = "bmp, gif, kcg, jpeg, png, webp, frames";

bool KnownFormat(const std::string &kind)
{
    for (const char *f : {"bmp", "gif", "kcg", "jpeg", "png", "webp", "frames"}) {
        if (kind == f)
            return true;
    }
    return false;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: ktimg FORMAT <out> <width> <height> [option] [--draw NAME]\n"
                 "  FORMAT: %s\n"
                 "  NAME:   %s (default: a test pattern)\n",
                 kFormats, KtSceneDrawingNames().c_str());
    return 2;
}

std::vector<uint8_t> MakeBmp(int w, int h, int bits, const std::vector<uint32_t> &pixels)
{
    KtBmpDesc desc;
    desc.width = w;
    desc.height = h;
    desc.bits = bits;
    // Depths of 8 bits or fewer get a 2^bits palette spaced by 256 / colours; at 1 bit, entry 1 is
    // 0x010305 x 128 = 0x818280. Each pixel becomes its value modulo the palette size.
    if (bits <= 8) {
        int colours = 1 << bits;
        for (int i = 0; i < colours; i++)
            desc.palette.push_back((uint32_t)(i * 0x010305 * (256 / colours)) & 0xFFFFFF);
        for (size_t i = 0; i < pixels.size(); i++)
            desc.values.push_back(pixels[i] % (uint32_t)colours);
    } else {
        // Other depths pass the pixels through. Depths other than 24 and 32 reach the writer's
        // default case and leave the rows zero.
        desc.values = pixels;
    }
    return KtWriteBmp(desc);
}

std::vector<uint8_t> MakeGif(int w, int h, int frames)
{
    KtGifDesc desc;
    desc.width = w;
    desc.height = h;
    // A fixed 256-entry palette. Frame n's indices are x + 3y + 17n, wrapped to a byte by the
    // cast, so each frame shifts the pattern.
    for (int i = 0; i < 256; i++) {
        desc.globalPalette.push_back((uint8_t)i);
        desc.globalPalette.push_back((uint8_t)(255 - i));
        desc.globalPalette.push_back((uint8_t)(i * 3));
    }
    desc.loopCount = 0;
    for (int n = 0; n < frames; n++) {
        KtGifFrame f;
        f.width = w;
        f.height = h;
        f.control = true;
        f.delay = 10;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                f.indices.push_back((uint8_t)(x + y * 3 + n * 17));
        desc.frames.push_back(f);
    }
    return KtWriteGif(desc);
}

// A drawing as a one-frame GIF: its 256 commonest colours make the palette,
// every other colour takes the nearest of them.
std::vector<uint8_t> MakeGifOf(int w, int h, const std::vector<uint32_t> &pixels)
{
    std::map<uint32_t, size_t> counts;
    for (uint32_t p : pixels)
        counts[p & 0xFFFFFF]++;
    std::vector<std::pair<size_t, uint32_t>> byCount;
    for (const auto &c : counts)
        byCount.push_back({c.second, c.first});
    // Only counts decide the order, so colours with equal counts come out in no fixed order.
    std::sort(byCount.begin(), byCount.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    if (byCount.size() > 256)
        byCount.resize(256);
    KtGifDesc desc;
    desc.width = w;
    desc.height = h;
    for (const auto &c : byCount) {
        desc.globalPalette.push_back((uint8_t)(c.second >> 16));
        desc.globalPalette.push_back((uint8_t)(c.second >> 8));
        desc.globalPalette.push_back((uint8_t)c.second);
    }
    // A drawing of one colour still gets a two-entry table, padded with black.
    while (desc.globalPalette.size() < 6)  // at least two entries
        desc.globalPalette.push_back(0);
    KtGifFrame f;
    f.width = w;
    f.height = h;
    std::map<uint32_t, uint8_t> nearest;
    for (uint32_t p : pixels) {
        uint32_t rgb = p & 0xFFFFFF;
        auto it = nearest.find(rgb);
        if (it == nearest.end()) {
            long best = -1;
            uint8_t index = 0;
            for (size_t i = 0; i < byCount.size(); i++) {
                uint32_t q = byCount[i].second;
                long dr = (long)(rgb >> 16) - (long)(q >> 16),
                     dg = (long)((rgb >> 8) & 0xFF) - (long)((q >> 8) & 0xFF),
                     db = (long)(rgb & 0xFF) - (long)(q & 0xFF);
                long d = dr * dr + dg * dg + db * db;
                // Uses squared RGB distance. The strict comparison keeps the earlier, commoner
                // entry on ties. Results are cached per colour, so each distinct colour is
                // searched once.
                if (best < 0 || d < best) {
                    best = d;
                    index = (uint8_t)i;
                }
            }
            it = nearest.emplace(rgb, index).first;
        }
        f.indices.push_back(it->second);
    }
    desc.frames.push_back(f);
    return KtWriteGif(desc);
}

// A container whose frame n shows the picture moved n x 8 pixels to the
// right (wrapping round), with its alpha.
std::vector<uint8_t> MakeFrames(int w, int h, int count, const std::vector<uint32_t> &pixels)
{
    KtFrameContainer c;
    c.alphaFlag = 1;
    c.info[0] = w;
    c.info[1] = h;
    for (int n = 0; n < count; n++) {
        std::vector<uint32_t> moved(pixels.size());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                moved[(size_t)y * w + (x + n * 8) % w] = pixels[(size_t)y * w + x];
        c.frames.push_back(KtMakeContainerFrame(w, h, moved, true, 90));
    }
    return KtWriteFrameContainer(c);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string drawing;
    std::vector<const char *> args;
    for (int i = 1; i < argc; i++) {
        // --draw may come anywhere and takes the next argument. A trailing --draw with no name is
        // a usage error.
        if (std::strcmp(argv[i], "--draw") == 0) {
            if (i + 1 >= argc)
                return Usage();
            drawing = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 4 || args.size() > 5)
        return Usage();
    const std::string kind = args[0];
    const char *out = args[1];
    // atoi gives 0 for a non-number, which the size check then refuses.
    int w = std::atoi(args[2]);
    int h = std::atoi(args[3]);
    // -1 marks an absent option, and each format maps it to its default below.
    int option = args.size() > 4 ? std::atoi(args[4]) : -1;
    if (!KnownFormat(kind)) {
        std::fprintf(stderr, "ktimg: unknown format \"%s\" (one of %s)\n", kind.c_str(), kFormats);
        return 2;
    }
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr,
                     "ktimg: %s: the size %s x %s is not a picture size (1 to 8192 pixels each way)\n", out,
                     args[2], args[3]);
        return 2;
    }
    std::vector<uint32_t> pixels;
    if (drawing.empty()) {
        int bits = option < 0 ? 24 : option;
        // The third argument is true for every format but JPEG, and for BMP only at 32 bits.
        pixels = KtPattern(w, h, kind != "jpeg" && (kind != "bmp" || bits == 32));
    } else if (KtDrawScenePicture(drawing, w, h, &pixels) < 0) {
        std::fprintf(stderr, "ktimg: unknown drawing \"%s\" (one of %s)\n", drawing.c_str(),
                     KtSceneDrawingNames().c_str());
        return 2;
    } else if (kind == "bmp" && option >= 0 && option != 24 && option != 32) {
        std::fprintf(stderr, "ktimg: a drawing is written as a BMP of 24 or 32 bits, not %d\n", option);
        return 2;
    }
    std::vector<uint8_t> bytes;
    // Defaults: BMP at 24 bits, one GIF frame for any option below 1, KCG compression 1 split at
    // half height, JPEG and WebP quality 90 (101 asks WebP for lossless), and four container
    // frames.
    if (kind == "bmp")
        bytes = MakeBmp(w, h, option < 0 ? 24 : option, pixels);
    else if (kind == "gif")
        bytes = drawing.empty() ? MakeGif(w, h, option < 1 ? 1 : option) : MakeGifOf(w, h, pixels);
    else if (kind == "kcg")
        bytes = KtWriteKcg(w, h, option < 0 ? 1 : option, pixels, h / 2);
    else if (kind == "jpeg")
        bytes = KtWriteJpeg(w, h, 3, pixels, option < 0 ? 90 : option);
    else if (kind == "png") {
        KtPngDesc desc;
        desc.width = w;
        desc.height = h;
        desc.pixels = pixels;
        bytes = KtWritePng(desc);
    } else if (kind == "frames") {
        bytes = MakeFrames(w, h, option < 1 ? 4 : option, pixels);
    } else
        bytes = KtWriteWebp(w, h, pixels, option == 101, option < 0 ? 90 : option);
    // An empty result is taken as the writer refusing the picture.
    if (bytes.empty()) {
        std::fprintf(stderr, "ktimg: %s: the %s writer refused the picture (option %d)\n", out, kind.c_str(),
                     option);
        return 1;
    }
    // errno is cleared first, so a failure that sets none is reported as "write failed" rather
    // than with a stale error.
    errno = 0;
    if (WriteFileBytes(out, bytes) < 0) {
        std::fprintf(stderr, "ktimg: cannot write %s: %s\n", out,
                     errno ? std::strerror(errno) : "write failed");
        return 1;
    }
    return 0;
}
