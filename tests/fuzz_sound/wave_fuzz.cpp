// A short fuzz run over the WAVE reader and the compressed-WAVE conversion:
// PCM and compressed fixtures written by the ktsnd writers are mutated
// (bytes changed, cut, inserted, removed, sizes rewritten) for a bounded
// number of rounds with a fixed seed; each mutated file is read from an
// exact-size heap copy, so that the sanitizer builds catch any over-read,
// and every chunk the reader reports must lie inside the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "media/wave_convert.h"
#include "media/wave_reader.h"
#include "tools/ktsnd/ktsnd_writers.h"

namespace {

uint64_t gSeed = 0x2545F4914F6CDD1Dull;
uint32_t gChecksum;

uint32_t Next()
{
    gSeed ^= gSeed << 13;
    gSeed ^= gSeed >> 7;
    gSeed ^= gSeed << 17;
    return (uint32_t)(gSeed >> 11);
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> b = in;
    int edits = 1 + (int)(Next() % 5);
    for (int e = 0; e < edits && !b.empty(); e++) {
        size_t at = Next() % b.size();
        switch (Next() % 7) {
        case 0: b.resize(at); break;
        case 1: b.insert(b.begin() + (long)at, (uint8_t)Next()); break;
        case 2: b.erase(b.begin() + (long)at); break;
        case 3: b[at] = (uint8_t)Next(); break;
        default: {
            // A size or tag field in the first chunks.
            size_t field = (Next() % 16) * 4;
            if (field + 4 <= b.size()) {
                static const uint32_t kValues[] = {0, 1, 12, 13, 14, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF8};
                StoreU32LE(b.data() + field, Next() & 1 ? kValues[Next() % 8] : Next());
            }
            break;
        }
        }
    }
    return b;
}

std::vector<std::vector<uint8_t>> Fixtures()
{
    std::vector<std::vector<uint8_t>> out;
    for (int bits : {8, 16})
        for (int channels : {1, 2}) {
            KtWavDesc d;
            d.channels = (uint16_t)channels;
            d.bits = (uint16_t)bits;
            d.data = KtRampPcm(channels, bits, 300);
            d.before.push_back({"LIST", {'I', 'N', 'F', 'O', 1}});
            out.push_back(KtWriteWav(d));
        }
    for (int tag : {2, 0x11, 7}) {
        std::string why;
        out.push_back(KtWriteEncodedWav(tag, 1, 8000, KtToneSamples(1, 8000, 0.05, 440.0), &why));
    }
    return out;
}

int RunOne(const std::vector<uint8_t> &bytes, int convert)
{
    uint8_t *copy = (uint8_t *)std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    WaveChunks w;
    int r = ReadWaveChunks(copy, (uint32_t)bytes.size(), &w);
    int bad = 0;
    if (r == 0) {
        bad = w.data < copy || w.data + w.dataSize > copy + bytes.size();
        // Touch every byte the reader vouches for.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < w.dataSize; i++)
            sum += w.data[i];
        gChecksum += sum;
        if (convert && w.formatTag != 1) {
            ConvertedWave c;
            if (ConvertCompressedWave(copy, (uint32_t)bytes.size(), &c) == 0)
                std::free(c.pcm);
        }
    }
    std::free(copy);
    return bad;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 20000;
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    std::vector<std::vector<uint8_t>> fixtures = Fixtures();
    for (const std::vector<uint8_t> &f : fixtures)
        if (f.empty()) {
            std::fprintf(stderr, "fuzz_wave: a fixture could not be written\n");
            return 1;
        }
    for (int i = 0; i < runs; i++) {
        const std::vector<uint8_t> &base = fixtures[Next() % fixtures.size()];
        // Every twentieth round also runs the conversion (the slow part).
        if (RunOne(Mutate(base), i % 20 == 0)) {
            std::fprintf(stderr, "fuzz_wave: round %d reported a chunk outside the file\n", i);
            return 1;
        }
    }
    std::printf("fuzz_wave: %d rounds passed (checksum %08x)\n", runs, gChecksum);
    return 0;
}
