// Ogg pages read from the caller's file through its read and size callbacks,
// a block at a time, never past the size it states.
#pragma once
#include <cstdint>

#include <ogg/ogg.h>

#include "media/movie/theora_lib.h"

struct OggSource {
    void *user;
    TheoraReadFn read;
    int64_t size;  // as the size callback gave it (0 when negative)
    int64_t at;    // the next byte to read
    ogg_sync_state sync;
};

void OggSourceInit(OggSource *s, void *user, TheoraReadFn read, TheoraSizeFn size);
void OggSourceClear(OggSource *s);
// Back to the first byte, forgetting what was buffered.
void OggSourceRewind(OggSource *s);
// 1 with the next whole page whose checksum holds (bytes between pages are
// stepped over), 0 at the end of the file or when a read fails.
int OggSourceNextPage(OggSource *s, ogg_page *page);
