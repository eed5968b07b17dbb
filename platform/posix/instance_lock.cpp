// Named instance locks and the activation of the running instance.
//
// A lock is an flock on a file named after a hash of the lock's name, in a
// folder only the user can reach. The system drops an flock when the last
// descriptor of its open file goes, so a holder that dies in any way leaves
// no stale lock behind. The holder also binds an abstract UNIX datagram
// socket named after a hash of the lock file's path (abstract names are not
// in any folder, so the folder must be part of the name: runs with their own
// runtime folders keep apart); a second instance sends "activate" to it.
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/fs.h"

struct PlatInstanceLock {
    int fd;    // the locked file
    int sock;  // the activation listener, -1 when it could not be bound
    std::string path;
};

static const char kActivateMessage[] = "activate";
static const int kActivateLength = 8;

static std::mutex sLocksMutex;
static std::vector<PlatInstanceLock *> sHeldLocks;  // listeners polled for activation
static std::atomic<int> sActivationCount{0};

// FNV-1a, 64 bits: lock names are long paths, and the file and socket names
// must stay short.
static void NameKey(const char *name, char out[17])
{
    uint64_t h = 1469598103934665603ull;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    snprintf(out, 17, "%016llx", (unsigned long long)h);
}

// A folder for the lock files that belongs to the user alone: a folder of
// that name made by somebody else (or a link) is not used.
static int PrepareFolder(const std::string &dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return -1;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return -1;
    return 0;
}

// Every user's processes must agree on the folder, so each candidate is
// tried in order and the first that belongs to the user wins: the runtime
// folder, the shared temporary folder ($TMPDIR, else /tmp), and, when
// somebody else has taken that name there (anyone may make it first), a
// folder in the user's own state folder, which nobody else can make.
static int LockFolder(std::string *out)
{
    std::vector<std::string> candidates;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        candidates.push_back(std::string(runtime) + "/kotave");
    const char *tmpRoot = getenv("TMPDIR");
    char tmp[64];
    snprintf(tmp, sizeof(tmp), "/kotave-%u", (unsigned)getuid());
    candidates.push_back(std::string(tmpRoot && tmpRoot[0] == '/' ? tmpRoot : "/tmp") + tmp);
    std::string state;
    if (PlatSpecialFolderPath(PLAT_CSIDL_LOCAL_APPDATA, &state) == 0 &&
        PlatMakeDirectories(state.c_str()) == 0)
        candidates.push_back(state + "/kotave-locks");
    for (const std::string &dir : candidates) {
        if (PrepareFolder(dir) == 0) {
            *out = dir;
            return 0;
        }
    }
    return -1;
}

// The lock file of a name: <lock folder>/<hash of name>.lock.
static int LockFilePath(const char *name, std::string *path)
{
    std::string dir;
    if (LockFolder(&dir) != 0)
        return -1;
    char key[17];
    NameKey(name, key);
    *path = dir + "/" + key + ".lock";
    return 0;
}

static socklen_t ActivationAddress(const char *key, struct sockaddr_un *addr)
{
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // Abstract name: a leading zero byte, then the text (not zero-terminated).
    int n = snprintf(addr->sun_path + 1, sizeof(addr->sun_path) - 1, "kotave-%u-%s", (unsigned)getuid(), key);
    return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + n);
}

static int BindListener(const char *key)
{
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    int on = 1;
    struct sockaddr_un addr;
    socklen_t len = ActivationAddress(key, &addr);
    if (setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        bind(s, (struct sockaddr *)&addr, len) != 0) {
        close(s);
        return -1;
    }
    return s;
}

