// Files, folders and the case-insensitive resolver, on real files in a fresh
// temporary folder.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace posix_fs_test {

// Fixture: each test gets its own PosixTempDir, and the helpers below build files and read them
// back through the same Plat calls the tests check.
class PosixFs : public ::testing::Test {
protected:
    // Stops the test at once if the temporary folder could not be made, since every path below is
    // built from tmp.path.
    void SetUp() override { ASSERT_FALSE(tmp.path.empty()); }

    // Writes content to rel under the folder, making the parent folders first. The folder part is
    // everything before the last '/', so "cg/Bg01.png" needs tmp.Sub("cg"), while a bare name like
    // "x" gives the temporary folder itself. A failed ASSERT here returns from Put only; gtest
    // still marks the test failed.
    void Put(const std::string &rel, const std::string &content)
    {
        std::string full = tmp.Sub(rel);
        std::string dir = full.substr(0, full.rfind('/'));
        ASSERT_EQ(PlatMakeDirectories(dir.c_str()), 0) << dir;
        ASSERT_EQ(PlatWriteWholeFile(full.c_str(), content.data(), content.size()), 0) << full;
    }

    // Reads a whole file into a string, or "<missing>" on any read error, so a failure shows up as
    // a readable mismatch. The buffer from PlatReadWholeFile is released with free.
    std::string Get(const std::string &full)
    {
        uint8_t *data = nullptr;
        size_t size = 0;
        if (PlatReadWholeFile(full.c_str(), &data, &size) != 0)
            return "<missing>";
        std::string s((const char *)data, size);
        free(data);
        return s;
    }

    // Lists a folder as names in the order PlatListDirectory returns them, with folders marked by
    // a trailing '/'. A folder that cannot be listed gives an empty list.
    std::vector<std::string> Names(const std::string &dir)
    {
        std::vector<PlatDirEntry> list;
        std::vector<std::string> names;
        if (PlatListDirectory(dir.c_str(), &list) != 0)
            return names;
        for (const PlatDirEntry &e : list)
            names.push_back(e.name + (e.isDir ? "/" : ""));
        return names;
    }

    PosixTempDir tmp;
};

// ---- Resolver -----------------------------------------------------------------

struct ResolveCase {
    const char *name;
    // Expected return code, 0 on success.
    int rc;
    // nullptr means the call must fail and leave out as it was.
    const char *expected;  // relative to the base folder
};

