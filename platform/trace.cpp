#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex sTraceMutex;         // opening and closing; writes need no lock
std::atomic<int> sTraceFd{-2};  // -2: not looked at yet, -1: off

int OpenTrace(void)
{
    std::lock_guard<std::mutex> g(sTraceMutex);
    int fd = sTraceFd.load();
    if (fd != -2)
        return fd;
    const char *path = getenv("KOTAVE_TRACE");
    fd = -1;
    if (path && *path)
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    sTraceFd = fd < 0 ? -1 : fd;
    return sTraceFd.load();
}

int TraceFd(void)
{
    int fd = sTraceFd.load(std::memory_order_acquire);
    return fd == -2 ? OpenTrace() : fd;
}

}  // namespace

int PlatTraceEnabled(void) { return TraceFd() >= 0 ? 1 : 0; }

void PlatTraceWriteLine(const char *utf8)
{
    int fd = TraceFd();
    if (fd < 0 || !utf8)
        return;
    std::string line(utf8);
    line += '\n';
    // O_APPEND puts each write whole at the end; a short write (a full disk)
    // loses the rest of a line that nobody could act on anyway.
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
}

void PlatTraceReopen(void)
{
    std::lock_guard<std::mutex> g(sTraceMutex);
    int fd = sTraceFd.exchange(-2);
    if (fd >= 0)
        close(fd);
}
