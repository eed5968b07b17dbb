// The name watch on real files: every change to a watched name is seen by
// the first look after the change returned, whoever made it (this thread,
// another thread, another process); changes beside the name are not; names
// the watch cannot vouch for are refused, so that the caller asks them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path_watch.h"
#include "tests/support/temp_dir.h"

namespace {

class PathWatch : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        char *real = realpath(tmp.path.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        root = real;
        std::free(real);
        ASSERT_EQ(PlatMakeDirectories((root + "/game/pac").c_str()), 0);
        Put("game/pac/data.kpf", "pack bytes");
        Put("game/pac/other.txt", "beside");
    }
    void TearDown() override { gPlatPathWatchRefused = 0; }

    std::string At(const char *rel) const { return root + "/" + rel; }
    void Put(const char *rel, const char *text) const
    {
        ASSERT_EQ(PlatWriteWholeFile(At(rel).c_str(), text, std::strlen(text)), 0);
    }

    PosixTempDir tmp;
    std::string root;
};

struct WatchCase {
    const char *what;
    int changed;  // what the first look after the change must say
    std::function<int(PathWatch &)> change;
};

TEST_F(PathWatch, EveryChangeToTheNameIsSeenByTheNextLookAndNothingElse)
{
    const WatchCase kCases[] = {
        {"written in place", 1,
         [](PathWatch &t) {
             int fd = open(t.At("game/pac/data.kpf").c_str(), O_WRONLY);
             int r = (int)pwrite(fd, "X", 1, 2);
             close(fd);
             return r == 1 ? 0 : -1;
         }},
        {"cut short", 1, [](PathWatch &t) { return truncate(t.At("game/pac/data.kpf").c_str(), 3); }},
        {"opened emptied", 1,
         [](PathWatch &t) {
             int fd = open(t.At("game/pac/data.kpf").c_str(), O_WRONLY | O_TRUNC);
             return fd < 0 ? -1 : close(fd);
         }},
        {"touched", 1, [](PathWatch &t) { return utimes(t.At("game/pac/data.kpf").c_str(), nullptr); }},
        {"deleted", 1, [](PathWatch &t) { return unlink(t.At("game/pac/data.kpf").c_str()); }},
        {"renamed over", 1,
         [](PathWatch &t) {
             t.Put("game/pac/new.kpf", "other bytes");
             return rename(t.At("game/pac/new.kpf").c_str(), t.At("game/pac/data.kpf").c_str());
         }},
        {"renamed away", 1,
         [](PathWatch &t) {
             return rename(t.At("game/pac/data.kpf").c_str(), t.At("game/pac/old.kpf").c_str());
         }},
        {"folder on the way renamed", 1,
         [](PathWatch &t) { return rename(t.At("game/pac").c_str(), t.At("game/pac2").c_str()); }},
        {"folder on the way replaced", 1,
         [](PathWatch &t) {
             if (rename(t.At("game").c_str(), t.At("game.old").c_str()) != 0)
                 return -1;
             return PlatMakeDirectories(t.At("game/pac").c_str());
         }},
        {"written through another name", 1,
         [](PathWatch &t) {
             if (link(t.At("game/pac/data.kpf").c_str(), t.At("alias").c_str()) != 0)
                 return -1;
             int fd = open(t.At("alias").c_str(), O_WRONLY | O_APPEND);
             int r = (int)write(fd, "Y", 1);
             close(fd);
             return r == 1 ? 0 : -1;
         }},
        // A store through a shared mapping makes no notice of its own; the
        // writer's descriptor closed after the stores, or before them, does.
        {"written through a shared mapping", 1,
         [](PathWatch &t) {
             int fd = open(t.At("game/pac/data.kpf").c_str(), O_RDWR);
             void *m = fd < 0 ? MAP_FAILED : mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             if (m == MAP_FAILED)
                 return -1;
             ((char *)m)[1] = 'Z';
             int r = munmap(m, 4);
             return close(fd) | r;
         }},
        {"mapped writable, closed, then written", 1,
         [](PathWatch &t) {
             int fd = open(t.At("game/pac/data.kpf").c_str(), O_RDWR);
             void *m = fd < 0 ? MAP_FAILED : mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             close(fd);
             if (m == MAP_FAILED)
                 return -1;
             ((char *)m)[1] = 'Z';
             return munmap(m, 4);
         }},
        // More notices than the system queues: those lost may have been of
        // the name, so the watch no longer vouches for it.
        {"notices lost to changes beside it", 1,
         [](PathWatch &t) {
             long queued = 16384;
             if (FILE *f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
                 if (std::fscanf(f, "%ld", &queued) != 1)
                     queued = 16384;
                 std::fclose(f);
             }
             const std::string a = t.At("game/pac/other.txt"), b = t.At("game/pac/other2.txt");
             for (long i = 0; i < queued / 2 + 1; i++) {
                 if (rename(i % 2 ? b.c_str() : a.c_str(), i % 2 ? a.c_str() : b.c_str()) != 0)
                     return -1;
             }
             return 0;
         }},
        {"read", 0,
         [](PathWatch &t) {
             char buf[8];
             int fd = open(t.At("game/pac/data.kpf").c_str(), O_RDONLY);
             int r = (int)pread(fd, buf, sizeof buf, 0);
             close(fd);
             return r == (int)sizeof buf ? 0 : -1;
         }},
        {"file beside written", 0,
         [](PathWatch &t) {
             t.Put("game/pac/other.txt", "written again");
             return 0;
         }},
        {"file beside created, renamed and deleted", 0,
         [](PathWatch &t) {
             t.Put("game/pac/new.txt", "new");
             if (rename(t.At("game/pac/new.txt").c_str(), t.At("game/pac/newer.txt").c_str()) != 0)
                 return -1;
             return unlink(t.At("game/pac/newer.txt").c_str());
         }},
        {"folder beside made", 0,
         [](PathWatch &t) { return PlatMakeDirectories(t.At("game/save").c_str()); }},
    };
    for (const WatchCase &c : kCases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PlatPathWatch *w = PlatPathWatchCreate();
        ASSERT_NE(w, nullptr);
        int slot = PlatPathWatchAdd(w, At("game/pac/data.kpf").c_str());
        ASSERT_GE(slot, 0);
        EXPECT_EQ(PlatPathWatchUnchanged(w, slot), 1);
        ASSERT_EQ(c.change(*this), 0);
        EXPECT_EQ(PlatPathWatchUnchanged(w, slot), c.changed ? 0 : 1);
        // Once seen, a change stays seen.
        EXPECT_EQ(PlatPathWatchUnchanged(w, slot), c.changed ? 0 : 1);
        PlatPathWatchDestroy(w);
    }
}

