// Names on disk: status, folders, deletion, copy, rename, free space, the
// current folder and sorted folder lists.
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/errno_map.h"
#include "platform/posix/regular_file.h"

// Follows symbolic links, so a link reports what it points to, and a dangling link fails with
// PLAT_FS_ERR_NOT_FOUND.
int PlatStat(const char *path, PlatStatInfo *out)
{
    if (!path || !path[0] || !out)
        return PLAT_FS_ERR_INVALID;
    struct stat st;
    if (stat(path, &st) != 0)
        return PlatFsErrorFromErrno(errno);
    out->isDir = S_ISDIR(st.st_mode) ? 1 : 0;
    // A folder always reports size 0, because a folder's st_size says nothing about its contents.
    out->size = out->isDir ? 0 : (int64_t)st.st_size;
    out->mtime = (int64_t)st.st_mtime;
    return PLAT_FS_OK;
}

int PlatPathExists(const char *path)
{
    PlatStatInfo info{};
    // Any failure counts as absent, including a null or empty path or a dangling link.
    return PlatStat(path, &info) == 0 ? 1 : 0;
}

int PlatIsDirectory(const char *path)
{
    PlatStatInfo info = {};
    return PlatStat(path, &info) == 0 && info.isDir ? 1 : 0;
}

int PlatIsFile(const char *path)
{
    struct stat st;
    // Calls stat directly because PlatStatInfo only tells folders from everything else; a pipe or
    // device gives 0 here.
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int PlatIsExecutableFile(const char *path) { return PlatIsFile(path) && access(path, X_OK) == 0 ? 1 : 0; }

int PlatMakeDirectory(const char *path)
{
    if (!path || !path[0])
        return PLAT_FS_ERR_INVALID;
    if (mkdir(path, 0777) == 0)
        return PLAT_FS_OK;
    int err = errno;
    // An existing folder counts as success, so callers may ask for a folder that is already there.
    // An existing file of that name gives PLAT_FS_ERR_NOT_DIR.
    if (err == EEXIST)
        return PlatIsDirectory(path) ? PLAT_FS_OK : PLAT_FS_ERR_NOT_DIR;
    return PlatFsErrorFromErrno(err);
}

int PlatMakeDirectories(const char *path)
{
    if (!path || !path[0])
        return PLAT_FS_ERR_INVALID;
    std::string p(path);
    // Trailing slashes are dropped, but a lone "/" is kept, so "/a/b/" is handled as "/a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (PlatIsDirectory(p.c_str()))
        return PLAT_FS_OK;
    // Every prefix that ends before a "/", shortest first, then the whole path.
    for (size_t i = 1; i < p.size(); i++) {
        // Starting at 1 skips the leading "/" of an absolute path. A slash that follows another
        // slash is skipped, so "a//b" yields only one prefix. For "/a/b/c" the loop makes "/a",
        // then "/a/b", and the final call makes "/a/b/c".
        if (p[i] != '/' || p[i - 1] == '/')
            continue;
        std::string prefix = p.substr(0, i);
        int rc = PlatMakeDirectory(prefix.c_str());
        if (rc < 0 && rc != PLAT_FS_ERR_ACCESS && rc != PLAT_FS_ERR_READ_ONLY)
            return rc;  // an unreadable or read-only parent may still exist
    }
    return PlatMakeDirectory(p.c_str());
}

int PlatDeleteFile(const char *path)
{
    if (!path || !path[0])
        return PLAT_FS_ERR_INVALID;
    struct stat st;
    // Uses lstat, so a symbolic link is removed itself, even one that points at a folder; only a
    // real folder is refused.
    if (lstat(path, &st) != 0)
        return PlatFsErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return PLAT_FS_ERR_IS_DIR;
    if (unlink(path) != 0)
        return PlatFsErrorFromErrno(errno);
    return PLAT_FS_OK;
}

int PlatRemoveDirectory(const char *path)
{
    if (!path || !path[0])
        return PLAT_FS_ERR_INVALID;
    if (rmdir(path) != 0) {
        int err = errno;
        // POSIX lets rmdir report a non-empty folder as either ENOTEMPTY or EEXIST; both become
        // PLAT_FS_ERR_NOT_EMPTY.
        return err == EEXIST ? PLAT_FS_ERR_NOT_EMPTY : PlatFsErrorFromErrno(err);
    }
    return PLAT_FS_OK;
}

int PlatCopyFile(const char *from, const char *to, int failIfExists)
{
    if (!from || !from[0] || !to || !to[0])
        return PLAT_FS_ERR_INVALID;
    // The source is opened through PlatOpenRegularFile, so a folder, pipe or device is refused
    // without blocking.
    int in = PlatOpenRegularFile(from, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return in;
    struct stat st;
    if (fstat(in, &st) != 0) {
        close(in);
        return PlatFsErrorFromErrno(errno);
    }
    struct stat dst;
    if (stat(to, &dst) == 0) {
        if (S_ISDIR(dst.st_mode)) {
            close(in);
            return PLAT_FS_ERR_IS_DIR;
        }
        if (failIfExists) {
            close(in);
            return PLAT_FS_ERR_EXISTS;
        }
        // Matching device and inode means both names reach one file, including through a symbolic
        // link or a second hard link.
        if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            close(in);
            return PLAT_FS_OK;  // copying a file onto itself leaves it as it is
        }
    }
    // The temporary file sits beside the destination, so the final rename or link stays within one
    // file system. mkostemp replaces the six X characters and creates the file with mode 0600.
    std::string tmp = std::string(to) + ".XXXXXX";
    int out = mkostemp(&tmp[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return PlatFsErrorFromErrno(errno);
    }
    int rc = PLAT_FS_OK;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            rc = PlatFsErrorFromErrno(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write that returns 0 would otherwise repeat for ever, so it ends the copy as an
            // I/O error.
            if (w <= 0) {
                rc = w < 0 ? PlatFsErrorFromErrno(errno) : PLAT_FS_ERR_IO;
                break;
            }
            done += w;
        }
        if (rc)
            break;
    }
    close(in);
    // The copy takes the source's permission bits, including setuid, setgid and sticky, in place
    // of mkostemp's 0600.
    if (rc == 0 && fchmod(out, st.st_mode & 07777) != 0)
        rc = PlatFsErrorFromErrno(errno);
    // A failing close can report a write error that was deferred, so it counts like a failed
    // write.
    if (close(out) != 0 && rc == 0)
        rc = PlatFsErrorFromErrno(errno);
    if (rc == 0) {
        if (failIfExists) {
            // link() refuses an existing name, so a file that appeared since
            // the check above is not overwritten.
            if (link(tmp.c_str(), to) != 0)
                rc = PlatFsErrorFromErrno(errno);
        } else if (rename(tmp.c_str(), to) != 0) {
            rc = PlatFsErrorFromErrno(errno);
        }
    }
    // With failIfExists, the temporary name is removed even on success, because link() left the
    // destination as a second name of the same file. After a successful rename the temporary name
    // no longer exists.
    if (rc != 0 || failIfExists)
        unlink(tmp.c_str());
    return rc;
}

int PlatRenamePath(const char *from, const char *to, int replaceExisting)
{
    if (!from || !from[0] || !to || !to[0])
        return PLAT_FS_ERR_INVALID;
    // RENAME_NOREPLACE makes the kernel refuse an existing destination with EEXIST, reported as
    // PLAT_FS_ERR_EXISTS, in the same step as the rename.
    int rc = replaceExisting ? rename(from, to) : renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0 && !replaceExisting && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: check, then rename.
        struct stat st;
        // Uses lstat, so even a dangling symbolic link at the destination counts as existing.
        if (lstat(to, &st) == 0)
            return PLAT_FS_ERR_EXISTS;
        rc = rename(from, to);
    }
    if (rc != 0)
        return PlatFsErrorFromErrno(errno);
    return PLAT_FS_OK;
}

