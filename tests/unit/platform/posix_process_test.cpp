// Program paths, special folders, named instance locks between real
// processes, activation, spawning and the system version code.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"

namespace posix_process_test {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_;
};

static std::string ReadText(const std::string &path)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    if (PlatReadWholeFile(path.c_str(), &data, &size) != 0)
        return "<missing>";
    std::string s((const char *)data, size);
    free(data);
    return s;
}

TEST(PosixProcess, ExecutablePathAndFolder)
{
    std::string path, dir;
    ASSERT_EQ(PlatExecutablePath(&path), 0);
    ASSERT_EQ(PlatExecutableDir(&dir), 0);
    ASSERT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
    EXPECT_EQ(dir + "/test_platform", path);
    EXPECT_TRUE(PlatIsFile(path.c_str()));
}

TEST(PosixProcess, SpecialFoldersFollowXdg)
{
    PosixTempDir tmp;
    std::string home = tmp.Sub("home");
    ASSERT_EQ(PlatMakeDirectories((home + "/.config").c_str()), 0);
    const char dirs[] = "# written by xdg-user-dirs-update\n"
                        "XDG_DESKTOP_DIR=\"$HOME/\xE3\x83\x87\xE3\x82\xB9\xE3\x82\xAF\"\n"  // デスク
                        "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n"
                        "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
                        "XDG_MUSIC_DIR=\"relative/ignored\"\n";
    ASSERT_EQ(PlatWriteWholeFile((home + "/.config/user-dirs.dirs").c_str(), dirs, strlen(dirs)), 0);
    ScopedEnv e1("HOME", home.c_str());
    ScopedEnv e2("XDG_CONFIG_HOME", nullptr);
    ScopedEnv e3("XDG_DATA_HOME", "/data/home/");
    ScopedEnv e4("XDG_STATE_HOME", "not/absolute");
    ScopedEnv e5("XDG_DATA_DIRS", "/opt/share:/usr/share");

    struct Case {
        int csidl;
        std::string expected;
    } cases[] = {
        {PLAT_CSIDL_APPDATA, "/data/home"},
        {PLAT_CSIDL_LOCAL_APPDATA, home + "/.local/state"},
        {PLAT_CSIDL_PERSONAL, home + "/Docs"},
        {PLAT_CSIDL_DESKTOP, home + "/\xE3\x83\x87\xE3\x82\xB9\xE3\x82\xAF"},
        {PLAT_CSIDL_DESKTOPDIRECTORY, home + "/\xE3\x83\x87\xE3\x82\xB9\xE3\x82\xAF"},
        {PLAT_CSIDL_MYPICTURES, "/srv/pictures"},
        {PLAT_CSIDL_MYMUSIC, home},
        {PLAT_CSIDL_MYVIDEO, home},
        {PLAT_CSIDL_FONTS, "/data/home/fonts"},
        {PLAT_CSIDL_COMMON_APPDATA, "/opt/share"},
        {PLAT_CSIDL_PROFILE, home},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.csidl);
        std::string out;
        EXPECT_EQ(PlatSpecialFolderPath(c.csidl, &out), 0);
        EXPECT_EQ(out, c.expected);
    }
    std::string out = "untouched";
    EXPECT_EQ(PlatSpecialFolderPath(PLAT_CSIDL_WINDOWS, &out), PLAT_PROC_ERR_NOT_FOUND);
    EXPECT_EQ(PlatSpecialFolderPath(0x7777, &out), PLAT_PROC_ERR_NOT_FOUND);
    EXPECT_EQ(out, "untouched");

    // Without user-dirs.dirs: the xdg-user-dirs defaults.
    ScopedEnv e6("XDG_CONFIG_HOME", tmp.Sub("empty").c_str());
    EXPECT_EQ(PlatSpecialFolderPath(PLAT_CSIDL_DESKTOP, &out), 0);
    EXPECT_EQ(out, home + "/Desktop");
    EXPECT_EQ(PlatSpecialFolderPath(PLAT_CSIDL_PERSONAL, &out), 0);
    EXPECT_EQ(out, home);
}

