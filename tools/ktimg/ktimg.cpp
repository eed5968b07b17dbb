// ktimg: writes picture files of a test pattern.
//   ktimg bmp  <out> <width> <height> [bits]          1, 4, 8, 24 (default), 32
//   ktimg gif  <out> <width> <height> [frames]
//   ktimg kcg  <out> <width> <height> [compression]   0..3 (default 1)
//   ktimg jpeg <out> <width> <height> [quality]
//   ktimg png  <out> <width> <height>
//   ktimg webp <out> <width> <height> [quality]       101 = lossless
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/ktimg/ktimg_writers.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: ktimg bmp|gif|kcg|jpeg|png|webp <out> <width> <height> [option]\n");
    return 2;
}

std::vector<uint8_t> MakeBmp(int w, int h, int bits)
{
    KtBmpDesc desc;
    desc.width = w;
    desc.height = h;
    desc.bits = bits;
    std::vector<uint32_t> pattern = KtPattern(w, h, bits == 32);
    if (bits <= 8) {
        int colours = 1 << bits;
        for (int i = 0; i < colours; i++)
            desc.palette.push_back((uint32_t)(i * 0x010305 * (256 / colours)) & 0xFFFFFF);
        for (size_t i = 0; i < pattern.size(); i++)
            desc.values.push_back(pattern[i] % (uint32_t)colours);
    } else {
        desc.values = pattern;
    }
    return KtWriteBmp(desc);
}

std::vector<uint8_t> MakeGif(int w, int h, int frames)
{
    KtGifDesc desc;
    desc.width = w;
    desc.height = h;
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

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return Usage();
    const char *kind = argv[1];
    const char *out = argv[2];
    int w = std::atoi(argv[3]);
    int h = std::atoi(argv[4]);
    int option = argc > 5 ? std::atoi(argv[5]) : -1;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return Usage();
    std::vector<uint8_t> bytes;
    if (!std::strcmp(kind, "bmp"))
        bytes = MakeBmp(w, h, option < 0 ? 24 : option);
    else if (!std::strcmp(kind, "gif"))
        bytes = MakeGif(w, h, option < 1 ? 1 : option);
    else if (!std::strcmp(kind, "kcg"))
        bytes = KtWriteKcg(w, h, option < 0 ? 1 : option, KtPattern(w, h, true), h / 2);
    else if (!std::strcmp(kind, "jpeg"))
        bytes = KtWriteJpeg(w, h, 3, KtPattern(w, h, false), option < 0 ? 90 : option);
    else if (!std::strcmp(kind, "png")) {
        KtPngDesc desc;
        desc.width = w;
        desc.height = h;
        desc.pixels = KtPattern(w, h, true);
        bytes = KtWritePng(desc);
    } else if (!std::strcmp(kind, "webp"))
        bytes = KtWriteWebp(w, h, KtPattern(w, h, true), option == 101, option < 0 ? 90 : option);
    else
        return Usage();
    if (bytes.empty() || KtWriteFile(out, bytes) < 0) {
        std::fprintf(stderr, "ktimg: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
