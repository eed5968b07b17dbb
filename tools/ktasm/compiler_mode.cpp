/*
 * Runs one compilation for a waiting engine. It opens the engine's first shared block, checks its
 * size and protocol word, reads the project folder name from it, then assembles that folder and
 * builds the compiled files. The outcome, file count and record size go into block one before the
 * done flag is stored with release order. The process then polls for the engine's acknowledge, and
 * only after that writes the records into the second block. A failed assembly still sets the
 * flags, with no files, so the engine is not left waiting on the result.
 */
#include "tools/ktasm/compiler_mode.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/shm.h"
#include "resources/compiler_link_format.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/kbn_builder.h"

namespace {

void StoreU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t LoadU32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The files as block two lays them out: name length (with the zero), name,
// data length, data.
std::vector<uint8_t> Records(const std::map<std::string, std::vector<uint8_t>> &files)
{
    std::vector<uint8_t> out;
    for (const auto &f : files) {
        // Each record takes 4 + name length + 1 + 4 + data length bytes; a name like
        // "ktbin\ktc.kbn" (13 characters) gets a length field of 14. Records follow the map's
        // order, sorted by name.
        size_t at = out.size();
        out.resize(at + 4 + f.first.size() + 1 + 4 + f.second.size());
        uint8_t *p = out.data() + at;
        StoreU32(p, (uint32_t)f.first.size() + 1);
        memcpy(p + 4, f.first.c_str(), f.first.size() + 1);
        p += 4 + f.first.size() + 1;
        StoreU32(p, (uint32_t)f.second.size());
        if (!f.second.empty())
            memcpy(p + 4, f.second.data(), f.second.size());
    }
    return out;
}

// Waits (on the real clock) for the engine's acknowledge; gives up when the
// engine that started this program is gone.
int WaitForAcknowledge(const uint8_t *one)
{
    // A parent id that changes means the engine has exited and this process was handed to another
    // parent, so polling every 10 ms stops there instead of waiting for ever.
    pid_t engine = getppid();
    while (__atomic_load_n((const uint32_t *)(one + kCompilerAcknowledgeOffset), __ATOMIC_ACQUIRE) != 1) {
        if (getppid() != engine)
            return -1;
        usleep(10000);
    }
    return 0;
}

}  // namespace

int RunCompilerMode(void)
{
    PlatSharedMemory *one = nullptr;
    if (PlatSharedMemoryOpen(kCompilerBlockOneName, &one) != 0 ||
        PlatSharedMemorySize(one) < kCompilerBlockOneSize) {
        fprintf(stderr, "KTCom: no engine waits for a compilation\n");
        PlatSharedMemoryClose(one);
        return 2;
    }
    uint8_t *b1 = (uint8_t *)PlatSharedMemoryData(one);
    if (LoadU32(b1 + kCompilerProtocolOffset) != kCompilerProtocolValue) {
        fprintf(stderr, "KTCom: the engine speaks another protocol\n");
        PlatSharedMemoryClose(one);
        return 2;
    }
    char folder[kCompilerFolderSize + 1];
    memcpy(folder, b1 + kCompilerFolderOffset, kCompilerFolderSize);
    folder[kCompilerFolderSize] = 0;

    // The project is the folder the engine names; it stays the working folder.
    std::string native, error;
    std::map<std::string, std::vector<uint8_t>> files;
    GameBuilder game;
    int ok = PlatNativePath(folder, &native) == 0 && AssembleFolder(native, &game, &error) == 0 &&
        game.BuildFiles(&files, &error) == 0;
    if (!ok) {
        fprintf(stderr, "KTCom: %s\n", error.empty() ? "the project folder cannot be read" : error.c_str());
        // Files are dropped on failure, so the count and size say zero and block two is never
        // opened.
        files.clear();
    }
    std::vector<uint8_t> records = Records(files);
    b1[kCompilerResultOffset] = ok ? 1 : 2;
    StoreU32(b1 + kCompilerFileCountOffset, (uint32_t)files.size());
    StoreU32(b1 + kCompilerDataSizeOffset, (uint32_t)records.size());
    __atomic_store_n((uint32_t *)(b1 + kCompilerDoneOffset), 1u, __ATOMIC_RELEASE);

    int rc = WaitForAcknowledge(b1);
    if (rc == 0 && !records.empty()) {
        PlatSharedMemory *two = nullptr;
        rc = PlatSharedMemoryOpen(kCompilerBlockTwoName, &two);
        // Written past the mapping: the block is as large as the data set.
        if (rc == 0)
            rc = PlatSharedMemoryWrite(two, 0, records.data(), records.size());
        PlatSharedMemoryClose(two);
    }
    PlatSharedMemoryClose(one);
    if (rc != 0) {
        fprintf(stderr, "KTCom: the engine went away before it took the files\n");
        return 2;
    }
    return ok ? 0 : 1;
}
