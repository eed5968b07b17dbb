// Loading the fixture libraries built beside the tests.
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/program_library.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"

namespace posix_dynlib_test {

typedef int (*BinaryFn)(int, int);
typedef const char *(*NameFn)(void);

class PosixDynLib : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = PlatDynLibOpen(KOTAVE_FIXTURE_DYNLIB);
        ASSERT_NE(lib, nullptr) << PlatDynLibLastError();
    }
    void TearDown() override { PlatDynLibClose(lib); }

    PlatDynLib *lib = nullptr;
};

TEST_F(PosixDynLib, SymbolsByName)
{
    BinaryFn add = (BinaryFn)PlatDynLibSymbol(lib, "FixtureAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(PlatDynLibSymbol(lib, "FixtureMissing"), nullptr);
    EXPECT_EQ(PlatDynLibLastErrorCode(), PLAT_DYNLIB_ERR_NO_SYMBOL);
    EXPECT_NE(strstr(PlatDynLibLastError(), "FixtureMissing"), nullptr);
    EXPECT_EQ(PlatDynLibSymbol(lib, nullptr), nullptr);
    EXPECT_EQ(PlatDynLibSymbol(nullptr, "FixtureAdd"), nullptr);
}

TEST_F(PosixDynLib, SymbolsByOrdinal)
{
    struct Case {
        uint16_t ordinal;
        const char *name;  // nullptr: no such ordinal
    } cases[] = {
        {1, "FixtureAdd"},  {2, "FixtureTimes"},
        {7, "FixtureName"}, {9, nullptr},  // listed, but the function is missing
        {3, nullptr},                      // listed only after the end of the table
        {0, nullptr},                      // the end mark itself
        {65535, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ordinal);
        void *sym = PlatDynLibSymbolByOrdinal(lib, c.ordinal);
        if (c.name) {
            EXPECT_EQ(sym, PlatDynLibSymbol(lib, c.name));
            EXPECT_NE(sym, nullptr);
        } else {
            EXPECT_EQ(sym, nullptr);
            EXPECT_EQ(PlatDynLibLastErrorCode(), PLAT_DYNLIB_ERR_NO_SYMBOL);
        }
    }
    EXPECT_EQ(((BinaryFn)PlatDynLibSymbolByOrdinal(lib, 2))(6, 7), 42);
    EXPECT_STREQ(((NameFn)PlatDynLibSymbolByOrdinal(lib, 7))(), "fixture");
    PlatDynLibSymbolByOrdinal(lib, 9);
    EXPECT_NE(strstr(PlatDynLibLastError(), "FixtureNotThere"), nullptr);
}

TEST(PosixDynLibOpen, LibraryWithoutOrdinalTable)
{
    PlatDynLib *plain = PlatDynLibOpen(KOTAVE_FIXTURE_PLAIN);
    ASSERT_NE(plain, nullptr) << PlatDynLibLastError();
    EXPECT_EQ(PlatDynLibSymbolByOrdinal(plain, 1), nullptr);
    EXPECT_EQ(PlatDynLibLastErrorCode(), PLAT_DYNLIB_ERR_NO_SYMBOL);
    int (*fn)(void) = (int (*)(void))PlatDynLibSymbol(plain, "FixturePlain");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    PlatDynLibClose(plain);
}

TEST(PosixDynLibOpen, RefusedAndMissingLibraries)
{
    PosixTempDir tmp;
    std::string fake = tmp.Sub("libfake.so");
    ASSERT_EQ(PlatWriteWholeFile(fake.c_str(), "not a library", 13), 0);
    std::string full = KOTAVE_FIXTURE_DYNLIB;
    std::string base = full.substr(full.rfind('/') + 1);

    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {base, PLAT_DYNLIB_ERR_BAD_PATH},  // would be searched for: refused
        {"./" + base, PLAT_DYNLIB_ERR_BAD_PATH},
        {"", PLAT_DYNLIB_ERR_BAD_PATH},
        {tmp.Sub("libmissing.so"), PLAT_DYNLIB_ERR_NOT_FOUND},
        {fake, PLAT_DYNLIB_ERR_NOT_FOUND},
        {tmp.path, PLAT_DYNLIB_ERR_NOT_FOUND},  // a folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PlatDynLibOpen(c.path.c_str()), nullptr);
        EXPECT_EQ(PlatDynLibLastErrorCode(), c.code);
        EXPECT_STRNE(PlatDynLibLastError(), "");
    }
    EXPECT_EQ(PlatDynLibOpen(nullptr), nullptr);
    PlatDynLibClose(nullptr);
}