int PlatFreeBytes(const char *path, uint64_t *out)
{
    if (!path || !path[0] || !out)
        return PLAT_FS_ERR_INVALID;
    *out = 0;
    struct statvfs vs;
    // f_bavail counts the blocks free to unprivileged users, leaving out the reserve kept for
    // root. Multiplied by f_frsize it gives bytes: 1000 blocks of 4096 give 4096000.
    if (statvfs(path, &vs) != 0)
        return PlatFsErrorFromErrno(errno);
    *out = (uint64_t)vs.f_bavail * (uint64_t)vs.f_frsize;
    return PLAT_FS_OK;
}

int PlatCreateTempFile(const char *dir, const char *prefix, std::string *outPath)
{
    if (!dir || !dir[0] || !outPath)
        return PLAT_FS_ERR_INVALID;
    if (!prefix)
        prefix = "";
    // A slash in prefix could place the file outside dir, so it is refused.
    if (strchr(prefix, '/'))
        return PLAT_FS_ERR_INVALID;
    std::string path(dir);
    if (path.back() != '/')
        path += '/';
    path += prefix;
    path += "XXXXXX";
    int fd = mkostemp(&path[0], O_CLOEXEC);
    if (fd < 0)
        return PlatFsErrorFromErrno(errno);
    // The empty file stays on disk under its unique name; removing it is up to the caller.
    close(fd);
    *outPath = path;
    return PLAT_FS_OK;
}

