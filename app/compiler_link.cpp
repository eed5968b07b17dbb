#include "app/compiler_link.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/shm.h"
#include "resources/compiler_link_format.h"
#include "resources/file_sources.h"

namespace {

// "KOTAVEコンパイラとデータ通信が出来ませんでした。"
const char kLinkFailedText[] = "KOTAVE\x83R\x83\x93\x83p\x83"
                               "C\x83\x89\x82\xC6\x83"
                               "f\x81[\x83^\x92\xCA\x90M\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
                               "\x82\xB5\x82\xBD\x81"
                               "B";
// "KOTAVEコンパイラを起動できませんでした。"
const char kStartFailedText[] =
    "KOTAVE\x83R\x83\x93\x83p\x83"
    "C\x83\x89\x82\xF0\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81"
    "B";

// How often the engine looks at the compiler, on the real clock: the
// compiler is another process, which a virtual clock does not move.
const uint32_t kPollMs = 10;

uint8_t *sCompilerData;  // the engine's copy of block two (PlatAllocLarge)
size_t sCompilerDataSize;
MemoryListEntry *sEntryStore;
MemoryListEntry **sEntries;

uint32_t LoadU32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void StoreU32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// A field the other process writes while the engine watches it.
uint32_t WatchU32(const uint8_t *block, uint32_t offset)
{
    return __atomic_load_n((const uint32_t *)(block + offset), __ATOMIC_ACQUIRE);
}

int FindCompiler(std::string *native)
{
    static const char *const kNames[] = {kCompilerEnginePath, "system\\KTCom\\KTCom"};
    for (const char *name : kNames) {
        if (PlatResolvePath(gExeDirNative, name, native) == 0 && PlatIsExecutableFile(native->c_str()))
            return 0;
    }
    return -1;
}

// Both blocks go away with the exchange; nothing of it is left for another run.
void CloseBlocks(PlatSharedMemory *one, PlatSharedMemory *two)
{
    PlatSharedMemoryClose(two);
    PlatSharedMemoryClose(one);
    PlatSharedMemoryUnlink(kCompilerBlockTwoName);
    PlatSharedMemoryUnlink(kCompilerBlockOneName);
}

// The compiler has ended before it finished, or was never told to.
void EndCompiler(int pid)
{
    int code = 0;
    PlatProcessWait(pid, PLAT_WAIT_INFINITE, &code);
}

// The working folder the compiler wrote: zero-terminated inside its field
// and within gWorkFolder, else the blocks do not hold together.
int TakeWorkFolder(const uint8_t *one)
{
    const char *field = (const char *)(one + kCompilerFolderOffset);
    size_t n = strnlen(field, kCompilerFolderSize);
    if (n == kCompilerFolderSize || n >= sizeof gWorkFolder)
        return -1;
    memcpy(gWorkFolder, field, n);
    gWorkFolder[n] = 0;
    return 0;
}

}  // namespace

void ReleaseCompilerFiles(void)
{
    gCompilerFiles.count = 0;
    gCompilerFiles.entries = nullptr;
    free(sEntries);
    free(sEntryStore);
    PlatFreeLarge(sCompilerData, sCompilerDataSize);
    sEntries = nullptr;
    sEntryStore = nullptr;
    sCompilerData = nullptr;
    sCompilerDataSize = 0;
}

int TakeCompilerFiles(uint8_t *data, size_t size, uint32_t count)
{
    gCompilerFiles.count = 0;
    gCompilerFiles.entries = nullptr;
    // Each record takes at least its two lengths and a name's zero byte.
    if (count > size / 9)
        return -1;
    MemoryListEntry *store = (MemoryListEntry *)KtCalloc(count ? count : 1, sizeof *store);
    MemoryListEntry **pointers = (MemoryListEntry **)KtCalloc(count ? count : 1, sizeof *pointers);
    int ok = store && pointers;
    size_t at = 0;
    for (uint32_t i = 0; ok && i < count; i++) {
        ok = 0;
        if (size - at < 4)
            break;
        uint32_t nameLength = LoadU32(data + at);
        at += 4;
        if (nameLength == 0 || nameLength > size - at || data[at + nameLength - 1] != 0)
            break;
        char *name = (char *)(data + at);
        at += nameLength;
        if (size - at < 4)
            break;
        uint32_t length = LoadU32(data + at);
        at += 4;
        if (length > size - at)
            break;
        store[i] = MemoryListEntry{name, length, data + at};
        pointers[i] = &store[i];
        at += length;
        ok = 1;
    }
    if (!ok) {
        free(store);
        free(pointers);
        return -1;
    }
    free(sEntries);
    free(sEntryStore);
    sEntries = pointers;
    sEntryStore = store;
    gCompilerFiles.entries = pointers;
    gCompilerFiles.count = (int32_t)count;
    return 0;
}