TEST_F(PosixFs, ResolvesNamesWithoutRegardToAsciiCase)
{
    Put("cg/Bg01.png", "png");
    Put("\xE8\xA1\xA8/a.txt", "hyou");  // 表/a.txt
    Put("Data/Sub/File.TXT", "deep");
    Put("x", "a file named like a folder");
    Put("X/y", "under the folder");
    // The temporary folder's own last name component, used below to climb out with ".." and name
    // the same folder again.
    std::string outside = tmp.path.substr(tmp.path.rfind('/') + 1);

    // Requests use the engine's spelling: '\' or '/' separators, any ASCII case, and names in code
    // page 932 bytes. Successes must land on the exact on-disk spelling. Failures split into
    // NOT_FOUND (well formed but absent), REFUSED (absolute, drive, UNC or climbing above the
    // base) and INVALID (empty or not decodable).
    const ResolveCase kCases[] = {
        {"CG\\BG01.PNG", 0, "cg/Bg01.png"},
        {"cg/bg01.png", 0, "cg/Bg01.png"},
        {"cg\\\\BG01.png", 0, "cg/Bg01.png"},          // doubled separator
        {"\x95\x5C\\a.txt", 0, "\xE8\xA1\xA8/a.txt"},  // 0x5C trail byte is no separator
        {"\x95\x5C/A.TXT", 0, "\xE8\xA1\xA8/a.txt"},
        {"data\\sub\\file.txt", 0, "Data/Sub/File.TXT"},
        {".\\cg\\..\\cg\\bg01.png", 0, "cg/Bg01.png"},
        {"data\\sub\\", 0, "Data/Sub"},
        {"x\\y", 0, "X/y"},  // only folders lead on
        {"cg\\bg02.png", PLAT_FS_ERR_NOT_FOUND, nullptr},
        {"cg\\bg01.png\\z", PLAT_FS_ERR_NOT_FOUND, nullptr},
        {"\\etc\\passwd", PLAT_FS_ERR_REFUSED, nullptr},
        {"/etc/passwd", PLAT_FS_ERR_REFUSED, nullptr},
        {"\\\\server\\share\\x", PLAT_FS_ERR_REFUSED, nullptr},
        {"C:\\Windows\\win.ini", PLAT_FS_ERR_REFUSED, nullptr},
        {"c:cg\\bg01.png", PLAT_FS_ERR_REFUSED, nullptr},
        {"..\\x", PLAT_FS_ERR_REFUSED, nullptr},
        {"cg\\..\\..\\x", PLAT_FS_ERR_REFUSED, nullptr},
        {"cg/../../etc/passwd", PLAT_FS_ERR_REFUSED, nullptr},
        {"", PLAT_FS_ERR_INVALID, nullptr},
        {"cg\\\x85\x40.png", PLAT_FS_ERR_INVALID, nullptr},  // no code page 932 meaning
    };
    for (const ResolveCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // A marker value: a failing call that writes to out is caught by the else branch.
        std::string out = "untouched";
        EXPECT_EQ(PlatResolvePath(tmp.path.c_str(), c.name, &out), c.rc);
        if (c.expected) {
            EXPECT_EQ(out, tmp.Sub(c.expected));
            // Besides matching the string, the resolved path must really exist on disk.
            EXPECT_TRUE(PlatPathExists(out.c_str()));
        } else {
            EXPECT_EQ(out, "untouched");
        }
    }

    // Leaving the base and coming back in is still leaving it.
    std::string back = "..\\" + outside + "\\cg\\bg01.png";
    std::string out;
    EXPECT_EQ(PlatResolvePath(tmp.path.c_str(), back.c_str(), &out), PLAT_FS_ERR_REFUSED);
    // PLAT_RESOLVE_MISSING_OK lets trailing parts be absent, but a new name above the base is
    // still refused.
    EXPECT_EQ(PlatResolvePathEx(tmp.path.c_str(), "..\\new.txt", PLAT_RESOLVE_MISSING_OK, &out),
              PLAT_FS_ERR_REFUSED);
}

// An exact match is taken first. "sAmE.TXT" matches no spelling exactly, so the result is the
// byte-wise least of the three: 'A' (0x41) sorts before 'a' (0x61), giving "SAME" < "Same" <
// "same".
TEST_F(PosixFs, ExactSpellingWinsThenByteOrder)
{
    Put("same.txt", "lower");
    Put("Same.txt", "capital");
    Put("SAME.txt", "upper");
    std::string out;
    ASSERT_EQ(PlatResolvePath(tmp.path.c_str(), "same.txt", &out), 0);
    EXPECT_EQ(out, tmp.Sub("same.txt"));
    ASSERT_EQ(PlatResolvePath(tmp.path.c_str(), "Same.txt", &out), 0);
    EXPECT_EQ(out, tmp.Sub("Same.txt"));
    ASSERT_EQ(PlatResolvePath(tmp.path.c_str(), "sAmE.TXT", &out), 0);
    EXPECT_EQ(out, tmp.Sub("SAME.txt"));
}

