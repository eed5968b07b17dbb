// The screen saver's picture reader: whatever the bytes, a picture it takes
// has its pixels from inside the file, and one it refuses leaves no pixels.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/screensaver.h"
#include "tests/fuzz/fuzz_entry.h"

namespace {

volatile uint32_t gChecksum;

void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

std::vector<uint8_t> Bmp(int w, int h, int bits)
{
    int row = (w * bits / 8 + 3) & ~3;
    std::vector<uint8_t> b(54 + (size_t)row * h, 0x5A);
    b[0] = 'B';
    b[1] = 'M';
    Put32(&b, 10, 54);
    Put32(&b, 14, 40);
    Put32(&b, 18, (uint32_t)w);
    Put32(&b, 22, (uint32_t)h);
    b[26] = 1;
    b[27] = 0;
    b[28] = (uint8_t)bits;
    b[29] = 0;
    Put32(&b, 30, 0);
    return b;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    seeds->push_back(Bmp(100, 50, 24));
    seeds->push_back(Bmp(3, 7, 24));
    seeds->push_back(Bmp(1, 1, 24));
    seeds->push_back(Bmp(8, 8, 8));
}

}  // namespace

const FuzzEntry gFuzzEntry = {50000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so a read past it is caught.
    uint8_t *file = (uint8_t *)malloc(size ? size : 1);
    if (!file)
        return 0;
    if (size)
        memcpy(file, data, size);
    int rc = DecodeScreensaverPicture(file, size);
    const ScreensaverPreview &p = gScreensaverPreview;
    if (rc == 0) {
        if (!p.pixels || p.width <= 0 || p.height <= 0)
            abort();
        uint32_t sum = 0;
        for (size_t i = 0; i < (size_t)p.width * 4 * (size_t)p.height; i += 4)
            sum += p.pixels[i] + p.pixels[i + 3];
        gChecksum = gChecksum + sum;
    } else if (p.pixels) {
        abort();
    }
    ReleaseScreensaverPreview();
    free(file);
    return 0;
}
