// The data hash check of pack entries and the repair of one damaged
// 1,024-byte block from the parity trailer.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/hash.h"
#include "resources/pack_file.h"
#include "resources/pack_format.h"
#include "resources/pack_repair.h"

uint32_t ComputeCrc32(const uint8_t *data, uint32_t length) { return Crc32(data, length); }

int VerifyAndRepairData(PackFile *pack, uint8_t *data, uint32_t length, uint32_t expectedHash,
                        const char *name)
{
    (void)name;
    if (MurmurHash2(data, length, 0) == expectedHash)
        return 0;

    // The trailer: its sizes are checked against the data and the file before
    // anything is allocated.
    uint32_t parityLength = 0;
    uint32_t blockCount = 0;
    if (ReadPackU32(pack, &parityLength) < 0 || parityLength == 0)
        return -1;
    if (parityLength != kPackRepairBlockSize || ReadPackU32(pack, &blockCount) < 0)
        return -1;
    uint64_t expectedBlocks = ((uint64_t)length + kPackRepairBlockSize - 1) / kPackRepairBlockSize;
    if (blockCount != expectedBlocks || blockCount == 0)
        return -1;
    uint64_t trailerBytes = (uint64_t)blockCount * 2 + parityLength;
    uint64_t pos = TellPackFile(pack);
    if (pos > pack->length || trailerBytes > pack->length - pos)
        return -1;

    uint8_t *trailer = (uint8_t *)KtMalloc((size_t)trailerBytes);
    if (!trailer)
        return -1;
    if (ReadPackBytes(pack, trailer, trailerBytes) < 0) {
        std::free(trailer);
        return -1;
    }
    const uint8_t *checks = trailer;
    const uint8_t *parity = trailer + (size_t)blockCount * 2;

    uint8_t acc[kPackRepairBlockSize];
    std::memset(acc, 0, sizeof acc);
    for (uint32_t b = 0; b < blockCount; b++) {
        uint64_t start = (uint64_t)b * kPackRepairBlockSize;
        uint32_t n =
            (uint32_t)(length - start < kPackRepairBlockSize ? length - start : kPackRepairBlockSize);
        for (uint32_t i = 0; i < n; i++)
            acc[i] ^= data[start + i];
    }

    for (uint32_t b = 0; b < blockCount; b++) {
        uint64_t start = (uint64_t)b * kPackRepairBlockSize;
        uint32_t n =
            (uint32_t)(length - start < kPackRepairBlockSize ? length - start : kPackRepairBlockSize);
        uint8_t *block = data + start;
        if ((uint16_t)ComputeCrc32(block, n) == LoadU16LE(checks + 2 * b))
            continue;
        // The byte of every other block is acc ^ this block's byte, so the
        // rebuilt byte is parity ^ acc ^ this block's byte.
        for (uint32_t i = 0; i < n; i++) {
            if (parity[i] != acc[i])
                block[i] = (uint8_t)(parity[i] ^ acc[i] ^ block[i]);
        }
    }
    std::free(trailer);
    return MurmurHash2(data, length, 0) == expectedHash ? 1 : -1;
}
