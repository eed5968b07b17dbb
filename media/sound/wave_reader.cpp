// RIFF chunk walk over a whole WAVE file in memory.
#include "media/sound/wave_reader.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "core/error_codes.h"

int ReadWaveChunks(const uint8_t *file, uint32_t size, WaveChunks *out)
{
    std::memset(out, 0, sizeof *out);
    if (!file || size == 0)
        return kErrSoundWaveOpen;
    // The header alone takes 12 bytes: "RIFF", the 32-bit RIFF size and the "WAVE" form type, so
    // anything shorter is refused before a read.
    if (size < 12 || std::memcmp(file, "RIFF", 4) != 0)
        return kErrSoundNotRiff;
    if (std::memcmp(file + 8, "WAVE", 4) != 0)
        return kErrSoundNotWave;
    // The chunks lie within the RIFF size + 8, and within the file.
    uint64_t limit = std::min<uint64_t>((uint64_t)LoadU32LE(file + 4) + 8, size);
    const uint8_t *fmt = nullptr, *data = nullptr;
    uint32_t fmtSize = 0, dataSize = 0;
    // Each pass needs a whole 8-byte chunk header before the limit; a trailing fragment shorter
    // than that ends the walk.
    for (uint64_t at = 12; at + 8 <= limit;) {
        const uint8_t *id = file + at;
        uint64_t body = at + 8;
        uint64_t declared = LoadU32LE(id + 4);
        // A chunk is cut to the bytes left: a declared 1000 with 400 bytes before the limit gives
        // 400.
        uint32_t present = (uint32_t)std::min<uint64_t>(declared, limit - body);
        // Only the first "fmt " and the first "data" chunk are kept; later ones are skipped.
        if (!fmt && std::memcmp(id, "fmt ", 4) == 0) {
            fmt = file + body;
            fmtSize = present;
        } else if (!data && std::memcmp(id, "data", 4) == 0) {
            data = file + body;
            dataSize = present;
        }
        // The walk steps by the declared size plus a pad byte for odd sizes, so a chunk claiming
        // more than is present puts the next header past the limit and ends the loop.
        at = body + declared + (declared & 1);
    }
    if (!fmt)
        return kErrSoundNoFmtChunk;
    if (!data)
        return kErrSoundNoDataChunk;
    // The zero-filled copy of 18 bytes lets a short format chunk be read field by field without
    // reading past it.
    uint8_t copy[18] = {};
    std::memcpy(copy, fmt, std::min<uint32_t>(fmtSize, sizeof copy));
    SoundWaveFormat &f = out->format;
    f.formatTag = LoadU16LE(copy);
    f.channels = LoadU16LE(copy + 2);
    f.samplesPerSec = LoadU32LE(copy + 4);
    f.avgBytesPerSec = LoadU32LE(copy + 8);
    f.blockAlign = LoadU16LE(copy + 12);
    f.bitsPerSample = LoadU16LE(copy + 14);
    f.extraSize = LoadU16LE(copy + 16);
    out->fmtSize = fmtSize;
    out->data = data;
    out->dataSize = dataSize;
    // The fields are filled before this check, so a caller sees them even with this error.
    if (f.formatTag == 1 && fmtSize < 14)
        return kErrSoundWaveChunks;
    return 0;
}