PlatInstanceLock *PlatInstanceLockTryAcquire(const char *name, int *status)
{
    int dummy;
    if (!status)
        status = &dummy;
    *status = PLAT_PROC_ERR_INVALID;
    if (!name || !name[0])
        return nullptr;
    *status = PLAT_PROC_ERR;
    std::string path;
    if (LockFilePath(name, &path) != 0)
        return nullptr;

    // The releasing holder deletes the file while it still holds the lock; a
    // taker that locked the old file after that finds the name gone or
    // pointing at another file, and tries again.
    for (int attempt = 0; attempt < 16; attempt++) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return nullptr;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err == EWOULDBLOCK)
                *status = PLAT_PROC_ERR_HELD;
            return nullptr;
        }
        struct stat held, named;
        if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        PlatInstanceLock *lock = new (std::nothrow) PlatInstanceLock;
        if (!lock) {
            close(fd);
            return nullptr;
        }
        // The holder's process id, for people looking at the folder (only
        // informative: the lock holds without it). Written over what a holder
        // that died left there, then cut to its length: emptying the file
        // first would free its block, and on a file system that discards
        // freed blocks the start would wait for the disk.
        char pid[32];
        int n = snprintf(pid, sizeof(pid), "%d\n", (int)getpid());
        if (pwrite(fd, pid, (size_t)n, 0) == n && ftruncate(fd, n) != 0) {
            // As above: nothing depends on it.
        }
        lock->fd = fd;
        lock->path = path;
        char sockKey[17];
        NameKey(path.c_str(), sockKey);
        lock->sock = BindListener(sockKey);
        {
            std::lock_guard<std::mutex> g(sLocksMutex);
            sHeldLocks.push_back(lock);
        }
        *status = 0;
        return lock;
    }
    return nullptr;
}

PlatInstanceLock *PlatInstanceLockAcquire(const char *name, uint32_t timeoutMs, int *status)
{
    int dummy;
    if (!status)
        status = &dummy;
    // Real time, not the engine's clock: a virtual clock would end the wait
    // before the holder had a chance to let go.
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name, status);
        if (lock || *status != PLAT_PROC_ERR_HELD)
            return lock;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t elapsed =
            (int64_t)(now.tv_sec - start.tv_sec) * 1000 + (int64_t)(now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= (int64_t)timeoutMs)
            return nullptr;
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void PlatInstanceLockRelease(PlatInstanceLock *lock)
{
    if (!lock)
        return;
    {
        std::lock_guard<std::mutex> g(sLocksMutex);
        for (size_t i = 0; i < sHeldLocks.size(); i++) {
            if (sHeldLocks[i] == lock) {
                sHeldLocks.erase(sHeldLocks.begin() + (long)i);
                break;
            }
        }
    }
    if (lock->sock >= 0)
        close(lock->sock);
    unlink(lock->path.c_str());
    close(lock->fd);
    delete lock;
}

int PlatInstanceActivate(const char *name)
{
    if (!name || !name[0])
        return PLAT_PROC_ERR_INVALID;
    std::string path;
    if (LockFilePath(name, &path) != 0)
        return PLAT_PROC_ERR;
    char sockKey[17];
    NameKey(path.c_str(), sockKey);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return PLAT_PROC_ERR;
    struct sockaddr_un addr;
    socklen_t len = ActivationAddress(sockKey, &addr);
    ssize_t n = sendto(s, kActivateMessage, kActivateLength, MSG_DONTWAIT | MSG_NOSIGNAL,
                       (struct sockaddr *)&addr, len);
    int err = errno;
    close(s);
    if (n == kActivateLength)
        return 0;
    if (n < 0 && (err == ECONNREFUSED || err == ENOENT))
        return PLAT_PROC_ERR_NOT_FOUND;
    return PLAT_PROC_ERR;
}

// Takes one datagram from the listener. 1 for a valid request of this user,
// 0 for a datagram that is dropped, -1 when nothing is waiting.
static int ReceiveRequest(int sock)
{
    char data[16];
    union {
        struct cmsghdr align;
        char buf[CMSG_SPACE(sizeof(struct ucred))];
    } control;
    struct iovec iov = {data, sizeof(data)};
    struct msghdr msg;
    memset(&msg, 0, sizeof(msg));
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof(control.buf);
    ssize_t n = recvmsg(sock, &msg, MSG_DONTWAIT);
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    if (n != kActivateLength || memcmp(data, kActivateMessage, kActivateLength) != 0)
        return 0;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS)
            continue;
        struct ucred cred;
        memcpy(&cred, CMSG_DATA(c), sizeof(cred));
        return cred.uid == getuid() ? 1 : 0;
    }
    return 0;
}

int PlatInstancePollActivation(void)
{
    std::lock_guard<std::mutex> g(sLocksMutex);
    for (PlatInstanceLock *lock : sHeldLocks) {
        if (lock->sock < 0)
            continue;
        // Bounded, so that a flood of bad datagrams cannot stall the pump.
        for (int i = 0; i < 64; i++) {
            int r = ReceiveRequest(lock->sock);
            if (r < 0)
                break;
            if (r == 1) {
                sActivationCount.fetch_add(1);
                return 1;
            }
        }
    }
    return 0;
}

int PlatInstanceActivationCount(void) { return sActivationCount.load(); }
