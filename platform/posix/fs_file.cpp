// Open files, whole-file reads and writes, and the atomic replace.
#include "platform/fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "base/alloc.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/regular_file.h"

// Owns one open descriptor. PlatFileOpen creates it, and PlatFileClose closes the descriptor and
// frees it.
struct PlatFile {
    int fd;
};

// Returns the new descriptor (0 or more) or a negative PLAT_FS_ERR_* code. A descriptor that turns
// out not to be a regular file is closed before returning.
int PlatOpenRegularFile(const char *path, int flags, int mode)
{
    // Without O_NONBLOCK, opening a named pipe waits for its other end for
    // good (and a device may wait for its hardware). With it, nothing waits;
    // the flag is cleared again once the descriptor is known to be a file.
    int fd;
    do {
        fd = open(path, flags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PlatFsErrorFromErrno(errno);
    struct stat st;
    int rc = PLAT_FS_OK;
    int status;
    if (fstat(fd, &st) != 0)
        rc = PlatFsErrorFromErrno(errno);
    else if (S_ISDIR(st.st_mode))
        rc = PLAT_FS_ERR_IS_DIR;
    else if (!S_ISREG(st.st_mode))
        rc = PLAT_FS_ERR_NOT_FILE;
    else if ((status = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        rc = PlatFsErrorFromErrno(errno);
    if (rc != PLAT_FS_OK) {
        close(fd);
        return rc;
    }
    return fd;
}

int PlatFileOpen(const char *path, int mode, PlatFile **out)
{
    if (!out)
        return PLAT_FS_ERR_INVALID;
    *out = nullptr;
    // At least one of read or write must be requested.
    if (!path || !path[0] || !(mode & (PLAT_OPEN_READ | PLAT_OPEN_WRITE)))
        return PLAT_FS_ERR_INVALID;
    int flags = O_CLOEXEC;
    if ((mode & PLAT_OPEN_READ) && (mode & PLAT_OPEN_WRITE))
        flags |= O_RDWR;
    else if (mode & PLAT_OPEN_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Create, exclusive, truncate and append only apply together with write; a read-only open
    // ignores them. Exclusive also needs create, so PLAT_OPEN_WRITE | PLAT_OPEN_EXCLUSIVE alone
    // opens an existing file as usual.
    if (mode & PLAT_OPEN_WRITE) {
        if (mode & PLAT_OPEN_CREATE)
            flags |= O_CREAT;
        if ((mode & PLAT_OPEN_CREATE) && (mode & PLAT_OPEN_EXCLUSIVE))
            flags |= O_EXCL;
        if (mode & PLAT_OPEN_TRUNCATE)
            flags |= O_TRUNC;
        if (mode & PLAT_OPEN_APPEND)
            flags |= O_APPEND;
    }
    int fd = PlatOpenRegularFile(path, flags, 0666);
    if (fd < 0)
        return fd;
    PlatFile *f = new (std::nothrow) PlatFile;
    if (!f) {
        close(fd);
        return PLAT_FS_ERR_NO_MEMORY;
    }
    f->fd = fd;
    *out = f;
    return PLAT_FS_OK;
}

// Reads until size bytes are in or the file ends: at the file's own position
// when position is negative, else at position without moving it.
static int64_t ReadFully(int fd, void *buf, size_t size, int64_t position)
{
    size_t done = 0;
    // A short count is returned only at end of file; an interrupted or partial read simply
    // continues.
    while (done < size) {
        ssize_t n = position < 0
            ? read(fd, (char *)buf + done, size - done)
            : pread(fd, (char *)buf + done, size - done, (off_t)(position + (int64_t)done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return PlatFsErrorFromErrno(errno);
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (int64_t)done;
}

int64_t PlatFileRead(PlatFile *f, void *buf, size_t size)
{
    if (!f || (!buf && size))
        return PLAT_FS_ERR_INVALID;
    return ReadFully(f->fd, buf, size, -1);
}

int64_t PlatFileReadAt(PlatFile *f, void *buf, size_t size, uint64_t position)
{
    // Both checks keep position + size within INT64_MAX, so the offset given to pread cannot
    // overflow: position INT64_MAX - 10 with size 20 is refused.
    if (!f || (!buf && size) || position > (uint64_t)INT64_MAX || size > (uint64_t)INT64_MAX - position)
        return PLAT_FS_ERR_INVALID;
    return ReadFully(f->fd, buf, size, (int64_t)position);
}

static int WriteAll(int fd, const void *buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, (const char *)buf + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return PlatFsErrorFromErrno(errno);
        }
        // A write that returns 0 for a non-zero size would otherwise repeat for ever.
        if (n == 0)
            return PLAT_FS_ERR_IO;
        done += (size_t)n;
    }
    return PLAT_FS_OK;
}

int64_t PlatFileWrite(PlatFile *f, const void *buf, size_t size)
{
    if (!f || (!buf && size))
        return PLAT_FS_ERR_INVALID;
    int rc = WriteAll(f->fd, buf, size);
    // Success always reports the whole size; after a failure, the part already written is not
    // reported.
    return rc < 0 ? rc : (int64_t)size;
}

int64_t PlatFileSeek(PlatFile *f, int64_t offset, int whence)
{
    if (!f)
        return PLAT_FS_ERR_INVALID;
    int w;
    switch (whence) {
    case PLAT_SEEK_SET: w = SEEK_SET; break;
    case PLAT_SEEK_CUR: w = SEEK_CUR; break;
    case PLAT_SEEK_END: w = SEEK_END; break;
    default: return PLAT_FS_ERR_INVALID;
    }
    off_t pos = lseek(f->fd, (off_t)offset, w);
    if (pos < 0)
        return PlatFsErrorFromErrno(errno);
    return (int64_t)pos;
}

int64_t PlatFileTell(PlatFile *f)
{
    if (!f)
        return PLAT_FS_ERR_INVALID;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0)
        return PlatFsErrorFromErrno(errno);
    return (int64_t)pos;
}

int64_t PlatFileSize(PlatFile *f)
{
    if (!f)
        return PLAT_FS_ERR_INVALID;
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return PlatFsErrorFromErrno(errno);
    return (int64_t)st.st_size;
}

// Device and inode identify the file, and size and modification time show changes, so comparing
// two snapshots reveals a different file behind the name or, usually, a rewrite.
static void IdentityOf(const struct stat &st, PlatFileIdentity *out)
{
    out->device = (uint64_t)st.st_dev;
    out->inode = (uint64_t)st.st_ino;
    out->size = (int64_t)st.st_size;
    // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
    out->mtimeNs = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

int PlatFileIdentify(PlatFile *f, PlatFileIdentity *out)
{
    if (!f || !out)
        return PLAT_FS_ERR_INVALID;
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return PlatFsErrorFromErrno(errno);
    IdentityOf(st, out);
    return PLAT_FS_OK;
}

int PlatPathIdentify(const char *path, PlatFileIdentity *out)
{
    if (!path || !path[0] || !out)
        return PLAT_FS_ERR_INVALID;
    struct stat st;
    if (stat(path, &st) != 0)
        return PlatFsErrorFromErrno(errno);
    IdentityOf(st, out);
    return PLAT_FS_OK;
}

int PlatFileFlush(PlatFile *f)
{
    if (!f)
        return PLAT_FS_ERR_INVALID;
    // Uses fsync rather than a buffer flush, because writes go straight to write() with no
    // user-space buffer; this pushes them to the device.
    if (fsync(f->fd) != 0)
        return PlatFsErrorFromErrno(errno);
    return PLAT_FS_OK;
}

int PlatFileClose(PlatFile *f)
{
    if (!f)
        return PLAT_FS_OK;
    // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
    int rc = close(f->fd) == 0 ? PLAT_FS_OK : PlatFsErrorFromErrno(errno);
    delete f;
    return rc;
}

int PlatReadWholeFile(const char *path, uint8_t **data, size_t *size)
{
    if (!data || !size)
        return PLAT_FS_ERR_INVALID;
    *data = nullptr;
    *size = 0;
    PlatFile *f;
    int rc = PlatFileOpen(path, PLAT_OPEN_READ, &f);
    if (rc < 0)
        return rc;
    int64_t len = PlatFileSize(f);
    // len + 1 must fit in size_t to leave room for the trailing zero, hence the test against
    // SIZE_MAX.
    if (len < 0 || (uint64_t)len >= (uint64_t)SIZE_MAX) {
        PlatFileClose(f);
        return len < 0 ? (int)len : PLAT_FS_ERR_NO_MEMORY;
    }
    // One extra byte holds a trailing zero so the text can be used as a C string, and *size leaves
    // it out. An empty file still gives a non-null one-byte buffer with size 0.
    uint8_t *buf = (uint8_t *)KtMalloc((size_t)len + 1);
    if (!buf) {
        PlatFileClose(f);
        return PLAT_FS_ERR_NO_MEMORY;
    }
    int64_t got = PlatFileRead(f, buf, (size_t)len);
    PlatFileClose(f);
    // If the file grew after its size was taken, only the first len bytes are read and the rest is
    // ignored.
    if (got < 0 || got != len) {
        // A read error, or the file shrank under us: never hand out a buffer
        // whose tail was not read.
        free(buf);
        return got < 0 ? (int)got : PLAT_FS_ERR_IO;
    }
    buf[len] = 0;
    *data = buf;
    *size = (size_t)len;
    return PLAT_FS_OK;
}

int PlatWriteWholeFile(const char *path, const void *data, size_t size)
{
    if (!data && size)
        return PLAT_FS_ERR_INVALID;
    PlatFile *f;
    // The file is cut to zero length when it is opened, so the old contents are gone before any
    // new data is written. PlatAtomicReplace keeps the old contents until the new data is
    // complete.
    int rc = PlatFileOpen(path, PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNCATE, &f);
    if (rc < 0)
        return rc;
    int64_t w = PlatFileWrite(f, data, size);
    int closed = PlatFileClose(f);
    // An error from writing takes precedence over an error from closing.
    if (w < 0)
        return (int)w;
    return closed;
}

// The folder part of path ("." when there is none).
static std::string FolderOf(const char *path)
{
    // For example, "save.dat" gives ".", "/x" gives "/", and "a/b/c" gives "a/b".
    const char *slash = strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, (size_t)(slash - path));
}

// Syncing the folder makes its entries, here the renamed name, reach the disk as well as the file
// data.
static void SyncFolder(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);  // best effort: some file systems refuse fsync on folders
    close(fd);
}

int PlatAtomicReplace(const char *path, const void *data, size_t size)
{
    if (!path || !path[0] || (!data && size))
        return PLAT_FS_ERR_INVALID;
    struct stat old;
    // A new file gets 0644, while a replaced one keeps its permission bits. Because the mode is
    // set with fchmod, the umask does not apply.
    mode_t mode = 0644;
    if (stat(path, &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return PLAT_FS_ERR_IS_DIR;
        mode = old.st_mode & 07777;
    }
    std::string dir = FolderOf(path);
    const char *slash = strrchr(path, '/');
    // A hidden temporary file in the same folder keeps the rename within one file system, where it
    // replaces the name in one step: "data/cfg.ini" uses "data/.cfg.ini.XXXXXX", and "cfg.ini"
    // uses "./.cfg.ini.XXXXXX".
    std::string tmp = dir + "/." + (slash ? slash + 1 : path) + ".XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0)
        return PlatFsErrorFromErrno(errno);
    int rc = WriteAll(fd, data, size);
    if (rc == 0 && fchmod(fd, mode) != 0)
        rc = PlatFsErrorFromErrno(errno);
    // The data is synced before the rename, so the name is never switched to data that has not
    // reached the disk.
    if (rc == 0 && fsync(fd) != 0)
        rc = PlatFsErrorFromErrno(errno);
    if (close(fd) != 0 && rc == 0)
        rc = PlatFsErrorFromErrno(errno);
    if (rc == 0 && rename(tmp.c_str(), path) != 0)
        rc = PlatFsErrorFromErrno(errno);
    // On any failure the temporary file is removed and the old file is left as it was.
    if (rc != 0) {
        unlink(tmp.c_str());
        return rc;
    }
    SyncFolder(dir);
    return PLAT_FS_OK;
}
