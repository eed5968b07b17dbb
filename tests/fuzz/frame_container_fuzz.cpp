// The frame-container reader: the input is one container file. It is checked
// and attached to a layer, and the first, the last and two other frames are
// decoded into it (the frame clamp included). Nothing may read or write
// outside the file, the layer's picture or a buffer, whatever the bytes; a
// refused container is fine. Seeds: containers written by ktimg, with and
// without alpha, and their damaged variants.
#include <cstdlib>
#include <cstring>

#include "core/object_tree.h"
#include "graphics/pictures/frame_container.h"
#include "graphics/layer_object.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktimg/ktimg_writers.h"

namespace {

// Frames past this many pixels are valid and only slow: such inputs are
// passed over (the size limit has its own tests).
constexpr uint64_t kMaxPixels = 1u << 20;

// The largest frame size a JPEG header in the bytes claims.
uint64_t ClaimedPixels(const uint8_t *b, size_t n)
{
    uint64_t most = 0;
    for (size_t i = 0; i + 9 <= n; i++) {
        if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 && b[i + 1] != 0xC8 &&
            b[i + 1] != 0xCC) {
            uint64_t w = (uint64_t)(b[i + 7] << 8 | b[i + 8]), h = (uint64_t)(b[i + 5] << 8 | b[i + 6]);
            most = w * h > most ? w * h : most;
        }
    }
    return most;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    for (bool alpha : {false, true}) {
        KtFrameContainer c;
        c.alphaFlag = alpha ? 1 : 0;
        for (int n = 0; n < 3; n++)
            c.frames.push_back(KtMakeContainerFrame(12 + n, 8, KtPattern(12 + n, 8, true), alpha, 80));
        std::vector<uint8_t> file = KtWriteFrameContainer(c);
        seeds->push_back(file);
        seeds->push_back(KtDamageFrameContainer(file, KT_CONTAINER_FRAME_BYTES, 1));
        seeds->push_back(KtDamageFrameContainer(file, KT_CONTAINER_PART_IN_TABLES, 2));
        seeds->push_back(KtDamageFrameContainer(file, KT_CONTAINER_SIZE_PAST_END, 0));
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {3000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX || ClaimedPixels(data, size) > kMaxPixels)
        return 0;
    FuzzResetReports();
    ObjectNode *node = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    LayerObject *layer = AttachNewLayerObject(node);
    if (!layer)
        std::abort();
    uint8_t *bytes = (uint8_t *)std::malloc(size ? size : 1);
    std::memcpy(bytes, data, size);
    if (AttachFrameContainer(layer, bytes, (uint32_t)size, "fuzz") == 0) {
        for (int64_t n : {(int64_t)0, (int64_t)-1, (int64_t)1, (int64_t)2, INT64_MAX})
            DecodeContainerFrame(node, n);
        if (layer->ownPixels && !LayerHasImage(layer))
            std::abort();  // a picture smaller than the layer says
    }
    FreeFrameContainer(layer);
    ReleaseLayerObject(layer);
    std::free(node);
    return 0;
}
