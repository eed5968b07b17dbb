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
    // gExePath is used when it is set and converts to a native path; otherwise the platform's
    // executable path is used.
    if (gExePath[0] && PlatNativePath(gExePath, out) >= 0)
        return 0;
    return PlatExecutablePath(out) < 0 ? -1 : 0;
}

// The file a pack's name opens and where the pack starts in it: the program
// file itself when the game is appended to it.
static int PackFileLocation(const char *nativePath, std::string *exe, const char **path, uint64_t *base)
{
    *path = nativePath;
    *base = 0;
    // When appended data is present, nativePath is ignored; the pack is read from the program
    // file, starting at the block offset plus packOffset.
    if (gAppendedData.present) {
        if (ProgramFilePath(exe) < 0)
            return -1;
        *path = exe->c_str();
        *base = (uint64_t)gAppendedData.offset + gAppendedData.packOffset;
    }
    // A standalone pack given a null path fails here.
    return *path ? 0 : -1;
}

int OpenPackFile(PackFile *pack, const char *nativePath)
{
    *pack = PackFile{};
    std::string exe;
    const char *path = nullptr;
    uint64_t base = 0;
    if (PackFileLocation(nativePath, &exe, &path, &base) < 0)
        return -1;
    PlatFile *f = nullptr;
    if (PlatFileOpen(path, PLAT_OPEN_READ, &f) < 0)
        return -1;
    PlatFileIdentity id;
    // A file shorter than base is refused, so the length computed below cannot wrap.
    if (PlatFileIdentify(f, &id) < 0 || id.size < 0 || (uint64_t)id.size < base) {
        PlatFileClose(f);
        return -1;
    }
    pack->fd = f;
    pack->open = 1;
    // owned marks that ClosePackFile must close this descriptor.
    pack->owned = 1;
    pack->base = base;
    pack->length = (uint64_t)id.size - base;
    pack->identity = id;
    return 0;
}

int PackFileUnchanged(const PackFile *pack, const char *nativePath)
{
    std::string exe;
    const char *path = nullptr;
    uint64_t base = 0;
    PlatFileIdentity now;
    // base is compared too, so appended data that has moved inside the program file counts as
    // changed.
    if (!pack->open || PackFileLocation(nativePath, &exe, &path, &base) < 0 || base != pack->base ||
        PlatPathIdentify(path, &now) < 0)
        return 0;
    const PlatFileIdentity &then = pack->identity;
    // Device, inode, size and modification time must all match; any difference gives 0.
    return now.device == then.device && now.inode == then.inode && now.size == then.size &&
        now.mtimeNs == then.mtimeNs;
}

void ClosePackFile(PackFile *pack)
{
    // A descriptor that is not owned is only dropped here, not closed.
    if (pack->fd && pack->owned)
        PlatFileClose(pack->fd);
    pack->fd = nullptr;
    pack->open = 0;
    pack->owned = 0;
}

int SeekPackFile(PackFile *pack, uint64_t position)
{
    // position may equal length; reading from there fails unless no bytes are asked for.
    if (!pack->open || position > pack->length)
        return -1;
    pack->position = position;
    return 0;
}

uint64_t TellPackFile(PackFile *pack) { return pack->open ? pack->position : 0; }

int ReadPackBytes(PackFile *pack, void *buffer, uint64_t n)
{
    if (!pack->open)
        return -1;
    uint64_t pos = TellPackFile(pack);
    // The check is written as n > length - pos so that pos + n cannot overflow.
    if (pos > pack->length || n > pack->length - pos)
        return -1;
    uint8_t *out = (uint8_t *)buffer;
    while (n > 0) {
        // Reads go in chunks of at most 1 GiB; for example, 3 GiB takes three reads.
        size_t chunk = n > (1u << 30) ? (size_t)(1u << 30) : (size_t)n;
        // The read is positioned at base + position and never uses the descriptor's own offset, so
        // views that share one descriptor do not disturb each other.
        int64_t got = PlatFileReadAt(pack->fd, out, chunk, pack->base + pack->position);
        // Zero bytes or an error gives -1; position has still advanced past the bytes already
        // read.
        if (got <= 0)
            return -1;
        out += got;
        n -= (uint64_t)got;
        pack->position += (uint64_t)got;
    }
    return 0;
}

int ReadPackByte(PackFile *pack, uint8_t *out)
{
    *out = 0;
    // The output was zeroed first, so it reads 0 after a failure.
    return ReadPackBytes(pack, out, 1);
}

int ReadPackU32(PackFile *pack, uint32_t *out)
{
    uint8_t b[4];
    *out = 0;
    // The four bytes are decoded little-endian, as the pack layout stores them.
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
