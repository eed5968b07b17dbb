// The save data's byte streams.
#include "script/save/save_stream.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"

// Holds the slot record streams and the memory-save images as growable buffers. A stream grows
// only through ReserveSaveStream, which keeps its bytes. Every append checks capacity minus length
// and writes nothing when the room is short, so a writer reserves first and then appends.
// PatchStreamDword rewrites only bytes already below the write position.
SaveStream gSaveStreams[kSaveSlotCount];
SaveStream gMemorySaves[kMemorySaveCount];

int ReserveSaveStream(SaveStream *s, uint64_t size)
{
    if (size <= s->capacity)
        return 0;
    // Capacity is a u32, so a request above 4 GiB fails without touching the buffer.
    if (size > UINT32_MAX)
        return -1;
    uint8_t *p = (uint8_t *)KtRealloc(s->buffer, (size_t)size);
    if (!p)
        return -1;
    s->buffer = p;
    s->capacity = (uint32_t)size;
    return 0;
}

int WriteStreamBlock(SaveStream *s, const void *data, size_t size)
{
    if (size > s->capacity - s->length)
        return -1;
    if (size)
        std::memcpy(s->buffer + s->length, data, size);
    s->length += (uint32_t)size;
    return 0;
}

int WriteStreamByte(SaveStream *s, uint8_t v) { return WriteStreamBlock(s, &v, 1); }

int WriteStreamWord(SaveStream *s, uint16_t v)
{
    uint8_t b[2];
    StoreU16LE(b, v);
    return WriteStreamBlock(s, b, 2);
}

int WriteStreamDword(SaveStream *s, uint32_t v)
{
    uint8_t b[4];
    StoreU32LE(b, v);
    return WriteStreamBlock(s, b, 4);
}

int PatchStreamDword(SaveStream *s, uint32_t offset, uint32_t v)
{
    // Testing offset against length first keeps length - offset from wrapping: with length 10,
    // offsets 0 to 6 pass and 7 is refused.
    if (offset > s->length || s->length - offset < 4)
        return -1;
    StoreU32LE(s->buffer + offset, v);
    return 0;
}

void FreeSaveStream(SaveStream *s)
{
    std::free(s->buffer);
    *s = SaveStream{};
}

void FreeSaveStreams(int index)
{
    if (index < 0) {
        for (SaveStream &s : gSaveStreams)
            FreeSaveStream(&s);
        return;
    }
    if ((uint32_t)index < kSaveSlotCount && gSaveStreams[index].length > 0)
        FreeSaveStream(&gSaveStreams[index]);
}

void FreeMemorySaves(void)
{
    for (SaveStream &s : gMemorySaves)
        FreeSaveStream(&s);
}
