// Names in a game folder that are not regular files: a named pipe, a socket,
// a device, a link. Opening one must never wait (a pipe opened for reading
// waits for a writer for good), and only regular files count as files.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace posix_nonregular_files_test {

const int kHung = 1000;  // the call did not come back

// Runs call in a child process and gives back its result, or kHung when it
// has not returned within two seconds (the child is then killed): a call that
// blocks for good must fail the test, not stop it.
int WithinTwoSeconds(const std::function<int()> &call)
{
    int up[2];
    if (pipe(up) != 0)
        return -999;
    pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        int r = call();
        ssize_t n = write(up[1], &r, sizeof r);
        _exit(n == (ssize_t)sizeof r ? 0 : 1);
    }
    close(up[1]);
    struct pollfd p = {up[0], POLLIN, 0};
    int result = kHung;
    if (poll(&p, 1, 2000) == 1 && read(up[0], &result, sizeof result) != (ssize_t)sizeof result)
        result = -998;
    close(up[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return result;
}

class PosixSpecialFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        ASSERT_EQ(PlatWriteWholeFile(tmp.Sub("plain.kpf").c_str(), "KPF", 3), 0);
        ASSERT_EQ(mkfifo(Fifo().c_str(), 0600), 0);
        ASSERT_EQ(symlink("plain.kpf", tmp.Sub("linked.kpf").c_str()), 0);
        ASSERT_EQ(symlink("pipe.kpf", tmp.Sub("linked-pipe.kpf").c_str()), 0);
        ASSERT_EQ(mkdir(tmp.Sub("folder.kpf").c_str(), 0700), 0);
        sock = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string path = tmp.Sub("socket.kpf");
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);
    }
    void TearDown() override
    {
        if (sock >= 0)
            close(sock);
    }
    std::string Fifo() const { return tmp.Sub("pipe.kpf"); }

    PosixTempDir tmp;
    int sock = -1;
};

struct OpenCase {
    const char *name;
    int mode;
    int expected;
};

TEST_F(PosixSpecialFiles, OnlyRegularFilesOpenAndNothingWaits)
{
    const int kRead = PLAT_OPEN_READ;
    const int kWrite = PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNCATE;
    const OpenCase kCases[] = {
        {"plain.kpf", kRead, PLAT_FS_OK},
        {"linked.kpf", kRead, PLAT_FS_OK},  // links are followed
        {"pipe.kpf", kRead, PLAT_FS_ERR_NOT_FILE},
        {"linked-pipe.kpf", kRead, PLAT_FS_ERR_NOT_FILE},
        {"folder.kpf", kRead, PLAT_FS_ERR_IS_DIR},
        {"/dev/zero", kRead, PLAT_FS_ERR_NOT_FILE},
        {"pipe.kpf", PLAT_OPEN_READ | PLAT_OPEN_WRITE, PLAT_FS_ERR_NOT_FILE},
    };
    for (const OpenCase &c : kCases) {
        std::string path = c.name[0] == '/' ? c.name : tmp.Sub(c.name);
        int r = WithinTwoSeconds([&] {
            PlatFile *f = nullptr;
            int rc = PlatFileOpen(path.c_str(), c.mode, &f);
            PlatFileClose(f);
            return rc;
        });
        EXPECT_EQ(r, c.expected) << c.name << " mode " << c.mode;
    }
    // Writing into a pipe that nobody reads fails at once, whatever the code.
    int w = WithinTwoSeconds([&] {
        PlatFile *f = nullptr;
        int rc = PlatFileOpen(Fifo().c_str(), kWrite, &f);
        PlatFileClose(f);
        return rc;
    });
    EXPECT_NE(w, kHung);
    EXPECT_LT(w, 0);
    // A file opened for reading reads as usual once the open is done.
    uint8_t *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(PlatReadWholeFile(tmp.Sub("linked.kpf").c_str(), &data, &size), 0);
    EXPECT_EQ(std::string((const char *)data, size), "KPF");
    free(data);
}

TEST_F(PosixSpecialFiles, WholeFileReadsCopiesAndLibrariesRefuseAPipe)
{
    EXPECT_EQ(WithinTwoSeconds([&] {
                  uint8_t *data = nullptr;
                  size_t size = 0;
                  int rc = PlatReadWholeFile(Fifo().c_str(), &data, &size);
                  free(data);
                  return rc;
              }),
              PLAT_FS_ERR_NOT_FILE);
    EXPECT_EQ(WithinTwoSeconds([&] { return PlatCopyFile(Fifo().c_str(), tmp.Sub("copy").c_str(), 0); }),
              PLAT_FS_ERR_NOT_FILE);
    EXPECT_FALSE(PlatPathExists(tmp.Sub("copy").c_str()));
    EXPECT_EQ(WithinTwoSeconds([&] {
                  PlatDynLib *lib = PlatDynLibOpen(Fifo().c_str());
                  return lib ? 1 : 0;
              }),
              0);
}

TEST_F(PosixSpecialFiles, IsFileAndFolderListsMeanRegularFiles)
{
    struct Case {
        const char *name;
        int isFile;
        int isDir;
    } kCases[] = {
        {"folder.kpf", 0, 1}, {"linked-pipe.kpf", 0, 0}, {"linked.kpf", 1, 0},
        {"pipe.kpf", 0, 0},   {"plain.kpf", 1, 0},       {"socket.kpf", 0, 0},
    };
    std::vector<PlatDirEntry> list;
    ASSERT_EQ(PlatListDirectory(tmp.path.c_str(), &list), 0);
    ASSERT_EQ(list.size(), sizeof kCases / sizeof kCases[0]);
    for (size_t i = 0; i < list.size(); i++) {
        const Case &c = kCases[i];
        EXPECT_EQ(list[i].name, c.name);
        EXPECT_EQ(list[i].isFile, c.isFile) << c.name;
        EXPECT_EQ(list[i].isDir, c.isDir) << c.name;
        EXPECT_EQ(PlatIsFile(tmp.Sub(c.name).c_str()), c.isFile) << c.name;
    }
    EXPECT_EQ(PlatIsFile("/dev/null"), 0);
}

}  // namespace posix_nonregular_files_test
