// Files and folders.
//
// Two kinds of path meet here. Native paths are what the operating system
// takes: UTF-8 bytes in their real letter case, "/"-separated. The engine
// never looks inside them; it gets them from this layer (the program folder,
// the special folders, the resolver below) and hands them back. Engine names
// are code page 932 text, "\" or "/" separated, usually lower-cased, and are
// turned into native paths only by PlatResolvePath / PlatResolvePathEx, which
// look every part up in the folder without regard to ASCII letter case.
//
// Every function returns 0 (or a count) on success and one of the negative
// PLAT_FS_ERR_* codes on failure; none of them throws or aborts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    PLAT_FS_OK = 0,
    PLAT_FS_ERR_IO = -1,         // the system refused for another reason
    PLAT_FS_ERR_NOT_FOUND = -2,  // no such file or folder
    PLAT_FS_ERR_EXISTS = -3,     // the target exists and may not be replaced
    PLAT_FS_ERR_INVALID = -4,    // a null or malformed argument
    PLAT_FS_ERR_REFUSED = -5,    // an engine name that points outside its base folder
    PLAT_FS_ERR_NO_MEMORY = -6,
    PLAT_FS_ERR_IS_DIR = -7,      // a folder where a file was expected
    PLAT_FS_ERR_NOT_DIR = -8,     // a file where a folder was expected
    PLAT_FS_ERR_NOT_EMPTY = -9,   // a folder that still holds entries
    PLAT_FS_ERR_ACCESS = -10,     // permission denied
    PLAT_FS_ERR_NOT_FILE = -11,   // a pipe, socket or device where a file was expected
    PLAT_FS_ERR_NO_SPACE = -12,   // the disk or the user's quota is full
    PLAT_FS_ERR_READ_ONLY = -13,  // a read-only file system
    PLAT_FS_ERR_TOO_LARGE = -14,  // past the largest file the process may write
    PLAT_FS_ERR_TOO_MANY = -15,   // too many files open, in the process or the system
    PLAT_FS_ERR_NAME_TOO_LONG = -16,
};

// ---- Open files -------------------------------------------------------------

struct PlatFile;

enum {
    PLAT_OPEN_READ = 1,
    PLAT_OPEN_WRITE = 2,
    PLAT_OPEN_CREATE = 4,      // create when missing (with WRITE)
    PLAT_OPEN_TRUNCATE = 8,    // empty an existing file (with WRITE)
    PLAT_OPEN_APPEND = 16,     // every write goes to the end (with WRITE)
    PLAT_OPEN_EXCLUSIVE = 32,  // fail with PLAT_FS_ERR_EXISTS when the file exists (with CREATE)
};
enum { PLAT_SEEK_SET = 0, PLAT_SEEK_CUR = 1, PLAT_SEEK_END = 2 };

// Only regular files (links followed) are opened: a folder fails with
// PLAT_FS_ERR_IS_DIR, a named pipe, socket or device with
// PLAT_FS_ERR_NOT_FILE. Opening never waits, whatever the name stands for.
int PlatFileOpen(const char *path, int mode, PlatFile **out);
// Reads up to size bytes; fewer only at the end of the file. Returns the
// count read (0 at the end) or a negative code.
int64_t PlatFileRead(PlatFile *f, void *buf, size_t size);
// Reads up to size bytes at a position without moving the file's own
// position (safe from several threads on one file); as PlatFileRead.
int64_t PlatFileReadAt(PlatFile *f, void *buf, size_t size, uint64_t position);
// Writes all size bytes or fails. Returns size or a negative code.
int64_t PlatFileWrite(PlatFile *f, const void *buf, size_t size);
// 64-bit positions. Seeking before the start fails; past the end is allowed
// (a later write fills the gap with zeros). Returns the new position.
int64_t PlatFileSeek(PlatFile *f, int64_t offset, int whence);
int64_t PlatFileTell(PlatFile *f);
int64_t PlatFileSize(PlatFile *f);
// Which file an open file or a name stands for, and its state: equal
// identities mean the same file (device and inode), neither cut, grown nor
// rewritten since (size and modification time, to the nanosecond).
struct PlatFileIdentity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeNs;
};
int PlatFileIdentify(PlatFile *f, PlatFileIdentity *out);
// Links followed; PLAT_FS_ERR_NOT_FOUND when nothing is there.
int PlatPathIdentify(const char *path, PlatFileIdentity *out);
int PlatFileFlush(PlatFile *f);  // to the disk (fsync)
// Closes and frees f (null does nothing). A failure reported by the system at
// close (written data lost) is returned, but f is freed in every case.
int PlatFileClose(PlatFile *f);

// ---- Whole files ------------------------------------------------------------