// The program's own libraries come from beside the program (here the test
// programs' folder, where the build puts three stamped fixtures), and only
// one built with the program is taken: a library of another build, or one
// without a stamp, could hand over tables that no longer match.
TEST(ProgramLibrary, OnlyALibraryOfTheSameBuildIsTaken)
{
    typedef int (*StampedFn)(void);
    struct Case {
        const char *file;
        bool taken;
        const char *said;
    } cases[] = {
        {"libkotave_fixture_stamp_same.so", true, ""},
        {"libkotave_fixture_stamp_other.so", false, "another build"},
        {"libkotave_fixture_stamp_none.so", false, "another build"},
        {"libkotave_fixture_stamp_missing.so", false, "libkotave_fixture_stamp_missing.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary(c.file, &why);
        if (c.taken) {
            ASSERT_NE(lib, nullptr) << why;
            StampedFn fn = (StampedFn)PlatDynLibSymbol(lib, "FixtureStamped");
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(fn(), 7);
        } else {
            EXPECT_EQ(lib, nullptr);
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
        }
    }
}

// A file mapped and unmapped by another thread, then its place mapped again
// with the system call the dynamic loader maps libraries with: every byte
// there is new memory. The file ends within the second KiB of its last page,
// where the ThreadSanitizer build once still remembered that thread's mapping
// and reported a race with the first write to a library's data there.
struct UnmappedFile {
    std::string path;
    size_t length;
    std::atomic<char *> place{nullptr};
};

void MapAndUnmap(void *arg)
{
    UnmappedFile *f = (UnmappedFile *)arg;
    int fd = open(f->path.c_str(), O_RDONLY);
    void *p = fd >= 0 ? mmap(nullptr, f->length, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (fd >= 0)
        close(fd);
    if (p != MAP_FAILED)
        munmap(p, f->length);
    // Relaxed: the main thread learns the place without an order between
    // the two threads, as a library opened later has none with the thread
    // that mapped a file there.
    f->place.store(p == MAP_FAILED ? (char *)-1 : (char *)p, std::memory_order_relaxed);
}

TEST(PosixDynLibOpen, PlaceAnotherThreadUnmappedIsNewMemory)
{
    PosixTempDir dir;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    UnmappedFile f;
    f.path = dir.Sub("cache");
    f.length = 2 * page + 0x5b0;
    std::string bytes(f.length, 'k');
    FILE *out = fopen(f.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    fclose(out);

    PlatThread *t = PlatThreadStart(MapAndUnmap, &f);
    ASSERT_NE(t, nullptr);
    char *p;
    while ((p = f.place.load(std::memory_order_relaxed)) == nullptr)
        usleep(1000);
    ASSERT_NE(p, (char *)-1);
    size_t span = 3 * page;
    long q = syscall(SYS_mmap, p, span, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (q != (long)p) {
        PlatThreadJoin(t);
        if (q != -1)
            syscall(SYS_munmap, q, span);
        GTEST_SKIP() << "the place was taken again before the test could map it";
    }
    memset(p, 1, f.length);
    EXPECT_EQ(p[f.length - 1], 1);
    syscall(SYS_munmap, p, span);
    PlatThreadJoin(t);
}

}  // namespace posix_dynlib_test
