// ktsnd: writes sound files for fixtures and the demo.
//   ktsnd wav      <out> <channels> <bits> <rate> <frames>   PCM ramp (sample = frame index)
//   ktsnd wavtone  <out> <channels> <rate> <seconds> <hz>    16-bit PCM tone
//   ktsnd wavtag   <out> <tag> <channels> <rate> <seconds>   compressed tone (tags 2, 0x11, 6, 7, 3, 0x31, 0x42, 0x55)
//   ktsnd wavbroken <out> fmt12|nodata|lying|truncated|unknowntag   broken 16-bit stereo ramps
//   ktsnd ogg      <out> <channels> <rate> <seconds> [hz]    Vorbis tone
//   ktsnd oggchain <out> <channels> <rate> <seconds>         two chained streams
//   ktsnd oggcut   <out> <channels> <rate> <seconds> <bytes> a tone cut after <bytes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ktsnd/ktsnd_writers.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: ktsnd wav|wavtone|wavtag|wavbroken|ogg|oggchain|oggcut <out> ...\n");
    return 2;
}

std::vector<uint8_t> Broken(const char *kind)
{
    KtWavDesc d;
    d.data = KtRampPcm(2, 16, 1000);
    if (!std::strcmp(kind, "fmt12"))
        d.fmtSize = 12;
    else if (!std::strcmp(kind, "nodata"))
        d.writeData = false;
    else if (!std::strcmp(kind, "lying"))
        d.riffSize = d.dataSize = 0x7FFFFFF0;
    else if (!std::strcmp(kind, "unknowntag"))
        d.formatTag = 0x9999;
    else if (!std::strcmp(kind, "truncated")) {
        std::vector<uint8_t> bytes = KtWriteWav(d);
        bytes.resize(bytes.size() / 2);
        return bytes;
    } else
        return {};
    return KtWriteWav(d);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return Usage();
    const char *kind = argv[1];
    const char *out = argv[2];
    auto num = [&](int i) { return i < argc ? std::strtod(argv[i], nullptr) : -1.0; };
    std::vector<uint8_t> bytes;
    std::string error;
    if (!std::strcmp(kind, "wav") && argc == 7) {
        KtWavDesc d;
        d.channels = (uint16_t)num(3);
        d.bits = (uint16_t)num(4);
        d.rate = (uint32_t)num(5);
        d.data = KtRampPcm(d.channels, d.bits, (uint32_t)num(6));
        bytes = KtWriteWav(d);
    } else if (!std::strcmp(kind, "wavtone") && argc == 7) {
        KtWavDesc d;
        d.channels = (uint16_t)num(3);
        d.rate = (uint32_t)num(4);
        std::vector<int16_t> s = KtToneSamples(d.channels, (int)d.rate, num(5), num(6));
        d.data.resize(s.size() * 2);
        std::memcpy(d.data.data(), s.data(), d.data.size());
        bytes = KtWriteWav(d);
    } else if (!std::strcmp(kind, "wavtag") && argc == 7) {
        int channels = (int)num(4), rate = (int)num(5);
        int tag = (int)std::strtol(argv[3], nullptr, 0);
        bytes = KtWriteEncodedWav(tag, channels, rate, KtToneSamples(channels, rate, num(6), 440.0), &error);
    } else if (!std::strcmp(kind, "wavbroken") && argc == 4) {
        bytes = Broken(argv[3]);
    } else if (!std::strcmp(kind, "ogg") && (argc == 6 || argc == 7)) {
        bytes = KtWriteOggTone((int)num(3), (int)num(4), num(5), argc == 7 ? num(6) : 440.0);
    } else if (!std::strcmp(kind, "oggchain") && argc == 6) {
        bytes = KtWriteOggChained((int)num(3), (int)num(4), num(5));
    } else if (!std::strcmp(kind, "oggcut") && argc == 7) {
        bytes = KtWriteOggTone((int)num(3), (int)num(4), num(5), 440.0);
        if ((size_t)num(6) < bytes.size())
            bytes.resize((size_t)num(6));
    } else {
        return Usage();
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "ktsnd: nothing written%s%s\n", error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    FILE *f = std::fopen(out, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "ktsnd: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