TEST_F(PosixFs, MissingPartsKeptForCreation)
{
    Put("Save/old.sd", "x");
    std::string out;
    // "save" matches the existing "Save". "New" and the last name do not exist, so with the flag
    // they are kept as spelled, and the last name becomes the UTF-8 bytes expected below. Without
    // the flag, the same missing folder gives NOT_FOUND.
    ASSERT_EQ(PlatResolvePathEx(tmp.path.c_str(), "save\\New\\\x95\x5C.sd", PLAT_RESOLVE_MISSING_OK, &out),
              0);
    EXPECT_EQ(out, tmp.Sub("Save/New/\xE8\xA1\xA8.sd"));
    EXPECT_EQ(PlatResolvePath(tmp.path.c_str(), "save\\New\\x.sd", &out), PLAT_FS_ERR_NOT_FOUND);
}

TEST_F(PosixFs, NativePathOfAnAbsoluteEnginePath)
{
    Put("Save/Slot.sd", "x");
    // The engine's form of a native folder: "\" separators, letters lowered.
    std::string engine = tmp.path;
    // Only the separators are swapped here, and the on-disk "Save/Slot.sd" differs in case from
    // the "save\\slot.sd" appended to it.
    for (char &c : engine)
        c = c == '/' ? '\\' : c;
    std::string out;
    ASSERT_EQ(PlatNativePath((engine + "\\save\\slot.sd").c_str(), &out), 0);
    EXPECT_EQ(out, tmp.Sub("Save/Slot.sd"));
    // The existing "Save" is matched, while the absent "new" and "a.sd" are kept as written; no
    // flag is needed for missing parts here.
    ASSERT_EQ(PlatNativePath((engine + "\\SAVE\\new\\a.sd").c_str(), &out), 0);
    EXPECT_EQ(out, tmp.Sub("Save/new/a.sd"));
    // A drive-letter path gives INVALID here, unlike the resolver, which answers REFUSED for
    // leaving its base.
    EXPECT_EQ(PlatNativePath("C:\\game\\a.sd", &out), PLAT_FS_ERR_INVALID);
    EXPECT_EQ(PlatNativePath("", &out), PLAT_FS_ERR_INVALID);
    // With no base folder to guard, a relative path climbing with ".." only has its separators
    // changed.
    ASSERT_EQ(PlatNativePath("..\\x\\y", &out), 0);
    EXPECT_EQ(out, "../x/y");
}

// ---- Folder lists -------------------------------------------------------------