// A block made afresh is zero-filled: no pass of the engine's own zeroes it.
int MakeCompilerBlockTwo(uint32_t size, PlatSharedMemory **out)
{
    return PlatSharedMemoryCreate(kCompilerBlockTwoName, size, out) == 0 ? 0 : -1;
}

int CopyCompilerFiles(PlatSharedMemory *two, uint32_t count)
{
    if (count == 0)
        return 0;
    // The copy is a large buffer of the system's: tens of megabytes of a
    // large project come in at a fault per huge page, read past the block's
    // mapping, whose pages would each be faulted in alone.
    size_t size = PlatSharedMemorySize(two);
    uint8_t *copy = (uint8_t *)PlatAllocLarge(size);
    if (!copy)
        return -1;
    if (PlatSharedMemoryRead(two, 0, copy, size) != 0 || TakeCompilerFiles(copy, size, count) != 0) {
        PlatFreeLarge(copy, size);
        return -1;
    }
    PlatFreeLarge(sCompilerData, sCompilerDataSize);
    sCompilerData = copy;
    sCompilerDataSize = size;
    return 0;
}

int CheckCompilerPresent(void)
{
    std::string native;
    return FindCompiler(&native) == 0 ? 0 : 1;
}

int RunScriptCompiler(void)
{
    std::string program;
    if (FindCompiler(&program) != 0)
        return 1;
    // The program folder goes to the compiler in its field; one that does
    // not fit there could only reach it cut, and is refused.
    size_t folderLength = strlen(gExeDir);
    PlatSharedMemory *one = nullptr;
    if (folderLength >= kCompilerFolderSize ||
        PlatSharedMemoryCreate(kCompilerBlockOneName, kCompilerBlockOneSize, &one) != 0) {
        ShowMessageF("", kLinkFailedText);
        return -1;
    }
    uint8_t *b1 = (uint8_t *)PlatSharedMemoryData(one);
    memset(b1, 0, kCompilerBlockOneSize);
    StoreU32(b1 + kCompilerProtocolOffset, kCompilerProtocolValue);
    memcpy(b1 + kCompilerFolderOffset, gExeDir, folderLength + 1);

    const char *const argv[] = {program.c_str(), kCompilerArgument, nullptr};
    int pid = 0;
    if (PlatSpawn(program.c_str(), argv, 0, &pid) != 0) {
        CloseBlocks(one, nullptr);
        ShowMessageF("", kStartFailedText);
        return 1;
    }
    int code = 0;
    int exited = PlatProcessWait(pid, kPollMs, &code) == 0;
    // The one-time tables are built while the compiler works.
    InitEngineGlobals();
    while (!exited && WatchU32(b1, kCompilerDoneOffset) != 1)
        exited = PlatProcessWait(pid, kPollMs, &code) == 0;
    if (exited && WatchU32(b1, kCompilerDoneOffset) != 1) {
        CloseBlocks(one, nullptr);
        return 1;
    }

    uint32_t count = LoadU32(b1 + kCompilerFileCountOffset);
    uint32_t size = LoadU32(b1 + kCompilerDataSizeOffset);
    if (size == 0)
        size = kCompilerBlockTwoMinimum;
    PlatSharedMemory *two = nullptr;
    if (MakeCompilerBlockTwo(size, &two) != 0) {
        CloseBlocks(one, nullptr);
        if (!exited)
            EndCompiler(pid);
        ShowMessageF("", kLinkFailedText);
        return -1;
    }
    __atomic_store_n((uint32_t *)(b1 + kCompilerAcknowledgeOffset), 1u, __ATOMIC_RELEASE);
    if (!exited)
        EndCompiler(pid);

    int rc = CopyCompilerFiles(two, count);
    uint8_t result = b1[kCompilerResultOffset];
    if (rc == 0)
        rc = TakeWorkFolder(b1);
    CloseBlocks(one, two);
    if (rc != 0) {
        ReleaseCompilerFiles();
        return 1;
    }
    if (result != 1)
        return 1;
    std::string native;
    if (PlatNativePath(gWorkFolder, &native) == 0)
        PlatSetCurrentDirectory(native.c_str());
    return 0;
}
