// The cache of recently decoded pictures, kept in blocks of the system's
// memory so that every layer loading one shows the same pages.
#include "graphics/pictures/picture_cache.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/kt_assert.h"
#include "graphics/image_buffer.h"
#include "platform/fs.h"
#include "platform/pixel_share.h"
#include "resources/pack_index.h"

namespace {

struct KeptPicture {
    PictureSource source;
    PlatPixelBlock *block;
    size_t bytes;
    int32_t width;
    int32_t height;
    uint8_t hasAlpha;
    uint8_t opaque;
    uint64_t lastUse;
};

constexpr int kKeptMax = 64;
// How long ago a file must have changed before its pictures are kept.
constexpr int64_t kSettledFileNs = 2000000000;

// Loads run on the script thread; the lock is for a preview or tool thread
// that may load a picture too.
std::mutex sLock;
KeptPicture sKept[kKeptMax];
int sKeptCount;
size_t sKeptBytes;
uint64_t sUseClock;

bool IsKeptType(FileTypeCode type)
{
    switch (type) {
    case FileTypeCode::Bmp:
    case FileTypeCode::Png:
    case FileTypeCode::Jpeg:
    case FileTypeCode::Kcg:
    case FileTypeCode::Webp: return true;
    default: return false;
    }
}

bool SameFile(const PictureSource &a, const PictureSource &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

void DropAt(int i)
{
    KT_ASSERT(i >= 0 && i < sKeptCount);
    PlatFreePixelBlock(sKept[i].block);
    sKeptBytes -= sKept[i].bytes;
    sKept[i] = sKept[sKeptCount - 1];
    sKeptCount--;
}

// Drops the least recently used picture; -1 when none is kept.
int DropOldest(void)
{
    if (sKeptCount == 0)
        return -1;
    int oldest = 0;
    for (int i = 1; i < sKeptCount; i++) {
        if (sKept[i].lastUse < sKept[oldest].lastUse)
            oldest = i;
    }
    DropAt(oldest);
    return 0;
}

}  // namespace

int FindPictureSource(const FileSourceRecord *record, const char *fullName, PictureSource *source)
{
    std::memset(source, 0, sizeof *source);
    if (!IsKeptType(record->typeCode))
        return -1;
    source->type = record->typeCode;
    std::string native;
    if (record->kind == FileSourceKind::LooseFile) {
        if (PlatResolvePath("", fullName, &native) < 0)
            return -1;
    } else if (record->kind == FileSourceKind::PackedFile) {
        int p = record->packNumber;
        if (p < 0 || p >= gPackIndex.packCount || !gPackIndex.packPaths[p])
            return -1;
        native = gPackIndex.packPaths[p];
        // The entry's place, one past so that no entry is 0.
        source->position = record->packPosition + 1;
    } else {
        return -1;
    }
    if (native.size() >= sizeof source->path)
        return -1;
    std::memcpy(source->path, native.c_str(), native.size() + 1);
    PlatFileIdentity id;
    if (PlatPathIdentify(source->path, &id) != 0)
        return -1;
    source->device = id.device;
    source->inode = id.inode;
    source->size = id.size;
    source->mtimeNs = id.mtimeNs;
    // The system stamps a change with a coarse clock: a file written again
    // within the same tick keeps its time. A file changed lately could be
    // written again unseen, so it is decoded at every load.
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (now - source->mtimeNs < kSettledFileNs)
        return -1;
    return 0;
}

int TakeKeptPicture(const PictureSource *source, DecodedImage *image)
{
    std::lock_guard<std::mutex> lock(sLock);
    int found = -1;
    for (int i = 0; i < sKeptCount;) {
        const PictureSource &k = sKept[i].source;
        if (std::strcmp(k.path, source->path) == 0 && !SameFile(k, *source)) {
            // The file at this path changed: its pictures are of no use now.
            DropAt(i);
            continue;
        }
        if (found < 0 && SameFile(k, *source) && k.position == source->position && k.type == source->type)
            found = i;
        i++;
    }
    if (found < 0)
        return 0;
    KeptPicture &kept = sKept[found];
    uint8_t *view = PlatNewPixelView(kept.block);
    if (!view)
        return 0;
    kept.lastUse = ++sUseClock;
    image->pixels = view;
    image->width = kept.width;
    image->height = kept.height;
    image->hasAlpha = kept.hasAlpha;
    image->opaque = kept.opaque;
    image->typeCode = kept.source.type;
    return 1;
}

void KeepDecodedPicture(const PictureSource *source, DecodedImage *image)
{
    size_t bytes = PictureBufferBytes(image->width, image->height);
    if (!image->pixels || bytes == 0 || bytes > kPictureCacheBytes)
        return;
    PlatPixelBlock *block;
    if (PlatMakePixelBlock(image->pixels, bytes, &block) != 0)
        return;
    uint8_t *view = PlatNewPixelView(block);
    if (!view) {
        PlatFreePixelBlock(block);
        return;
    }
    std::lock_guard<std::mutex> lock(sLock);
    while (sKeptCount > 0 && (sKeptCount == kKeptMax || sKeptBytes + bytes > kPictureCacheBytes))
        DropOldest();
    KeptPicture &kept = sKept[sKeptCount++];
    kept.source = *source;
    kept.block = block;
    kept.bytes = bytes;
    kept.width = image->width;
    kept.height = image->height;
    kept.hasAlpha = image->hasAlpha;
    kept.opaque = image->opaque;
    kept.lastUse = ++sUseClock;
    sKeptBytes += bytes;
    KT_ASSERT(sKeptBytes <= kPictureCacheBytes);
    FreePictureBuffer(image->pixels);
    image->pixels = view;
}

void EmptyPictureCache(void)
{
    std::lock_guard<std::mutex> lock(sLock);
    while (sKeptCount > 0)
        DropAt(sKeptCount - 1);
    KT_ASSERT(sKeptBytes == 0);
}

size_t PictureCacheBytes(void)
{
    std::lock_guard<std::mutex> lock(sLock);
    return sKeptBytes;
}
