// Starting programs: an explicit argument list, never a shell command line.
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/sync.h"

// The child gets this process's environment unchanged.
extern char **environ;

// Starts the program; outFd >= 0 becomes its standard output.
static int Spawn(const char *path, const char *const *argv, int flags, int *pid, int outFd)
{
    // *pid is cleared first so that it reads 0 after every failure.
    if (pid)
        *pid = 0;
    if (!path || !path[0])
        return PLAT_PROC_ERR_INVALID;
    // A null or empty argv makes the path alone the child's argv[0].
    const char *const single[] = {path, nullptr};
    if (!argv || !argv[0])
        argv = single;

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return PLAT_PROC_ERR;
    // The child starts with no blocked signals and default handling of the
    // ones the engine may have changed.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags, the mask and default set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Descriptors opened without close-on-exec (by libraries, say) must not
    // leak into the child: a leaked lock file would keep an instance lock.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return PLAT_PROC_ERR;
    }
    // File actions run in order: descriptor 1 is set before the close-from, and because 1 is below
    // 3 it survives while the original outFd is closed.
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t child = 0;
    char *const *args = (char *const *)argv;
    // posix_spawnp looks up a path without "/" in $PATH; posix_spawn uses the path as given.
    int rc = (flags & PLAT_SPAWN_SEARCH_PATH) ? posix_spawnp(&child, path, &actions, &attr, args, environ)
                                              : posix_spawn(&child, path, &actions, &attr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The spawn calls return the error number instead of setting errno; the four codes meaning the
    // program is missing or cannot be run become PLAT_PROC_ERR_NOT_FOUND.
    if (rc != 0) {
        return (rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR) ? PLAT_PROC_ERR_NOT_FOUND
                                                                                : PLAT_PROC_ERR;
    }
    if (pid)
        *pid = (int)child;
    return 0;
}

int PlatSpawn(const char *path, const char *const *argv, int flags, int *pid)
{
    return Spawn(path, argv, flags, pid, -1);
}

int PlatSpawnReading(const char *path, const char *const *argv, int flags, int *pid, int *outFd)
{
    *outFd = -1;
    int fds[2];
    // Both ends are close-on-exec; the write end reaches the child only through the dup2 onto
    // descriptor 1, which drops that flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return PLAT_PROC_ERR;
    int rc = Spawn(path, argv, flags, pid, fds[1]);
    // The parent's write end is closed in every case, so the reader sees end-of-file once the
    // child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return rc;
    }
    *outFd = fds[0];
    return 0;
}

static int ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shells' convention: a child ended by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int PlatProcessWait(int pid, uint32_t timeoutMs, int *exitCode)
{
    if (pid <= 0)
        return PLAT_PROC_ERR_INVALID;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // PLAT_WAIT_INFINITE blocks in waitpid. Any other timeout uses WNOHANG, which returns 0
        // while the child runs, and polls every millisecond; a timeout of 0 checks once.
        pid_t r = waitpid((pid_t)pid, &status, timeoutMs == PLAT_WAIT_INFINITE ? 0 : WNOHANG);
        if (r == (pid_t)pid) {
            if (exitCode)
                *exitCode = ExitStatus(status);
            return 0;
        }
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // ECHILD means the pid is not a child of this process or has already been reaped.
            return errno == ECHILD ? PLAT_PROC_ERR_NOT_FOUND : PLAT_PROC_ERR;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return PLAT_PROC_ERR_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int PlatRestartProgram(const char *exePath, int *pid)
{
    // Holds the looked-up path so that exePath stays valid through PlatSpawn.
    std::string self;
    if (!exePath) {
        int rc = PlatExecutablePath(&self);
        if (rc < 0)
            return rc;
        exePath = self.c_str();
    }
    // Just the program path: the arguments of this run are not passed on.
    const char *const argv[] = {exePath, nullptr};
    // Flags 0: the path is used as given, without a $PATH search.
    return PlatSpawn(exePath, argv, 0, pid);
}
