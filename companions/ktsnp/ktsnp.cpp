// The Snappy companion: compress, uncompress and the two length queries,
// looked up by name. Lengths are 32-bit on both sides of the call; results
// are snappy_status values (0 success).
#include <cstdint>

#include <snappy-c.h>

extern "C" {

// Returns snappy's worst-case output size, clamped to UINT32_MAX so a 32-bit caller never sees a
// wrapped value.
__attribute__((visibility("default"))) uint32_t KTSnp_CompressedLength(uint32_t sourceLength)
{
    size_t n = snappy_max_compressed_length(sourceLength);
    return n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

__attribute__((visibility("default"))) int KTSnp_Compress(const uint8_t *source, uint32_t sourceLength,
                                                          uint8_t *dest, uint32_t *destLength)
{
    // With no length pointer there is neither a capacity to read nor a length to report, so snappy
    // is never called.
    if (!destLength)
        return SNAPPY_INVALID_INPUT;
    // snappy reads room as dest's capacity and replaces it with the bytes written; on failure the
    // caller gets 0.
    size_t room = *destLength;
    snappy_status s = snappy_compress((const char *)source, sourceLength, (char *)dest, &room);
    *destLength = s == SNAPPY_OK ? (uint32_t)room : 0;
    return (int)s;
}

__attribute__((visibility("default"))) int KTSnp_UncompressedLength(const uint8_t *source,
                                                                    uint32_t sourceLength, uint32_t *result)
{
    size_t n = 0;
    snappy_status s = snappy_uncompressed_length((const char *)source, sourceLength, &n);
    // A length that fits size_t but not 32 bits is reported as invalid input rather than
    // truncated.
    if (s == SNAPPY_OK && n > UINT32_MAX)
        s = SNAPPY_INVALID_INPUT;
    if (result)
        *result = s == SNAPPY_OK ? (uint32_t)n : 0;
    return (int)s;
}

__attribute__((visibility("default"))) int KTSnp_Uncompress(const uint8_t *source, uint32_t sourceLength,
                                                            uint8_t *dest, uint32_t *destLength)
{
    if (!destLength)
        return SNAPPY_INVALID_INPUT;
    size_t need = 0;
    // Reading the header first lets an oversized result be refused as SNAPPY_BUFFER_TOO_SMALL
    // before any decoding; an unreadable header counts as invalid input.
    if (snappy_uncompressed_length((const char *)source, sourceLength, &need) != SNAPPY_OK)
        return SNAPPY_INVALID_INPUT;
    if (need > *destLength)
        return SNAPPY_BUFFER_TOO_SMALL;
    size_t room = *destLength;
    snappy_status s = snappy_uncompress((const char *)source, sourceLength, (char *)dest, &room);
    *destLength = s == SNAPPY_OK ? (uint32_t)room : 0;
    return (int)s;
}
}
