// Opening and reading pack files, every read bounded by the file.
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "resources/pack_file.h"

// The program file of a single-file game, as a native path.
static int ProgramFilePath(std::string *out)
{
    if (gExePath[0] && PlatNativePath(gExePath, out) >= 0)
        return 0;
    return PlatExecutablePath(out) < 0 ? -1 : 0;
}

int OpenPackFile(PackFile *pack, const char *nativePath)
{
    pack->fd = nullptr;
    pack->open = 0;
    pack->base = 0;
    pack->length = 0;
    std::string exe;
    const char *path = nativePath;
    uint64_t base = 0;
    if (gAppendedData.present) {
        if (ProgramFilePath(&exe) < 0)
            return -1;
        path = exe.c_str();
        base = (uint64_t)gAppendedData.offset + gAppendedData.packOffset;
    }
    if (!path)
        return -1;
    PlatFile *f = nullptr;
    if (PlatFileOpen(path, PLAT_OPEN_READ, &f) < 0)
        return -1;
    int64_t size = PlatFileSize(f);
    if (size < 0 || (uint64_t)size < base || PlatFileSeek(f, (int64_t)base, PLAT_SEEK_SET) < 0) {
        PlatFileClose(f);
        return -1;
    }
    pack->fd = f;
    pack->open = 1;
    pack->base = base;
    pack->length = (uint64_t)size - base;
    return 0;
}

void ClosePackFile(PackFile *pack)
{
    if (pack->fd)
        PlatFileClose(pack->fd);
    pack->fd = nullptr;
    pack->open = 0;
}

int SeekPackFile(PackFile *pack, uint64_t position)
{
    if (!pack->open || position > pack->length)
        return -1;
    return PlatFileSeek(pack->fd, (int64_t)(pack->base + position), PLAT_SEEK_SET) < 0 ? -1 : 0;
}

uint64_t TellPackFile(PackFile *pack)
{
    if (!pack->open)
        return 0;
    int64_t p = PlatFileTell(pack->fd);
    return p < 0 || (uint64_t)p < pack->base ? 0 : (uint64_t)p - pack->base;
}

int ReadPackBytes(PackFile *pack, void *buffer, uint64_t n)
{
    if (!pack->open)
        return -1;
    uint64_t pos = TellPackFile(pack);
    if (pos > pack->length || n > pack->length - pos)
        return -1;
    uint8_t *out = (uint8_t *)buffer;
    while (n > 0) {
        size_t chunk = n > (1u << 30) ? (size_t)(1u << 30) : (size_t)n;
        int64_t got = PlatFileRead(pack->fd, out, chunk);
        if (got <= 0)
            return -1;
        out += got;
        n -= (uint64_t)got;
    }
    return 0;
}

int ReadPackByte(PackFile *pack, uint8_t *out)
{
    *out = 0;
    return ReadPackBytes(pack, out, 1);
}

int ReadPackU32(PackFile *pack, uint32_t *out)
{
    uint8_t b[4];
    *out = 0;
    if (ReadPackBytes(pack, b, 4) < 0)
        return -1;
    *out = LoadU32LE(b);
    return 0;
}

int ReadPackU64(PackFile *pack, uint64_t *out)
{
    uint8_t b[8];
    *out = 0;
    if (ReadPackBytes(pack, b, 8) < 0)
        return -1;
    *out = LoadU64LE(b);
    return 0;
}
