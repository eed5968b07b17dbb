/*
 * Gives named blocks of memory that several processes share, built on POSIX shared memory objects.
 * A caller's name is first turned into a per-user system name. Create makes a fresh object of the
 * requested size, and Open maps an existing one at whatever size it has. Both end in MapWhole,
 * which maps the entire object and wraps the mapping and its descriptor in one handle. Read and
 * Write move bytes through the descriptor, not the mapping. Close drops the mapping and
 * descriptor, and only Unlink removes the name.
 */
#include "platform/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// Handle for one mapped block: data and size cover the whole object from offset 0, and the handle
// owns both the mapping and fd until PlatSharedMemoryClose.
struct PlatSharedMemory {
    void *data;
    size_t size;
    int fd;  // kept for reads and writes that bypass the mapping
};

// Builds "/<name>.<uid>" so that each user gets a separate object for the same name; for "save"
// and uid 1000 the result is "/save.1000". Names containing "/" are refused so that the leading
// slash stays the only one.
int PlatSharedMemorySystemName(const char *name, char *out, size_t cap)
{
    if (!name || !*name || strchr(name, '/') || !out)
        return PLAT_SHM_ERR_INVALID;
    int n = snprintf(out, cap, "/%s.%u", name, (unsigned)getuid());
    // snprintf returns the length it wanted, so n >= cap means the text was cut short.
    return n > 0 && (size_t)n < cap && (size_t)n < 255 ? 0 : PLAT_SHM_ERR_INVALID;
}

namespace {

// Takes ownership of fd: it closes fd on every failure, so callers must not close it again.
int MapWhole(int fd, size_t size, PlatSharedMemory **out)
{
    void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return PLAT_SHM_ERR;
    }
    PlatSharedMemory *shm = new (std::nothrow) PlatSharedMemory{data, size, fd};
    if (!shm) {
        munmap(data, size);
        close(fd);
        return PLAT_SHM_ERR;
    }
    *out = shm;
    return 0;
}

}  // namespace

int PlatSharedMemoryCreate(const char *name, size_t size, PlatSharedMemory **out)
{
    char sys[256];
    if (!out || size == 0 || PlatSharedMemorySystemName(name, sys, sizeof sys) != 0)
        return PLAT_SHM_ERR_INVALID;
    *out = nullptr;
    // A block of an earlier run that ended early may hold the name: removed,
    // so the exclusive create below makes a fresh block nobody else holds.
    shm_unlink(sys);
    // O_EXCL fails if another process made the name again between the unlink and this call; mode
    // 0600 limits access to the same user.
    int fd = shm_open(sys, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return PLAT_SHM_ERR;
    // A new object has length 0; ftruncate gives it size zero-filled bytes.
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        shm_unlink(sys);
        return PLAT_SHM_ERR;
    }
    // MapWhole has already closed fd on failure, so only the name is left to remove.
    int rc = MapWhole(fd, size, out);
    if (rc != 0)
        shm_unlink(sys);
    return rc;
}

int PlatSharedMemoryOpen(const char *name, PlatSharedMemory **out)
{
    char sys[256];
    if (!out || PlatSharedMemorySystemName(name, sys, sizeof sys) != 0)
        return PLAT_SHM_ERR_INVALID;
    *out = nullptr;
    int fd = shm_open(sys, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? PLAT_SHM_ERR_NOT_FOUND : PLAT_SHM_ERR;
    struct stat st;
    // The size comes from the object itself; an object of length 0, such as one created but not
    // yet sized, cannot be mapped.
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return PLAT_SHM_ERR;
    }
    return MapWhole(fd, (size_t)st.st_size, out);
}

void *PlatSharedMemoryData(PlatSharedMemory *shm) { return shm ? shm->data : nullptr; }

size_t PlatSharedMemorySize(PlatSharedMemory *shm) { return shm ? shm->size : 0; }

// Does not unlink: the object and its contents outlive the handle until PlatSharedMemoryUnlink.
void PlatSharedMemoryClose(PlatSharedMemory *shm)
{
    if (!shm)
        return;
    munmap(shm->data, shm->size);
    close(shm->fd);
    delete shm;
}

// Moves size bytes between the block at offset and memory, going on after
// short transfers and interrupted calls.
static int TransferAll(PlatSharedMemory *shm, size_t offset, uint8_t *bytes, size_t size, bool write)
{
    // offset is checked first so that shm->size - offset cannot wrap; with size 4096 and offset
    // 4000, at most 96 bytes pass.
    if (!shm || offset > shm->size || size > shm->size - offset)
        return PLAT_SHM_ERR_INVALID;
    for (size_t done = 0; done < size;) {
        off_t at = (off_t)(offset + done);
        ssize_t n = write ? pwrite(shm->fd, bytes + done, size - done, at)
                          : pread(shm->fd, bytes + done, size - done, at);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means no progress, and going on would loop forever.
        if (n <= 0)
            return PLAT_SHM_ERR;
        done += (size_t)n;
    }
    return 0;
}

int PlatSharedMemoryRead(PlatSharedMemory *shm, size_t offset, void *to, size_t size)
{
    return TransferAll(shm, offset, (uint8_t *)to, size, false);
}

int PlatSharedMemoryWrite(PlatSharedMemory *shm, size_t offset, const void *from, size_t size)
{
    // The cast drops const only because TransferAll takes one pointer for both directions; with
    // write true the bytes are only read.
    return TransferAll(shm, offset, (uint8_t *)from, size, true);
}

int PlatSharedMemoryUnlink(const char *name)
{
    char sys[256];
    if (PlatSharedMemorySystemName(name, sys, sizeof sys) != 0)
        return PLAT_SHM_ERR_INVALID;
    if (shm_unlink(sys) == 0)
        return 0;
    return errno == ENOENT ? PLAT_SHM_ERR_NOT_FOUND : PLAT_SHM_ERR;
}