TEST(PosixProcess, OsCode)
{
    if (!getenv("KOTAVE_OS_CODE")) {
        EXPECT_EQ(PlatOsCode(), 255);
    }
    int start = PlatOsCode();
    PlatSetOsCode(13);
    EXPECT_EQ(PlatOsCode(), 13);
    PlatSetOsCode(300);  // out of range: back to the default
    EXPECT_EQ(PlatOsCode(), start);
    PlatSetOsCode(0);
    EXPECT_EQ(PlatOsCode(), 0);
    PlatSetOsCode(-1);
    EXPECT_EQ(PlatOsCode(), start);
}

// ---- Instance locks between processes -------------------------------------------

// Each test gets its own runtime folder, so that locks of other runs or of
// the user's real programs never meet the ones made here.
class PosixInstanceLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        env = new ScopedEnv("XDG_RUNTIME_DIR", tmp.path.c_str());
        // A name unique to this run: the activation sockets are not in a folder.
        name = "kotave-test:" + tmp.path + ":\x95\x5C";
    }
    void TearDown() override { delete env; }

    // Forks a child that takes the lock and reports "1" (taken) or "0" on
    // the pipe; it then runs body (if any) and waits until killed or until
    // the parent closes its end of the go pipe.
    pid_t StartHolder(int *fromChild, int (*body)(int out) = nullptr)
    {
        int up[2], go[2];
        if (pipe(up) != 0 || pipe(go) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            close(up[0]);
            close(go[1]);
            int status = 0;
            PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name.c_str(), &status);
            if (write(up[1], lock ? "1" : "0", 1) != 1)
                _exit(2);
            if (body)
                _exit(body(up[1]));
            char c;
            while (read(go[0], &c, 1) > 0) {
            }
            PlatInstanceLockRelease(lock);
            _exit(0);
        }
        close(up[1]);
        close(go[0]);
        goPipe = go[1];
        *fromChild = up[0];
        return child;
    }

    int ExpectTaken(int fd)
    {
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return 0;
        return c == '1';
    }

    PosixTempDir tmp;
    ScopedEnv *env = nullptr;
    std::string name;
    int goPipe = -1;
};

TEST_F(PosixInstanceLock, HeldWithinOneProcess)
{
    int status = 1;
    PlatInstanceLock *a = PlatInstanceLockTryAcquire(name.c_str(), &status);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);
    PlatInstanceLock *other = PlatInstanceLockTryAcquire((name + "2").c_str(), nullptr);
    EXPECT_NE(other, nullptr);
    PlatInstanceLockRelease(a);
    PlatInstanceLock *again = PlatInstanceLockTryAcquire(name.c_str(), &status);
    EXPECT_NE(again, nullptr);
    PlatInstanceLockRelease(again);
    PlatInstanceLockRelease(other);
    PlatInstanceLockRelease(nullptr);
    EXPECT_EQ(PlatInstanceLockTryAcquire("", &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_INVALID);
    EXPECT_EQ(PlatInstanceLockTryAcquire(nullptr, nullptr), nullptr);
}

// Without a runtime folder the locks live in a folder of the user's own
// under the temporary folder.
TEST_F(PosixInstanceLock, FallsBackToAPrivateTmpFolder)
{
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpRoot("TMPDIR", tmp.path.c_str());
    PlatInstanceLock *a = PlatInstanceLockTryAcquire(name.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    int status = 0;
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);
    struct stat st;
    std::string dir = tmp.Sub("kotave-" + std::to_string(getuid()));
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    PlatInstanceLockRelease(a);
}

