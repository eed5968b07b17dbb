// Watching names with inotify. The kernel queues a notice inside the system
// call that makes the change, before that call returns; a read of the watch
// descriptor that finds the queue empty therefore proves that no change made
// before it happened. Reading an empty, non-blocking descriptor costs about
// half of looking a path up.
#include "platform/path_watch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <linux/magic.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

int gPlatPathWatchRefused;

namespace {

const int kMaxSlots = 256;

// Entries of a folder: the name on the way appearing, going or being
// replaced; the folder itself renamed or deleted. Not its attributes: asking
// for those asks for those of every entry, and the kernel then marks every
// entry it has in memory (tens of milliseconds for a busy temporary folder).
const uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file itself: written, cut, touched, renamed or deleted under any of its
// names. Stores through a shared mapping make no notice of their own: the
// close of the writable descriptor the mapping was made from stands for them
// (made after the mapping, so before or after the stores, and seen from then
// on).
const uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

struct Watched {
    int wd;
    int slot;
    std::string name;  // the entry on the way that matters in this folder; empty for the file itself
};

// File systems whose every change is made through this kernel, so that it
// notes them all. Network shares and layered file systems can change
// underneath without a notice here.
int LocalFileSystem(const char *path)
{
    struct statfs fs;
    if (statfs(path, &fs) != 0)
        return 0;
    switch ((unsigned long)fs.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return 1;
    default: return 0;
    }
}

}  // namespace

struct PlatPathWatch {
    int fd;
    std::mutex lock;  // one reader drains at a time, so no notice is read but not yet marked
    std::vector<Watched> watched;
    int slotCount;
    std::atomic<uint8_t> changed[kMaxSlots];
};

PlatPathWatch *PlatPathWatchCreate(void)
{
    if (gPlatPathWatchRefused)
        return nullptr;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    PlatPathWatch *w = new (std::nothrow) PlatPathWatch;
    if (!w) {
        close(fd);
        return nullptr;
    }
    w->fd = fd;
    w->slotCount = 0;
    for (std::atomic<uint8_t> &c : w->changed)
        c.store(0, std::memory_order_relaxed);
    return w;
}

void PlatPathWatchDestroy(PlatPathWatch *w)
{
    if (!w)
        return;
    close(w->fd);
    delete w;
}

static void MarkAll(PlatPathWatch *w)
{
    for (int s = 0; s < w->slotCount; s++)
        w->changed[s].store(1, std::memory_order_release);
}

// Reads every queued notice and marks the slots they touch (none when
// forgetting). Called with the lock held.
static void Drain(PlatPathWatch *w, int forget = 0)
{
    alignas(inotify_event) char buffer[4096 + sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
        ssize_t n = read(w->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // The watch no longer answers: nothing it says can be trusted.
            MarkAll(w);
            return;
        }
        for (ssize_t at = 0; !forget && at + (ssize_t)sizeof(inotify_event) <= n;) {
            const inotify_event *e = (const inotify_event *)(buffer + at);
            at += (ssize_t)sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                MarkAll(w);
                continue;
            }
            for (const Watched &x : w->watched) {
                if (x.wd != e->wd)
                    continue;
                // A notice about the folder or file itself (no name), or about
                // the entry on the way; other entries of a folder do not matter.
                if (x.name.empty() || e->len == 0 || std::strcmp(e->name, x.name.c_str()) == 0)
                    w->changed[x.slot].store(1, std::memory_order_release);
            }
        }
    }
}

void PlatPathWatchForget(PlatPathWatch *w)
{
    if (!w)
        return;
    std::lock_guard<std::mutex> hold(w->lock);
    Drain(w, 1);
    w->watched.clear();
    for (int s = 0; s < w->slotCount; s++)
        w->changed[s].store(0, std::memory_order_relaxed);
    w->slotCount = 0;
}

int PlatPathWatchAdd(PlatPathWatch *w, const char *path)
{
    if (!w || !path || path[0] != '/' || gPlatPathWatchRefused)
        return -1;
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->slotCount >= kMaxSlots)
        return -1;
    // Notices queued so far are of changes made before this name is
    // watched (the system keeps watching what was forgotten): they go to
    // the slots they concern, not to the new one.
    Drain(w);
    int slot = w->slotCount++;
    // From the root down, each folder before the entry in it, and the file
    // last: whatever is replaced while this runs is replaced in a folder
    // already watched.
    std::string folder = "/";
    const char *part = path + 1;
    for (;;) {
        const char *end = std::strchr(part, '/');
        std::string name = end ? std::string(part, (size_t)(end - part)) : std::string(part);
        int wd = inotify_add_watch(w->fd, folder.c_str(), kFolderEvents);
        if (name.empty() || wd < 0 || !LocalFileSystem(folder.c_str()))
            break;
        w->watched.push_back(Watched{wd, slot, name});
        if (!end) {
            wd = inotify_add_watch(w->fd, path, kFileEvents);
            if (wd < 0 || !LocalFileSystem(path))
                break;
            w->watched.push_back(Watched{wd, slot, std::string()});
            // Only now that all is watched: the path must be the file's own,
            // with no link, "." or ".." on the way, or the folders watched
            // are not all those a look at the name goes through.
            char *real = realpath(path, nullptr);
            int same = real && std::strcmp(real, path) == 0;
            std::free(real);
            struct stat st;
            if (!same || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
                break;
            return slot;
        }
        if (folder.size() > 1)
            folder += '/';
        folder += name;
        part = end + 1;
    }
    w->changed[slot].store(1, std::memory_order_release);
    return -1;
}

int PlatPathWatchUnchanged(PlatPathWatch *w, int slot)
{
    if (!w || slot < 0 || slot >= kMaxSlots)
        return 0;
    if (w->changed[slot].load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::mutex> hold(w->lock);
    if (slot >= w->slotCount)
        return 0;
    Drain(w);
    return !w->changed[slot].load(std::memory_order_acquire);
}
