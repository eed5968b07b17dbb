// Named shared memory between this program and another one of the same
// user (the script compiler of a debug run). A block's name is the engine's
// name with "." and the user id appended, so two users' programs never meet;
// only the user may open it (mode 0600).
#pragma once
#include <cstddef>

struct PlatSharedMemory;

enum {
    PLAT_SHM_ERR = -1,            // the system refused
    PLAT_SHM_ERR_NOT_FOUND = -2,  // no block of that name
    PLAT_SHM_ERR_INVALID = -3,    // a bad name or size
};

// Creates a new zero-filled block of size bytes and maps it read and write.
// A block left under the name by an earlier run is removed first, so the
// block made is always the caller's own.
int PlatSharedMemoryCreate(const char *name, size_t size, PlatSharedMemory **out);
// Maps an existing block whole, read and write.
int PlatSharedMemoryOpen(const char *name, PlatSharedMemory **out);
void *PlatSharedMemoryData(PlatSharedMemory *shm);
size_t PlatSharedMemorySize(PlatSharedMemory *shm);
// Copies bytes out of or into the block without its mapping: the system
// copies from and to its own pages, so a block of tens of megabytes moves
// without a page of the mapping being touched (on some machines each page
// first touched through a mapping costs tens of microseconds). 0,
// PLAT_SHM_ERR_INVALID when the range passes the block's end, or
// PLAT_SHM_ERR.
int PlatSharedMemoryRead(PlatSharedMemory *shm, size_t offset, void *to, size_t size);
int PlatSharedMemoryWrite(PlatSharedMemory *shm, size_t offset, const void *from, size_t size);
// Unmaps and frees (null does nothing); the name stays until unlinked.
void PlatSharedMemoryClose(PlatSharedMemory *shm);
// Removes the name; a mapping still open keeps its memory. 0, or
// PLAT_SHM_ERR_NOT_FOUND when there was no block of that name.
int PlatSharedMemoryUnlink(const char *name);
// The system's name of the block (for tests: "/" + name + "." + user id).
int PlatSharedMemorySystemName(const char *name, char *out, size_t cap);