// Anyone may make the temporary folder's kotave-<uid> first. Such a folder
// (here: another account's when the test may give it away, else a file in
// the way) is passed over for a folder in the user's own state folder; when
// no folder can be had, the lock is not "held" but "could not be made".
TEST_F(PosixInstanceLock, TakenTmpFolderIsPassedOverForThePrivateStateFolder)
{
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpRoot("TMPDIR", tmp.path.c_str());
    ScopedEnv state("XDG_STATE_HOME", tmp.Sub("state").c_str());
    std::string taken = tmp.Sub("kotave-" + std::to_string(getuid()));
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
        ASSERT_EQ(chown(taken.c_str(), 54321, 54321), 0);
    } else {
        ASSERT_EQ(PlatWriteWholeFile(taken.c_str(), "x", 1), 0);
    }
    int status = 1;
    PlatInstanceLock *a = PlatInstanceLockTryAcquire(name.c_str(), &status);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(lstat(tmp.Sub("state/kotave-locks").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);
    PlatInstanceLockRelease(a);

    ScopedEnv noState("XDG_STATE_HOME", (taken + "-file").c_str());
    ASSERT_EQ(PlatWriteWholeFile((taken + "-file").c_str(), "x", 1), 0);
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR);
    EXPECT_EQ(PlatInstanceLockAcquire(name.c_str(), 5000, &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR);  // nothing to wait for
}

// A second program may hold a lock for a moment: the waiting form takes it
// once the holder lets go, and gives up after its time when it does not.
static int HoldBriefly(int)
{
    usleep(150 * 1000);
    return 0;
}

TEST_F(PosixInstanceLock, WaitingAcquireTakesTheLockOnceTheHolderLetsGo)
{
    int status = 0;
    PlatInstanceLock *held = PlatInstanceLockTryAcquire(name.c_str(), nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(PlatInstanceLockAcquire(name.c_str(), 100, &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);
    PlatInstanceLockRelease(held);

    int fromChild = -1;
    pid_t child = StartHolder(&fromChild, HoldBriefly);  // ends (and lets go) after 150 ms
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ExpectTaken(fromChild));
    PlatInstanceLock *lock = PlatInstanceLockAcquire(name.c_str(), 10000, &status);
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(status, 0);
    PlatInstanceLockRelease(lock);
    PlatProcessWait(child, PLAT_WAIT_INFINITE, nullptr);
    close(fromChild);
    close(goPipe);
}

TEST_F(PosixInstanceLock, TakerAfterAKilledHolderLeavesOnlyItsOwnProcessId)
{
    // A holder killed outright leaves its lock file; the next taker gets the
    // lock and the file says the taker's id, nothing of what was there.
    int fromChild = -1;
    pid_t child = StartHolder(&fromChild);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ExpectTaken(fromChild));
    kill(child, SIGKILL);
    ASSERT_EQ(PlatProcessWait(child, PLAT_WAIT_INFINITE, nullptr), 0);
    close(fromChild);
    close(goPipe);
    std::string folder = tmp.path + "/kotave", file;
    DIR *d = opendir(folder.c_str());
    ASSERT_NE(d, nullptr);
    for (dirent *e; (e = readdir(d));)
        if (strstr(e->d_name, ".lock"))
            file = folder + "/" + e->d_name;
    closedir(d);
    ASSERT_FALSE(file.empty());
    // Longer than any process id, as a holder of another system might leave.
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char stale[] = "4294967295 left by a holder that died\n";
    ASSERT_EQ(write(fd, stale, sizeof stale - 1), (ssize_t)(sizeof stale - 1));
    close(fd);

    PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name.c_str(), nullptr);
    ASSERT_NE(lock, nullptr);
    char text[64] = {};
    fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_GT(read(fd, text, sizeof text - 1), 0);
    close(fd);
    EXPECT_EQ(std::string(text), std::to_string(getpid()) + "\n");
    PlatInstanceLockRelease(lock);
}

TEST_F(PosixInstanceLock, SecondProcessSeesItHeldUntilTheFirstEnds)
{
    int fromChild = -1;
    pid_t child = StartHolder(&fromChild);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ExpectTaken(fromChild));
    int status = 0;
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);
    close(goPipe);  // the holder releases and ends
    int code = -1;
    ASSERT_EQ(PlatProcessWait(child, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 0);
    PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name.c_str(), &status);
    EXPECT_NE(lock, nullptr);
    PlatInstanceLockRelease(lock);
    close(fromChild);
}

