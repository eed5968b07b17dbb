// Large buffers straight from the system, for tables built once and filled at
// once (the pack index and its sort). A buffer of a megabyte or more is
// placed on 2 MiB boundaries and offered as huge pages where the system has
// them (Linux transparent huge pages), so that filling it costs a page fault
// per 2 MiB instead of one per 4 KiB: on some machines a fresh page costs tens
// of microseconds. The heap itself is prepared in the same way at the start
// of the program (PlatPrepareHeap).
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-filled; nullptr when the system refuses.
void *PlatAllocLarge(size_t size);
// size as given to PlatAllocLarge; null does nothing.
void PlatFreeLarge(void *p, size_t size);

// A table of pointers to heap blocks, straight from the system like
// PlatAllocLarge (zero-filled, its pages taken only as they are written),
// for sparse tables of which a few slots are used. The leak checker of the
// sanitizer build looks for pointers in the heap, the stacks and the globals
// but not in mappings, so the table is shown to it as a place holding
// pointers for as long as it lives: the blocks it points at are reachable,
// as from a heap table. Freed with PlatFreePointerTable only.
void *PlatAllocPointerTable(size_t size);
// size as given to PlatAllocPointerTable; null does nothing.
void PlatFreePointerTable(void *p, size_t size);

// The heap of the process, set up once at its start before any other thread
// runs: buffers up to 32 MiB (pictures, window surfaces, decode scratch) come
// from the heap, so that one freed is used again instead of being returned to
// the system and faulted in afresh by the next, every thread allocates from
// it, and the first `reserve` bytes of heap growth are offered as huge pages.
// Only where the C library allows it (glibc); elsewhere it does nothing.
// 0 when prepared; -1 when the C library refused a setting or the reserve
// (the settings already made stand; the heap works as before otherwise).
int PlatPrepareHeap(size_t reserve);

// The machine's physical memory in bytes: all of it, and what is free for
// programs now (free and buffer memory). 0, or PLAT_ERR when the system
// does not say (both then 0).
int PlatMemoryStatus(uint64_t *totalBytes, uint64_t *availableBytes);
