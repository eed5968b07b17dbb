// Large buffers straight from the system, for tables built once and filled at
// once (the pack index and its sort). A buffer of a megabyte or more is
// placed on 2 MiB boundaries and offered as huge pages where the system has
// them (Linux transparent huge pages), so that filling it costs a page fault
// per 2 MiB instead of one per 4 KiB: on some machines a fresh page costs tens
// of microseconds.
#pragma once
#include <cstddef>

// Zero-filled; nullptr when the system refuses.
void *PlatAllocLarge(size_t size);
// size as given to PlatAllocLarge; null does nothing.
void PlatFreeLarge(void *p, size_t size);
