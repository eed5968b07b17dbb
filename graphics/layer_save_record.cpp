// The layer records of save data.
#include "graphics/layer_save_record.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "graphics/layer_ops.h"
#include "script/object_records.h"
#include "script/save/save_records.h"

// The snapshot's block is the record image itself, so the two sizes must agree; WriteLayerSnapshot
// still checks the written size at run time.
static_assert(kLayerSaveImageSize == (int)kLayerSnapshotBlockSize,
              "the record image is the snapshot's block");

constexpr int kMaxLayerSide = 8192;

static const LayerObject *LayerOf(const ObjectNode *node)
{
    return node ? (const LayerObject *)node->payload : nullptr;
}

// The pixel bytes a snapshot carries: the whole image when the layer's own
// buffer holds it, else none.
static uint64_t PixelBytes(const LayerObject *l)
{
    // Only the area is compared with the buffer's area, not each side: a 100 x 50 layer in a 128 x
    // 64 buffer gives 5,000 <= 8,192, so 4 x 5,000 = 20,000 bytes.
    if (!l->ownPixels || l->width <= 0 || l->height <= 0 ||
        (int64_t)l->width * l->height > (int64_t)l->bufferWidth * l->bufferHeight)
        return 0;
    return 4ull * (uint64_t)l->width * (uint64_t)l->height;
}

uint64_t LayerSnapshotSize(const ObjectNode *node)
{
    const LayerObject *l = LayerOf(node);
    return l ? kLayerSnapshotHeader + PixelBytes(l) : 0;
}

int WriteLayerSnapshot(const ObjectNode *node, uint8_t *out)
{
    const LayerObject *l = LayerOf(node);
    if (!l)
        return -1;
    uint64_t pixels = PixelBytes(l);
    ByteWriter block;
    WriteLayerSaveImage(l, &block);
    if (block.Size() != kLayerSnapshotBlockSize)
        return -1;
    // Layout: block size as u32, pixel byte count as u32, the record image at offset 8, then the
    // pixels at kLayerSnapshotHeader.
    StoreU32LE(out, kLayerSnapshotBlockSize);
    StoreU32LE(out + 4, (uint32_t)pixels);
    std::memcpy(out + 8, block.Data(), kLayerSnapshotBlockSize);
    if (pixels)
        std::memcpy(out + kLayerSnapshotHeader, l->ownPixels, (size_t)pixels);
    return 0;
}

int RestoreLayerSnapshot(ObjectNode *existing, const char *path, const uint8_t *snapshot, size_t size)
{
    ByteReader r(snapshot, size);
    uint32_t blockSize = r.U32(), pixelBytes = r.U32();
    ByteReader block(r.ReadSpan(kLayerSnapshotBlockSize), kLayerSnapshotBlockSize);
    int32_t width = 0, height = 0;
    if (!r.Failed())
        ReadLayerSaveImage(&block, &width, &height);
    // A 640 x 480 layer needs pixelBytes of exactly 1,228,800 with that many bytes left. The 8,192
    // bound keeps 4 x width x height within 2^28, so the 32-bit product cannot wrap.
    if (r.Failed() || blockSize != kLayerSnapshotBlockSize || width < 1 || width > kMaxLayerSide ||
        height < 1 || height > kMaxLayerSide || pixelBytes != 4u * (uint32_t)width * (uint32_t)height ||
        pixelBytes > r.Remaining()) {
        ReportScriptErrorNoArgs(kErrSaveLayerSnapshot, kFatal);
        return -1;
    }
    // The new buffer is made before the old layer is touched, so a failed allocation leaves the
    // existing layer in place.
    uint8_t *buffer = AllocPixelBuffer(nullptr, path, width, height, 0);
    if (!buffer)
        return -1;
    std::memcpy(buffer, snapshot + kLayerSnapshotHeader, pixelBytes);
    // The old layer is marked dirty while it still exists, then deleted with its subtree.
    if (existing) {
        MarkLayerDirty(existing);
        DeleteLayerTree(existing);
    }
    ObjectNode *node = CreateObjectByPath(gLayerRoot, path, 0, 1);
    LayerObject *l = node ? AttachNewLayerObject(node) : nullptr;
    // The buffer is not attached yet, so it is freed here; the old layer is already gone at this
    // point.
    if (!l) {
        std::free(buffer);
        return -1;
    }
    AttachCgPixels(l, buffer, width, height);
    MarkLayerDirty(node);
    return 0;
}

// This must run before any save command reaches gLayerRecordHooks.
void InstallLayerRecordHooks(void)
{
    gLayerRecordHooks.snapshotSize = LayerSnapshotSize;
    gLayerRecordHooks.writeSnapshot = WriteLayerSnapshot;
    gLayerRecordHooks.restoreSnapshot = RestoreLayerSnapshot;
}