// Another name watched in the same folder keeps its own answer.
TEST_F(PathWatch, ChangeToOneNameLeavesTheOthers)
{
    Put("game/pac/update1.kpf", "update");
    PlatPathWatch *w = PlatPathWatchCreate();
    ASSERT_NE(w, nullptr);
    int a = PlatPathWatchAdd(w, At("game/pac/data.kpf").c_str());
    int b = PlatPathWatchAdd(w, At("game/pac/update1.kpf").c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    ASSERT_EQ(unlink(At("game/pac/update1.kpf").c_str()), 0);
    EXPECT_EQ(PlatPathWatchUnchanged(w, a), 1);
    EXPECT_EQ(PlatPathWatchUnchanged(w, b), 0);
    PlatPathWatchDestroy(w);
}

// The look comes right after the change returned, in many rounds, with the
// change made by another thread and by another process: never missed.
TEST_F(PathWatch, ChangeMadeElsewhereIsSeenAsSoonAsItReturned)
{
    const std::string path = At("game/pac/data.kpf");
    for (int round = 0; round < 100; round++) {
        PlatPathWatch *w = PlatPathWatchCreate();
        ASSERT_NE(w, nullptr);
        int slot = PlatPathWatchAdd(w, path.c_str());
        ASSERT_GE(slot, 0);
        const char *text = round % 2 ? "odd round" : "even round";
        if (round % 4 < 2) {
            std::atomic<int> done{0};
            std::thread changer([&] {
                Put("game/pac/next.kpf", text);
                rename(At("game/pac/next.kpf").c_str(), path.c_str());
                done.store(1, std::memory_order_release);
            });
            // Two threads look while a third changes the file: whichever
            // reads the notice, the first look after the change is done
            // must see it.
            std::thread looker([&] {
                while (!done.load(std::memory_order_acquire))
                    PlatPathWatchUnchanged(w, slot);
            });
            while (!done.load(std::memory_order_acquire))
                PlatPathWatchUnchanged(w, slot);
            EXPECT_EQ(PlatPathWatchUnchanged(w, slot), 0) << round;
            changer.join();
            looker.join();
        } else {
            int up[2];
            ASSERT_EQ(pipe(up), 0);
            pid_t child = fork();
            if (child == 0) {
                int r = truncate(path.c_str(), round % 7);
                _exit(write(up[1], &r, sizeof r) == (ssize_t)sizeof r ? 0 : 1);
            }
            int r = -1;
            ASSERT_EQ(read(up[0], &r, sizeof r), (ssize_t)sizeof r);
            ASSERT_EQ(r, 0);
            ASSERT_EQ(PlatPathWatchUnchanged(w, slot), 0) << round;
            close(up[0]);
            close(up[1]);
            int status = 0;
            waitpid(child, &status, 0);
        }
        PlatPathWatchDestroy(w);
        Put("game/pac/data.kpf", "pack bytes");
    }
}

// A watch that forgets its names and is given them again vouches for them
// from then on: what happened before is no concern of the new slots.
TEST_F(PathWatch, ForgottenNamesWatchedAgainStartAfresh)
{
    const std::string path = At("game/pac/data.kpf");
    PlatPathWatch *w = PlatPathWatchCreate();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(PlatPathWatchAdd(w, path.c_str()), 0);
    Put("game/pac/data.kpf", "changed before forgetting");
    PlatPathWatchForget(w);
    ASSERT_EQ(truncate(path.c_str(), 2), 0);
    int slot = PlatPathWatchAdd(w, path.c_str());
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(PlatPathWatchUnchanged(w, slot), 1);
    ASSERT_EQ(truncate(path.c_str(), 1), 0);
    EXPECT_EQ(PlatPathWatchUnchanged(w, slot), 0);
    PlatPathWatchDestroy(w);
}

// Names the watch cannot vouch for: the caller is told to ask them itself.
TEST_F(PathWatch, NamesThatCannotBeWatchedAreRefused)
{
    ASSERT_EQ(symlink(At("game").c_str(), At("link").c_str()), 0);
    PlatPathWatch *w = PlatPathWatchCreate();
    ASSERT_NE(w, nullptr);
    const std::string kNames[] = {"game/pac/data.kpf",        At("link/pac/data.kpf"),
                                  At("game/./pac/data.kpf"),  At("game/pac/../pac/data.kpf"),
                                  At("game/pac/missing.kpf"), At("game/pac")};
    for (const std::string &name : kNames) {
        SCOPED_TRACE(name);
        int slot = PlatPathWatchAdd(w, name.c_str());
        EXPECT_LT(slot, 0);
        EXPECT_EQ(PlatPathWatchUnchanged(w, slot), 0);
    }
    EXPECT_EQ(PlatPathWatchUnchanged(w, 7), 0);
    PlatPathWatchDestroy(w);

    gPlatPathWatchRefused = 1;
    EXPECT_EQ(PlatPathWatchCreate(), nullptr);
    EXPECT_EQ(PlatPathWatchAdd(nullptr, At("game/pac/data.kpf").c_str()), -1);
    EXPECT_EQ(PlatPathWatchUnchanged(nullptr, 0), 0);
}

}  // namespace