// The holder also started a long-lived program: killing the holder must
// free the lock all the same (the program must not have inherited it).
static int SpawnSleeper(int out)
{
    int pid = 0;
    const char *const argv[] = {"sleep", "30", nullptr};
    if (PlatSpawn("sleep", argv, PLAT_SPAWN_SEARCH_PATH, &pid) != 0)
        return 3;
    if (write(out, &pid, sizeof(pid)) != (ssize_t)sizeof(pid))
        return 4;
    for (;;)
        pause();
}

TEST_F(PosixInstanceLock, KilledHolderLeavesNoStaleLock)
{
    int fromChild = -1;
    pid_t child = StartHolder(&fromChild, SpawnSleeper);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ExpectTaken(fromChild));
    int sleeper = 0;
    ASSERT_EQ(read(fromChild, &sleeper, sizeof(sleeper)), (ssize_t)sizeof(sleeper));
    int status = 0;
    EXPECT_EQ(PlatInstanceLockTryAcquire(name.c_str(), &status), nullptr);
    EXPECT_EQ(status, PLAT_PROC_ERR_HELD);

    kill(child, SIGKILL);
    int code = 0;
    ASSERT_EQ(PlatProcessWait(child, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_EQ(kill(sleeper, 0), 0) << "the spawned program still runs";
    PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name.c_str(), &status);
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(status, 0);
    PlatInstanceLockRelease(lock);
    kill(sleeper, SIGKILL);
    close(fromChild);
    close(goPipe);
}

// The holder counts activation requests for a while and reports them: the
// count is the process's own since the fork (it starts from the test
// program's, which counted any request an earlier test made to it).
static int CountActivations(int out)
{
    int before = PlatInstanceActivationCount();
    int got = 0;
    for (int i = 0; i < 5000 && got < 2; i++) {
        got += PlatInstancePollActivation();
        usleep(1000);
    }
    int total = PlatInstanceActivationCount() - before;
    if (write(out, &got, sizeof(got)) != (ssize_t)sizeof(got))
        return 5;
    if (write(out, &total, sizeof(total)) != (ssize_t)sizeof(total))
        return 5;
    return 0;
}