TEST_F(PosixFs, DirectoryListsAreSortedByBytes)
{
    const char *files[] = {"b.txt", "\xE8\xA1\xA8.png", "B.txt", "a10", "a2", "_x", "Z"};
    for (const char *f : files)
        Put(f, "1");
    ASSERT_EQ(PlatMakeDirectory(tmp.Sub("dir").c_str()), 0);
    // A link to a folder is listed with isDir set, so it shows as "link/".
    ASSERT_EQ(symlink(tmp.Sub("dir").c_str(), tmp.Sub("link").c_str()), 0);
    // Plain byte order: 'B' (0x42) and 'Z' (0x5A) come before '_' (0x5F), which comes before
    // lowercase. "a10" sorts before "a2" because '1' < '2', and the UTF-8 name comes last because
    // its first byte is above 0x7F.
    std::vector<std::string> expected = {"B.txt",           "Z", "_x", "a10", "a2", "b.txt", "dir/", "link/",
                                         "\xE8\xA1\xA8.png"};
    EXPECT_EQ(Names(tmp.path), expected);

    std::vector<PlatDirEntry> list;
    EXPECT_EQ(PlatListDirectory(tmp.Sub("nothing").c_str(), &list), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_EQ(PlatListDirectory(tmp.Sub("Z").c_str(), &list), PLAT_FS_ERR_NOT_DIR);
    // Neither failed listing put entries into list.
    EXPECT_TRUE(list.empty());
}

// ---- Open files ----------------------------------------------------------------

TEST_F(PosixFs, SeeksPastFourGigabytes)
{
    std::string path = tmp.Sub("big.bin");
    PlatFile *f = nullptr;
    ASSERT_EQ(PlatFileOpen(path.c_str(), PLAT_OPEN_READ | PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &f), 0);
    const int64_t far = 5LL << 30;  // a sparse file: nothing is written below
    // 5 << 30 is 5,368,709,120, beyond 32 bits, so seek, tell and size must all carry 64-bit
    // offsets.
    EXPECT_EQ(PlatFileSeek(f, far, PLAT_SEEK_SET), far);
    EXPECT_EQ(PlatFileWrite(f, "KTER", 4), 4);
    EXPECT_EQ(PlatFileTell(f), far + 4);
    EXPECT_EQ(PlatFileSize(f), far + 4);
    // Four bytes back from the end lands at far, where "KTER" begins.
    EXPECT_EQ(PlatFileSeek(f, -4, PLAT_SEEK_END), far);
    char buf[8] = {};
    EXPECT_EQ(PlatFileRead(f, buf, sizeof(buf)), 4);  // short only at the end
    EXPECT_EQ(std::string(buf, 4), "KTER");
    // A read at end of file returns 0, not an error.
    EXPECT_EQ(PlatFileRead(f, buf, sizeof(buf)), 0);
    // A resulting position below zero fails with a negative code.
    EXPECT_LT(PlatFileSeek(f, -1, PLAT_SEEK_SET), 0);
    EXPECT_EQ(PlatFileTell(f), far + 4);  // a failed seek does not move
    // 99 is no PLAT_SEEK_ value, so the whence argument itself is rejected.
    EXPECT_EQ(PlatFileSeek(f, 0, 99), PLAT_FS_ERR_INVALID);
    EXPECT_EQ(PlatFileClose(f), 0);
}

TEST_F(PosixFs, OpenErrors)
{
    Put("there.txt", "x");
    // f starts non-null (its own address), so the next check shows that a failed open resets it to
    // nullptr.
    PlatFile *f = (PlatFile *)&f;
    EXPECT_EQ(PlatFileOpen(tmp.Sub("missing").c_str(), PLAT_OPEN_READ, &f), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(PlatFileOpen(tmp.path.c_str(), PLAT_OPEN_READ, &f), PLAT_FS_ERR_IS_DIR);
    EXPECT_EQ(PlatFileOpen(tmp.Sub("there.txt").c_str(),
                           PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_EXCLUSIVE, &f),
              PLAT_FS_ERR_EXISTS);
    // A mode with neither read nor write is rejected.
    EXPECT_EQ(PlatFileOpen(tmp.Sub("there.txt").c_str(), 0, &f), PLAT_FS_ERR_INVALID);
    EXPECT_EQ(PlatFileOpen(nullptr, PLAT_OPEN_READ, &f), PLAT_FS_ERR_INVALID);
    EXPECT_EQ(PlatFileRead(nullptr, nullptr, 0), PLAT_FS_ERR_INVALID);
    // Closing nullptr does nothing and reports success.
    EXPECT_EQ(PlatFileClose(nullptr), 0);

    // Append mode writes at the end whatever the position.
    ASSERT_EQ(PlatFileOpen(tmp.Sub("there.txt").c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_APPEND, &f), 0);
    // This seek makes no difference: append places "yz" after the existing "x".
    PlatFileSeek(f, 0, PLAT_SEEK_SET);
    EXPECT_EQ(PlatFileWrite(f, "yz", 2), 2);
    EXPECT_EQ(PlatFileClose(f), 0);
    EXPECT_EQ(Get(tmp.Sub("there.txt")), "xyz");
}

TEST_F(PosixFs, WholeFiles)
{
    // Non-null and non-zero starting values, so the failure branch is seen to reset both outputs.
    uint8_t *data = (uint8_t *)1;
    size_t size = 99;
    EXPECT_EQ(PlatReadWholeFile(tmp.Sub("missing").c_str(), &data, &size), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(PlatReadWholeFile(tmp.path.c_str(), &data, &size), PLAT_FS_ERR_IS_DIR);

    Put("empty", "");
    ASSERT_EQ(PlatReadWholeFile(tmp.Sub("empty").c_str(), &data, &size), 0);
    // Even an empty file gives a non-null buffer with a zero byte after the content, so data[0] is
    // readable at size 0.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], 0);
    free(data);

    // The explicit length 4 keeps the embedded NUL and the 0xFF byte, which a C-string constructor
    // would cut off.
    std::string bytes("a\0b\xFF", 4);
    Put("bin", bytes);
    EXPECT_EQ(Get(tmp.Sub("bin")), bytes);
    // Whole-file writes do not create missing parent folders.
    EXPECT_EQ(PlatWriteWholeFile(tmp.Sub("no/such/folder").c_str(), "x", 1), PLAT_FS_ERR_NOT_FOUND);
}

// ---- Atomic replace ------------------------------------------------------------

TEST_F(PosixFs, AtomicReplaceKeepsModeAndLeavesNoTemporaryFile)
{
    std::string path = tmp.Sub("save.sd");
    Put("save.sd", "old");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(PlatAtomicReplace(path.c_str(), "new!", 4), 0);
    EXPECT_EQ(Get(path), "new!");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The replacement keeps the 0600 mode set above, not a default mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only save.sd is listed, so no temporary file is left beside it.
    EXPECT_EQ(Names(tmp.path), std::vector<std::string>{"save.sd"});

    // Replacing a name that does not exist yet simply creates it.
    ASSERT_EQ(PlatAtomicReplace(tmp.Sub("fresh.sd").c_str(), "1", 1), 0);
    EXPECT_EQ(Get(tmp.Sub("fresh.sd")), "1");

    // A folder in the way: refused, nothing left behind.
    ASSERT_EQ(PlatMakeDirectory(tmp.Sub("d").c_str()), 0);
    EXPECT_EQ(PlatAtomicReplace(tmp.Sub("d").c_str(), "x", 1), PLAT_FS_ERR_IS_DIR);
    EXPECT_EQ(PlatAtomicReplace(tmp.Sub("none/x").c_str(), "x", 1), PLAT_FS_ERR_NOT_FOUND);
    // Neither failed replace left a temporary file in the folder.
    EXPECT_EQ(Names(tmp.path), (std::vector<std::string>{"d/", "fresh.sd", "save.sd"}));
}

static std::string Repeated(char c, size_t n) { return std::string(n, c); }

// Readers never see a mixture or a short file while the file is replaced.
TEST_F(PosixFs, AtomicReplaceSeenWholeByConcurrentReaders)
{
    std::string path = tmp.Sub("state.bin");
    const std::string a = Repeated('a', 100000), b = Repeated('b', 100000);
    Put("state.bin", a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    // Reads the file over and over until told to stop; any content other than all 'a' or all 'b',
    // including "<missing>", counts as bad.
    std::thread reader([&] {
        while (!stop.load()) {
            std::string s = Get(path);
            if (s != a && s != b)
                bad.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; i++) {
        // Even rounds write b and odd rounds write a, so the 40th replace leaves a.
        const std::string &next = (i & 1) ? a : b;
        ASSERT_EQ(PlatAtomicReplace(path.c_str(), next.data(), next.size()), 0);
    }
    // At least ten reads are required, so the check still covers something if the writes finish
    // before the reader gets going.
    while (reads.load() < 10)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// A writer killed at any moment leaves the old or the new content.
TEST_F(PosixFs, AtomicReplaceSurvivesKillOfTheWriter)
{
    std::string path = tmp.Sub("state.bin");
    // 1 MiB each, which makes it more likely that a replace is in progress when the kill lands.
    const std::string a = Repeated('a', 1 << 20), b = Repeated('b', 1 << 20);
    Put("state.bin", a);
    for (int round = 0; round < 3; round++) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // The child replaces forever and never returns to gtest; only SIGKILL ends it.
            for (int i = 0;; i++) {
                const std::string &next = (i & 1) ? a : b;
                PlatAtomicReplace(path.c_str(), next.data(), next.size());
                // The child reports once it has finished two replaces, so the parent's delay
                // starts from a writer that is already busy.
                if (i == 1 && write(ready[1], "r", 1) != 1)
                    _exit(1);
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // The delay grows by 3 ms each round (2, 5, then 8 ms), so the kill lands at different
        // points of a write.
        usleep(2000 + 3000 * round);
        kill(child, SIGKILL);
        // The child is reaped before reading, so nothing is still writing the file.
        waitpid(child, nullptr, 0);
        std::string s = Get(path);
        EXPECT_TRUE(s == a || s == b) << "round " << round << ", " << s.size() << " bytes";
    }
}

// ---- Folders, copies, renames ---------------------------------------------------

TEST_F(PosixFs, FoldersCopiesAndRenames)
{
    std::string deep = tmp.Sub("a/b/c");
    EXPECT_EQ(PlatMakeDirectories(deep.c_str()), 0);
    // A trailing '/' on a tree that already exists still succeeds.
    EXPECT_EQ(PlatMakeDirectories((deep + "/").c_str()), 0);  // already there
    EXPECT_TRUE(PlatIsDirectory(deep.c_str()));
    Put("a/file", "f");
    // A regular file in the path gives NOT_DIR, both for the tree and for the single folder.
    EXPECT_EQ(PlatMakeDirectories(tmp.Sub("a/file/sub").c_str()), PLAT_FS_ERR_NOT_DIR);
    EXPECT_EQ(PlatMakeDirectory(tmp.Sub("a/file").c_str()), PLAT_FS_ERR_NOT_DIR);
    EXPECT_EQ(PlatRemoveDirectory(tmp.Sub("a/b").c_str()), PLAT_FS_ERR_NOT_EMPTY);
    EXPECT_EQ(PlatDeleteFile(tmp.Sub("a/b").c_str()), PLAT_FS_ERR_IS_DIR);
    EXPECT_EQ(PlatRemoveDirectory(deep.c_str()), 0);
    EXPECT_FALSE(PlatPathExists(deep.c_str()));

    Put("src", "source");
    Put("dst", "destination");
    ASSERT_EQ(chmod(tmp.Sub("src").c_str(), 0640), 0);
    // With the last argument 1, an existing destination is refused and left unchanged; with 0 it
    // is overwritten.
    EXPECT_EQ(PlatCopyFile(tmp.Sub("src").c_str(), tmp.Sub("dst").c_str(), 1), PLAT_FS_ERR_EXISTS);
    EXPECT_EQ(Get(tmp.Sub("dst")), "destination");
    EXPECT_EQ(PlatCopyFile(tmp.Sub("src").c_str(), tmp.Sub("dst").c_str(), 0), 0);
    EXPECT_EQ(Get(tmp.Sub("dst")), "source");
    EXPECT_EQ(PlatCopyFile(tmp.Sub("src").c_str(), tmp.Sub("new").c_str(), 1), 0);
    EXPECT_EQ(Get(tmp.Sub("new")), "source");
    struct stat st;
    ASSERT_EQ(stat(tmp.Sub("new").c_str(), &st), 0);
    // The copy keeps the source's 0640 mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Copying a file onto itself succeeds without truncating it.
    EXPECT_EQ(PlatCopyFile(tmp.Sub("src").c_str(), tmp.Sub("src").c_str(), 0), 0);
    EXPECT_EQ(Get(tmp.Sub("src")), "source");
    EXPECT_EQ(PlatCopyFile(tmp.Sub("gone").c_str(), tmp.Sub("x").c_str(), 0), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_EQ(PlatCopyFile(tmp.Sub("src").c_str(), tmp.Sub("no/x").c_str(), 0), PLAT_FS_ERR_NOT_FOUND);

    // With the last argument 0, rename refuses an existing target; with 1 it replaces it.
    EXPECT_EQ(PlatRenamePath(tmp.Sub("new").c_str(), tmp.Sub("dst").c_str(), 0), PLAT_FS_ERR_EXISTS);
    EXPECT_EQ(PlatRenamePath(tmp.Sub("new").c_str(), tmp.Sub("moved").c_str(), 0), 0);
    EXPECT_EQ(PlatRenamePath(tmp.Sub("moved").c_str(), tmp.Sub("dst").c_str(), 1), 0);
    EXPECT_EQ(PlatDeleteFile(tmp.Sub("dst").c_str()), 0);
    EXPECT_EQ(PlatDeleteFile(tmp.Sub("dst").c_str()), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_EQ(Names(tmp.path), (std::vector<std::string>{"a/", "src"}));  // no stray copies
}

TEST_F(PosixFs, StatFreeBytesTempFilesAndCurrentFolder)
{
    Put("five", "12345");
    PlatStatInfo info;
    ASSERT_EQ(PlatStat(tmp.Sub("five").c_str(), &info), 0);
    EXPECT_EQ(info.isDir, 0);
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(PlatStat(tmp.Sub("none").c_str(), &info), PLAT_FS_ERR_NOT_FOUND);
    EXPECT_TRUE(PlatIsFile(tmp.Sub("five").c_str()));
    EXPECT_FALSE(PlatIsFile(tmp.path.c_str()));

    uint64_t freeBytes = 0;
    EXPECT_EQ(PlatFreeBytes(tmp.path.c_str(), &freeBytes), 0);
    EXPECT_GT(freeBytes, 0u);
    EXPECT_EQ(PlatFreeBytes(tmp.Sub("none").c_str(), &freeBytes), PLAT_FS_ERR_NOT_FOUND);

    std::string t1, t2;
    ASSERT_EQ(PlatCreateTempFile(tmp.path.c_str(), "ini", &t1), 0);
    ASSERT_EQ(PlatCreateTempFile(tmp.path.c_str(), "ini", &t2), 0);
    EXPECT_NE(t1, t2);
    // Temp names begin with the folder, a '/', then the prefix: the first tmp.path.size() + 4
    // characters are tmp.path + "/ini".
    EXPECT_EQ(t1.compare(0, tmp.path.size() + 4, tmp.path + "/ini"), 0);
    EXPECT_TRUE(PlatIsFile(t1.c_str()));
    EXPECT_EQ(PlatCreateTempFile(tmp.Sub("none").c_str(), "ini", &t1), PLAT_FS_ERR_NOT_FOUND);

    std::string before, now;
    // The old working folder is kept so it can be restored afterwards.
    ASSERT_EQ(PlatGetCurrentDirectory(&before), 0);
    ASSERT_EQ(PlatSetCurrentDirectory(tmp.path.c_str()), 0);
    EXPECT_EQ(PlatGetCurrentDirectory(&now), 0);
    EXPECT_EQ(Get("five"), "12345");  // relative names now start here
    std::string out;
    // An empty base means the current folder, and the result stays relative: "five", not a full
    // path.
    EXPECT_EQ(PlatResolvePath("", "FIVE", &out), 0);
    EXPECT_EQ(out, "five");
    EXPECT_EQ(PlatSetCurrentDirectory(tmp.Sub("none").c_str()), PLAT_FS_ERR_NOT_FOUND);
    ASSERT_EQ(PlatSetCurrentDirectory(before.c_str()), 0);
    char real[4096];
    // The working folder comes back with symbolic links resolved, so it is compared with realpath
    // of tmp.path rather than with tmp.path itself.
    ASSERT_NE(realpath(tmp.path.c_str(), real), nullptr);
    EXPECT_EQ(now, real);
}

}  // namespace posix_fs_test