// Reads the whole file into a new malloc'ed buffer that the caller frees with
// free(). One zero byte follows the data (not counted in *size), so text can be
// read in place. An empty file gives a valid buffer and *size 0.
int PlatReadWholeFile(const char *path, uint8_t **data, size_t *size);
// Creates or truncates the file and writes the bytes.
int PlatWriteWholeFile(const char *path, const void *data, size_t size);
// Replaces the file so that, whatever happens (a crash, a full disk), the path
// holds either the old content or the whole new one: the bytes go to a new
// file in the same folder, are flushed to the disk, and the new file is then
// renamed over the old one. An existing file keeps its permission bits.
int PlatAtomicReplace(const char *path, const void *data, size_t size);

// ---- Names on disk ----------------------------------------------------------

struct PlatStatInfo {
    int isDir;
    int64_t size;   // bytes; 0 for a folder
    int64_t mtime;  // seconds since 1970
};

// PLAT_FS_ERR_NOT_FOUND when nothing is there. Links are followed.
int PlatStat(const char *path, PlatStatInfo *out);
int PlatPathExists(const char *path);        // 1 or 0
int PlatIsDirectory(const char *path);       // 1 or 0
int PlatIsFile(const char *path);            // 1 for a regular file (not a folder, pipe, socket or device)
int PlatIsExecutableFile(const char *path);  // 1 for a regular file the user may run

int PlatMakeDirectory(const char *path);    // one level; an existing folder is success
int PlatMakeDirectories(const char *path);  // with every missing parent
int PlatDeleteFile(const char *path);       // files only (a folder gives PLAT_FS_ERR_IS_DIR)
int PlatRemoveDirectory(const char *path);  // empty folders only
// Copies a regular file's bytes (and permission bits). With failIfExists an existing
// destination gives PLAT_FS_ERR_EXISTS. The copy is written beside the
// destination and renamed into place, so a failed copy never leaves half a file.
int PlatCopyFile(const char *from, const char *to, int failIfExists);
// Renames a file or folder. Without replaceExisting an existing destination
// gives PLAT_FS_ERR_EXISTS.
int PlatRenamePath(const char *from, const char *to, int replaceExisting);
// Bytes the calling user may still write on the volume that holds path.
int PlatFreeBytes(const char *path, uint64_t *out);

// Creates a new empty file with a unique name "<prefix>XXXXXX" in the folder
// and returns its path. The caller deletes it.
int PlatCreateTempFile(const char *dir, const char *prefix, std::string *outPath);

int PlatGetCurrentDirectory(std::string *out);
int PlatSetCurrentDirectory(const char *path);

// ---- Folder lists -----------------------------------------------------------

struct PlatDirEntry {
    std::string name;  // native name (UTF-8), no folder part
    int isDir;         // links to folders count as folders
    int isFile;        // a regular file, or a link to one (pipes, sockets, devices are neither)
};

// The entries of a folder without "." and "..", sorted by name in byte order.
int PlatListDirectory(const char *path, std::vector<PlatDirEntry> *out);

// ---- Engine names -> native paths -------------------------------------------

// Resolves an engine name relative to the native folder base ("" means the
// current folder). The name is code page 932, its parts separated by "\" or
// "/" (a 0x5C that is the second byte of a double-byte character is not a
// separator). Every part is matched against the folder's entries without
// regard to the case of ASCII letters; an entry spelled exactly like the part
// wins, otherwise the first match in byte order. "." parts are skipped and
// ".." steps back one part. Refused (PLAT_FS_ERR_REFUSED), whatever is on the
// disk: a rooted name ("\x", "/x"), a drive-lettered name ("C:..."), and a ".."
// that would leave base. A name with no code page 932 meaning, or an empty
// one, gives PLAT_FS_ERR_INVALID; a part that is not there, NOT_FOUND. Parts
// before the last must be folders. On success *out = base + "/" + the parts
// as spelled on the disk (base alone when no part is left, "." for "" alone).
int PlatResolvePath(const char *base, const char *cp932Name, std::string *out);

enum {
    // Parts that do not exist are kept as written (converted to UTF-8) rather
    // than failing, so that a file or folder can be created under that name.
    // Once a part is missing, the parts after it are kept as written too.
    PLAT_RESOLVE_MISSING_OK = 1,
};
int PlatResolvePathEx(const char *base, const char *cp932Name, int flags, std::string *out);

// Turns an engine path that may be absolute ("\home\me\game\save\x.sd", as
// made from a native folder by the engine) into a native path, matching the
// parts that exist without regard to ASCII case and keeping missing parts as
// written. A relative path is taken from the current folder and may use "..".
// A drive-lettered path has no meaning here: PLAT_FS_ERR_INVALID.
int PlatNativePath(const char *cp932Path, std::string *out);