int PlatGetCurrentDirectory(std::string *out)
{
    if (!out)
        return PLAT_FS_ERR_INVALID;
    // Starts at 256 bytes and doubles on ERANGE. The size is checked against 1 MiB only after a
    // failure, so the last attempt uses 2 MiB, and a final ERANGE maps to PLAT_FS_ERR_IO.
    std::string buf(256, '\0');
    for (;;) {
        if (getcwd(&buf[0], buf.size())) {
            buf.resize(strlen(buf.c_str()));
            *out = buf;
            return PLAT_FS_OK;
        }
        if (errno != ERANGE || buf.size() > (1u << 20))
            return PlatFsErrorFromErrno(errno);
        buf.resize(buf.size() * 2);
    }
}

int PlatSetCurrentDirectory(const char *path)
{
    if (!path || !path[0])
        return PLAT_FS_ERR_INVALID;
    if (chdir(path) != 0)
        return PlatFsErrorFromErrno(errno);
    return PLAT_FS_OK;
}

int PlatListDirectory(const char *path, std::vector<PlatDirEntry> *out)
{
    if (!path || !path[0] || !out)
        return PLAT_FS_ERR_INVALID;
    // Cleared first so that a failing call never leaves an old or partial list behind.
    out->clear();
    DIR *d = opendir(path);
    if (!d)
        return PlatFsErrorFromErrno(errno);
    int dfd = dirfd(d);
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells the two apart,
        // so errno is reset before each call.
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) {
            if (errno != 0) {
                int err = errno;
                closedir(d);
                out->clear();
                return PlatFsErrorFromErrno(err);
            }
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        PlatDirEntry entry;
        entry.name = e->d_name;
        entry.isDir = e->d_type == DT_DIR ? 1 : 0;
        entry.isFile = e->d_type == DT_REG ? 1 : 0;
        // Some file systems leave d_type as DT_UNKNOWN, and a link's d_type says nothing about its
        // target, so fstatat decides, following links. If fstatat fails, a link stays neither
        // folder nor file; pipes, sockets and devices always get both flags 0.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dfd, e->d_name, &st, 0) == 0) {
                entry.isDir = S_ISDIR(st.st_mode) ? 1 : 0;
                entry.isFile = S_ISREG(st.st_mode) ? 1 : 0;
            }
        }
        out->push_back(std::move(entry));
    }
    closedir(d);
    // std::string compares as unsigned bytes, which is the order promised.
    std::sort(out->begin(), out->end(),
              [](const PlatDirEntry &a, const PlatDirEntry &b) { return a.name < b.name; });
    return PLAT_FS_OK;
}
