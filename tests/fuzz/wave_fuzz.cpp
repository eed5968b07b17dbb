// The WAVE chunk reader, and for a compressed file the conversion through
// FFmpeg: whatever the bytes, every chunk the reader reports lies inside the
// file, and a conversion that succeeds hands back whole frames.
#include <cstdlib>
#include <cstring>

#include "media/sound/wave_convert.h"
#include "media/sound/wave_reader.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktsnd/ktsnd_writers.h"

namespace {

uint32_t gChecksum;

void MakeSeeds(FuzzSeeds *seeds)
{
    for (int bits : {8, 16})
        for (int channels : {1, 2}) {
            KtWavDesc d;
            d.channels = (uint16_t)channels;
            d.bits = (uint16_t)bits;
            d.data = KtRampPcm(channels, bits, 300);
            d.before.push_back({"LIST", {'I', 'N', 'F', 'O', 1}});
            seeds->push_back(KtWriteWav(d));
        }
    for (int tag : {2, 0x11, 7}) {
        std::string why;
        seeds->push_back(KtWriteEncodedWav(tag, 1, 8000, KtToneSamples(1, 8000, 0.05, 440.0), &why));
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {50000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    WaveChunks w;
    if (ReadWaveChunks(data, (uint32_t)size, &w) != 0)
        return 0;
    if (w.data < data || w.data + w.dataSize > data + size)
        std::abort();
    // Touch every byte the reader vouches for.
    for (uint32_t i = 0; i < w.dataSize; i++)
        gChecksum += w.data[i];
    if (w.format.formatTag != 1) {
        ConvertedWave c;
        if (ConvertCompressedWave(data, (uint32_t)size, &c) == 0) {
            if (c.channels == 0 || c.bytes % (c.channels * 2u) != 0)
                std::abort();
            std::free(c.pcm);
        }
    }
    return 0;
}
