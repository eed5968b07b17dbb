// The compression companion: zlib's uncompress and compress2 behind the
// engine's two ordinals. Lengths are 32-bit on both sides of the call.
#include <cstdint>

#include <zlib.h>

#include "platform/dynlib.h"

extern "C" {

__attribute__((visibility("default"))) int KTZLB_Decompress(uint8_t *dest, uint32_t *destLength,
                                                            const uint8_t *source, uint32_t sourceLength)
{
    if (!destLength)
        return Z_STREAM_ERROR;
    uLongf room = *destLength;
    int r = uncompress(dest, &room, source, sourceLength);
    *destLength = (uint32_t)room;
    return r;
}

__attribute__((visibility("default"))) int
KTZLB_Compress(uint8_t *dest, uint32_t *destLength, const uint8_t *source, uint32_t sourceLength, int level)
{
    if (!destLength)
        return Z_STREAM_ERROR;
    uLongf room = *destLength;
    int r = compress2(dest, &room, source, sourceLength, level);
    *destLength = (uint32_t)room;
    return r;
}

__attribute__((visibility("default"))) extern const PlatOrdinalEntry kotave_ordinals[] = {
    {1, "KTZLB_Decompress"},
    {2, "KTZLB_Compress"},
    {0, nullptr},
};
}