TEST_F(PosixInstanceLock, ActivationReachesTheHolder)
{
    int fromChild = -1;
    pid_t child = StartHolder(&fromChild, CountActivations);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ExpectTaken(fromChild));
    EXPECT_EQ(PlatInstanceActivate((name + "-other").c_str()), PLAT_PROC_ERR_NOT_FOUND);
    EXPECT_EQ(PlatInstanceActivate(name.c_str()), 0);
    EXPECT_EQ(PlatInstanceActivate(name.c_str()), 0);
    int got = 0, total = 0;
    ASSERT_EQ(read(fromChild, &got, sizeof(got)), (ssize_t)sizeof(got));
    ASSERT_EQ(read(fromChild, &total, sizeof(total)), (ssize_t)sizeof(total));
    EXPECT_EQ(got, 2);
    EXPECT_EQ(total, 2);
    int code = -1;
    ASSERT_EQ(PlatProcessWait(child, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(PlatInstanceActivate(name.c_str()), PLAT_PROC_ERR_NOT_FOUND);  // nobody listens now
    close(fromChild);
    close(goPipe);
}

TEST_F(PosixInstanceLock, EachRequestIsReportedOnce)
{
    PlatInstanceLock *lock = PlatInstanceLockTryAcquire(name.c_str(), nullptr);
    ASSERT_NE(lock, nullptr);
    int before = PlatInstanceActivationCount();
    EXPECT_EQ(PlatInstancePollActivation(), 0);
    EXPECT_EQ(PlatInstanceActivate(name.c_str()), 0);
    EXPECT_EQ(PlatInstancePollActivation(), 1);
    EXPECT_EQ(PlatInstancePollActivation(), 0);
    EXPECT_EQ(PlatInstanceActivationCount(), before + 1);
    PlatInstanceLockRelease(lock);
    EXPECT_EQ(PlatInstanceActivate(name.c_str()), PLAT_PROC_ERR_NOT_FOUND);
}

// ---- Starting programs -----------------------------------------------------------

TEST(PosixSpawn, ArgumentsArriveUnchanged)
{
    PosixTempDir tmp;
    std::string out = tmp.Sub("args.txt");
    const char *const argv[] = {"/bin/sh",
                                "-c",
                                "out=$1; shift; printf '%s\\n' \"$@\" > \"$out\"; exit 7",
                                "sh",
                                out.c_str(),
                                "two words",
                                "\"quoted\" 'x'",
                                "$HOME;rm -rf /x",
                                "\xE8\xA1\xA8",
                                nullptr};
    int pid = 0, code = -1;
    ASSERT_EQ(PlatSpawn("/bin/sh", argv, 0, &pid), 0);
    ASSERT_EQ(PlatProcessWait(pid, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ReadText(out), "two words\n\"quoted\" 'x'\n$HOME;rm -rf /x\n\xE8\xA1\xA8\n");
}

TEST(PosixSpawn, DescriptorsAreNotInherited)
{
    PosixTempDir tmp;
    int leaky = open(tmp.path.c_str(), O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaky, 3);
    std::string out = tmp.Sub("fd.txt");
    std::string script = "if [ -e /proc/self/fd/" + std::to_string(leaky) +
        " ]; then r=open; else r=closed; fi; echo $r > \"$1\"";
    const char *const argv[] = {"sh", "-c", script.c_str(), "sh", out.c_str(), nullptr};
    int pid = 0;
    ASSERT_EQ(PlatSpawn("/bin/sh", argv, 0, &pid), 0);
    ASSERT_EQ(PlatProcessWait(pid, PLAT_WAIT_INFINITE, nullptr), 0);
    close(leaky);
    EXPECT_EQ(ReadText(out), "closed\n");
}

TEST(PosixSpawn, ErrorsAndWaiting)
{
    int pid = 123;
    EXPECT_EQ(PlatSpawn("/no/such/program", nullptr, 0, &pid), PLAT_PROC_ERR_NOT_FOUND);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(PlatSpawn("no-such-program-kotave", nullptr, PLAT_SPAWN_SEARCH_PATH, &pid),
              PLAT_PROC_ERR_NOT_FOUND);
    EXPECT_EQ(PlatSpawn("sh", nullptr, 0, &pid), PLAT_PROC_ERR_NOT_FOUND);  // no search without the flag
    EXPECT_EQ(PlatSpawn(nullptr, nullptr, 0, &pid), PLAT_PROC_ERR_INVALID);
    EXPECT_EQ(PlatProcessWait(0, 0, nullptr), PLAT_PROC_ERR_INVALID);

    const char *const argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(PlatSpawn("sleep", argv, PLAT_SPAWN_SEARCH_PATH, &pid), 0);
    EXPECT_EQ(PlatProcessWait(pid, 0, nullptr), PLAT_PROC_ERR_TIMEOUT);
    EXPECT_EQ(PlatProcessWait(pid, 20, nullptr), PLAT_PROC_ERR_TIMEOUT);
    kill(pid, SIGKILL);
    int code = 0;
    EXPECT_EQ(PlatProcessWait(pid, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_EQ(PlatProcessWait(pid, 0, nullptr), PLAT_PROC_ERR_NOT_FOUND);  // already collected
}

TEST(PosixSpawn, RestartPassesNoArguments)
{
    PosixTempDir tmp;
    std::string script = tmp.Sub("My Game");  // a space in the path must not split it
    const char body[] = "#!/bin/sh\necho \"$# $0\" > \"$(dirname \"$0\")/restart.txt\"\n";
    ASSERT_EQ(PlatWriteWholeFile(script.c_str(), body, strlen(body)), 0);
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    int pid = 0, code = -1;
    ASSERT_EQ(PlatRestartProgram(script.c_str(), &pid), 0);
    ASSERT_EQ(PlatProcessWait(pid, PLAT_WAIT_INFINITE, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(tmp.Sub("restart.txt")), "0 " + script + "\n");
}

}  // namespace posix_process_test
