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
// Unmaps and frees (null does nothing); the name stays until unlinked.
void PlatSharedMemoryClose(PlatSharedMemory *shm);
// Removes the name; a mapping still open keeps its memory. 0, or
// PLAT_SHM_ERR_NOT_FOUND when there was no block of that name.
int PlatSharedMemoryUnlink(const char *name);
// The system's name of the block (for tests: "/" + name + "." + user id).
int PlatSharedMemorySystemName(const char *name, char *out, size_t cap);
