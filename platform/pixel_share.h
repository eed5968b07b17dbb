// Pixels kept once and shown in many places: a block holds a picture's bytes
// in memory of the system's own, and each view maps the block privately. A
// view reads the block's pages until it writes one; the system then copies
// that page alone for the view, so a write never shows in another view and a
// view that is only read costs no memory of its own.
//
// A view is a plain buffer to its user, except that it is given back with
// PlatReleasePixelView instead of free(): the buffer code asks every buffer
// it frees whether it is a view.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatPixelBlock;

// A block holding a copy of size bytes of data. 0 and *out, or -1 when the
// system refused (the caller keeps its own buffer).
int PlatMakePixelBlock(const void *data, size_t size, PlatPixelBlock **out);
// Frees the block; its views stay valid. Null does nothing.
void PlatFreePixelBlock(PlatPixelBlock *block);
// A new view of the whole block, read and write; null when the system refused.
uint8_t *PlatNewPixelView(PlatPixelBlock *block);
// The size given to PlatMakePixelBlock of the block a view shows, or 0 when
// buffer is no view.
size_t PlatPixelViewSize(const void *buffer);
// A view of no block: size zero bytes that take memory only as they are
// written (the system gives each page on its first touch). For buffers that
// may stay unwritten, which a zero-filled heap buffer would clear page by
// page. Null when the system refused.
uint8_t *PlatNewZeroView(size_t size);
// Unmaps a view: 1, or 0 when buffer is no view (nothing done).
int PlatReleasePixelView(void *buffer);
