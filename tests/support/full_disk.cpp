/*
 * Runs a test body in a forked child whose view of one folder is a small, full tmpfs. The child
 * first reads the folder's regular files into memory, because the mount hides them. It then enters
 * a mount namespace of its own, mounts the tmpfs, writes the files back and pads the free space
 * with a filler file before calling the body. The parent waits for the child and hands back its
 * exit status.
 */
#include "tests/support/full_disk.h"

#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

// The folder's regular files, read before the tmpfs hides them.
struct KeptFile {
    std::string name;
    std::vector<char> bytes;
};

std::vector<KeptFile> ReadFolder(const std::string &folder)
{
    std::vector<KeptFile> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file())
            continue;
        KeptFile k{e.path().filename().string(), {}};
        FILE *f = std::fopen(e.path().c_str(), "rb");
        if (!f)
            continue;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            k.bytes.insert(k.bytes.end(), buf, buf + n);
        std::fclose(f);
        files.push_back(std::move(k));
    }
    return files;
}

}  // namespace

int RunOnFullDisk(const std::string &folder, const std::function<int()> &body)
{
    // Flushes every stdio stream before forking, so buffered output is not written twice, once by
    // each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<KeptFile> kept = ReadFolder(folder);
        // An unprivileged process gets a mount namespace only together with a user namespace, so
        // the plain call is tried first and the combined one second.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(kNoFullDisk);
        // Making the whole tree private keeps the tmpfs mount from propagating back into the
        // parent's namespace.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(kNoFullDisk);
        for (const KeptFile &k : kept) {
            FILE *f = std::fopen((folder + "/" + k.name).c_str(), "wb");
            if (!f || std::fwrite(k.bytes.data(), 1, k.bytes.size(), f) != k.bytes.size() ||
                std::fclose(f) != 0)
                _exit(kNoFullDisk);  // the folder held more than a small tmpfs takes
        }
        // The filler takes every page left; its last write fails.
        FILE *filler = std::fopen((folder + "/.filler").c_str(), "wb");
        if (!filler)
            _exit(kNoFullDisk);
        static const char kPage[4096] = {1};
        // Flushing after each page makes the out-of-space error show at the write that meets it,
        // rather than stay in the stdio buffer.
        while (std::fwrite(kPage, 1, sizeof kPage, filler) == sizeof kPage && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        _exit(body());
    }
    int status = 0;
    // A failed wait gives -1, and so does a child that was killed by a signal.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
