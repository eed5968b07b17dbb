// ktogv: writes an Ogg Theora file of numbered solid-colour frames.
//
//   ktogv [options] OUT.ogv
//     --size WxH        picture size (64x48)
//     --frames N        frame count (30), at --fps N (30)
//     --chroma 420|422|444
//     --offset X,Y      the picture's place inside a white coded frame
//     --change-at N     from frame N on, a second link of --size2 WxH (32x24)
//     --tone HZ         a stereo tone track (HZ left, twice HZ right)
//     --textured        a moving luma pattern over the colours (real work
//                       for a decoder), at --quality 0..63 (63)
//     --cut BYTES       keep only the first BYTES bytes (a truncated file)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/ktogv/ogv_writer.h"

namespace {

bool Pair(const char *text, char sep, int *a, int *b)
{
    char *end = nullptr;
    long x = std::strtol(text, &end, 10);
    if (*end != sep)
        return false;
    long y = std::strtol(end + 1, &end, 10);
    if (*end)
        return false;
    *a = (int)x;
    *b = (int)y;
    return true;
}

int Usage(void)
{
    std::fprintf(stderr,
                 "usage: ktogv [--size WxH] [--frames N] [--fps N] [--chroma 420|422|444] "
                 "[--offset X,Y] [--change-at N] [--size2 WxH] [--tone HZ] [--textured] [--quality Q] "
                 "[--cut BYTES] OUT.ogv\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    KtOgvDesc d;
    long cut = -1;
    const char *out = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (!std::strcmp(a, "--size") && v)
            ok = Pair(v, 'x', &d.width, &d.height), i++;
        else if (!std::strcmp(a, "--size2") && v)
            ok = Pair(v, 'x', &d.width2, &d.height2), i++;
        else if (!std::strcmp(a, "--offset") && v)
            ok = Pair(v, ',', &d.pictureX, &d.pictureY), i++;
        else if (!std::strcmp(a, "--frames") && v)
            d.frames = std::atoi(v), i++;
        else if (!std::strcmp(a, "--fps") && v)
            d.fps = std::atoi(v), i++;
        else if (!std::strcmp(a, "--chroma") && v)
            d.chroma = std::atoi(v), i++;
        else if (!std::strcmp(a, "--change-at") && v)
            d.changeAt = std::atoi(v), i++;
        else if (!std::strcmp(a, "--tone") && v)
            d.toneHz = std::atof(v), i++;
        else if (!std::strcmp(a, "--textured"))
            d.textured = true;
        else if (!std::strcmp(a, "--quality") && v)
            d.quality = std::atoi(v), i++;
        else if (!std::strcmp(a, "--cut") && v)
            cut = std::atol(v), i++;
        else if (a[0] != '-' && !out)
            out = a;
        else
            return Usage();
        if (!ok)
            return Usage();
    }
    if (!out || (d.chroma != 420 && d.chroma != 422 && d.chroma != 444))
        return Usage();
    std::vector<uint8_t> file = KtWriteOgv(d);
    if (file.empty()) {
        std::fprintf(stderr, "ktogv: the encoder refused this description\n");
        return 1;
    }
    if (cut >= 0 && (size_t)cut < file.size())
        file.resize((size_t)cut);
    FILE *f = std::fopen(out, "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "ktogv: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
