// The process and its neighbours: the program's own path, the user's special
// folders, named instance locks with activation of the running instance,
// starting programs, and the system version code. Opening documents is
// platform/shell.h.
//
// Paths here are native paths (see platform/fs.h): UTF-8, real case,
// "/"-separated, without a trailing "/" (except the root itself).
#pragma once
#include <cstdint>
#include <string>

enum {
    PLAT_PROC_ERR = -1,            // the system refused
    PLAT_PROC_ERR_INVALID = -2,    // a null or malformed argument
    PLAT_PROC_ERR_NOT_FOUND = -3,  // no such folder, program or listener
    PLAT_PROC_ERR_HELD = -4,       // the named lock is held by somebody else
    PLAT_PROC_ERR_TIMEOUT = -5,    // the process has not ended yet
};

// ---- The program's own path -------------------------------------------------

int PlatExecutablePath(std::string *out);  // from /proc/self/exe
int PlatExecutableDir(std::string *out);   // the folder that holds it

// 1 when the process runs with the administrator's rights (effective user
// id 0), else 0.
int PlatUserIsAdmin(void);

// ---- Special folders --------------------------------------------------------

// The kinds carry the numbers of the shell's folder ids, so that a number
// stored by a script or a data file keeps its meaning.
enum PlatSpecialFolder {
    PLAT_CSIDL_DESKTOP = 0x00,           // XDG_DESKTOP_DIR (default ~/Desktop)
    PLAT_CSIDL_PERSONAL = 0x05,          // documents: XDG_DOCUMENTS_DIR (default ~)
    PLAT_CSIDL_MYMUSIC = 0x0D,           // XDG_MUSIC_DIR (default ~)
    PLAT_CSIDL_MYVIDEO = 0x0E,           // XDG_VIDEOS_DIR (default ~)
    PLAT_CSIDL_DESKTOPDIRECTORY = 0x10,  // as PLAT_CSIDL_DESKTOP
    PLAT_CSIDL_FONTS = 0x14,             // $XDG_DATA_HOME/fonts
    PLAT_CSIDL_APPDATA = 0x1A,           // $XDG_DATA_HOME (default ~/.local/share)
    PLAT_CSIDL_LOCAL_APPDATA = 0x1C,     // $XDG_STATE_HOME (default ~/.local/state)
    PLAT_CSIDL_COMMON_APPDATA = 0x23,    // first folder of $XDG_DATA_DIRS (default /usr/local/share)
    PLAT_CSIDL_WINDOWS = 0x24,           // none on this system: PLAT_PROC_ERR_NOT_FOUND
    PLAT_CSIDL_MYPICTURES = 0x27,        // XDG_PICTURES_DIR (default ~)
    PLAT_CSIDL_PROFILE = 0x28,           // $HOME
};

// The folder is not created. The XDG_*_DIR names are read from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs) as the
// xdg-user-dirs tool writes it; the environment is read at every call.
int PlatSpecialFolderPath(int csidl, std::string *out);

// ---- Named instance locks ---------------------------------------------------

// A named lock held by at most one process of the user at a time, like a named
// mutex: the name may be any text (the engine passes code page 932 keys such
// as "kotave1" or a program path with ":" separators). The lock is a
// non-blocking flock on $XDG_RUNTIME_DIR/kotave/<hash of name>.lock (or
// $TMPDIR/kotave-<uid>/, /tmp by default, without a usable runtime folder),
// so the system frees it when the holder ends in any way, kill -9 included.
// Taking a lock the process already holds fails like any other held lock.
//
// The holder also listens for activation requests: a second instance calls
// PlatInstanceActivate with the same name, and the holder's event pump sees
// the request through PlatInstancePollActivation.
//
// A temporary folder kotave-<uid> that belongs to somebody else (anyone may
// make it first) is passed over for $XDG_STATE_HOME/kotave-locks, which
// only the user can make.
struct PlatInstanceLock;

// Returns the lock, or nullptr when it is held elsewhere (*status =
// PLAT_PROC_ERR_HELD) or cannot be made (*status = PLAT_PROC_ERR). status
// may be null; it is 0 on success.
PlatInstanceLock *PlatInstanceLockTryAcquire(const char *name, int *status);
// The same, waiting up to timeoutMs of real time for a holder to let go
// (polled every few milliseconds); after that *status is PLAT_PROC_ERR_HELD.
PlatInstanceLock *PlatInstanceLockAcquire(const char *name, uint32_t timeoutMs, int *status);
// Releases and frees the lock (null does nothing).
void PlatInstanceLockRelease(PlatInstanceLock *lock);

// Asks the holder of the named lock to bring its window to the front.
// 0 when the request was delivered, PLAT_PROC_ERR_NOT_FOUND when nobody holds
// the lock (or the holder does not listen).
int PlatInstanceActivate(const char *name);
// Called by the holder's event pump: 1 when an activation request arrived
// (each request is reported once), else 0. Requests from other users are
// dropped.
int PlatInstancePollActivation(void);
// Activation requests received by this process so far (tests and reports).
int PlatInstanceActivationCount(void);

// ---- Starting programs ------------------------------------------------------

enum {
    PLAT_SPAWN_SEARCH_PATH = 1,  // a program name without "/" is looked up in $PATH
};

// Starts the program with exactly the arguments given (argv[0] included; a
// null argv passes the path alone), without a shell: spaces, quotes and other
// characters reach the program unchanged. The new process inherits the
// environment and the current folder, but none of the engine's descriptors
// beyond standard input, output and error. *pid (may be null) receives the
// process id. PLAT_PROC_ERR_NOT_FOUND when the program cannot be run.
int PlatSpawn(const char *path, const char *const *argv, int flags, int *pid);
// The same, with the program's standard output going into a pipe whose
// reading end *outFd receives (close it when done; -1 on failure).
int PlatSpawnReading(const char *path, const char *const *argv, int flags, int *pid, int *outFd);
// Waits for a started process: 0 when it has ended (*exitCode, may be null,
// receives its exit status, or 128 + the signal that ended it),
// PLAT_PROC_ERR_TIMEOUT when it still runs after timeoutMs
// (PLAT_WAIT_INFINITE of platform/sync.h waits without limit; 0 only looks).
int PlatProcessWait(int pid, uint32_t timeoutMs, int *exitCode);
// Starts the program at exePath again, with no arguments besides its own
// path; null restarts the running program. Does not wait.
int PlatRestartProgram(const char *exePath, int *pid);

// ---- System version ---------------------------------------------------------

// The version code the engine's start-up probes (1..19 refused, 65 and up
// enables the composition switch, 80 and up touch; 255 = newest). 255 on this
// system; KOTAVE_OS_CODE (0..255, read at first use) or PlatSetOsCode change
// it for tests. PlatSetOsCode(-1) goes back to that default.
int PlatOsCode(void);
void PlatSetOsCode(int code);
// 1 when the program runs with the administrator's rights (as root).
int PlatUserIsAdmin(void);
