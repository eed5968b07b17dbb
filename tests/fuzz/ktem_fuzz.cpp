// The E-mote player library's KTEM reader and player: whatever the bytes,
// loading gives a player or none without reading outside them, and a player
// it gives can be started, advanced, asked and drawn (through a device that
// checks every strip) and released.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ktemote_abi.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktem/ktem_builder.h"

extern "C" {
void *KtEmoteCreateContext(const KtEmoteContextRecord *record);
int KtEmoteReleaseContext(void *context);
int KtEmoteLoadPlayer(void *context, const uint8_t *bytes, uint32_t byteCount, void **out);
int KtEmoteReleasePlayer(void *player);
int KtEmoteStartPlayer(void *player);
int KtEmoteAdvance(void *player, float frames);
int KtEmoteIsAnimating(void *player);
int KtEmoteIsPlaying(void *player, const char *name);
int KtEmoteSetVariable(void *player, const char *name, float value, float frames, float zero);
int KtEmoteDraw(void *player);
}

namespace {

int sLiveTextures;

int MakeTexture(void *, int32_t w, int32_t h, const uint8_t *bgra, uint64_t *out)
{
    // Touch the first and last pixel: a texture smaller than it says would
    // be read past here.
    volatile uint8_t sum = (uint8_t)(bgra[0] + bgra[(size_t)w * h * 4 - 1]);
    (void)sum;
    sLiveTextures++;
    *out = 1;
    return 0;
}

void FreeTexture(void *, uint64_t) { sLiveTextures--; }

int DrawStrip(void *, uint64_t texture, const KtEmoteVertex *v, int32_t n)
{
    if (!texture || n < 3)
        std::abort();
    float sum = 0;
    for (int32_t i = 0; i < n; i++)
        sum += v[i].x + v[i].y + v[i].u + v[i].v;
    volatile float keep = sum;
    (void)keep;
    return 0;
}

const KtEmoteDevice kDevice = {sizeof(KtEmoteDevice), nullptr, MakeTexture, FreeTexture, DrawStrip};

void Seeds(FuzzSeeds *seeds)
{
    KtemBuild small;
    AddKtemVariable(&small, "v", 0, 1, 0);
    int body = AddKtemSolidPart(&small, "body", -1, 4, 4, 0xFFFF0000u, 2, 2);
    AddKtemSolidPart(&small, "arm", body, 2, 3, 0x80008000u, 1, 1);
    small.parts[1].bindings.push_back(KtemBuildBinding{0, KTEM_CH_ROTATION, {{0, 0}, {1, 1}}});
    small.textures[0].zlib = true;
    small.timelines.push_back(
        KtemBuildTimeline{"t", 8, KTEM_TL_AUTOPLAY | KTEM_TL_LOOP, {{0, {{0, 0}, {8, 1}}}}});
    seeds->push_back(WriteKtem(small));
    KtemBuild demo = KtemDemoCharacter();
    // The demo's pictures are large: the seed keeps their shapes small.
    for (KtemBuildTexture &t : demo.textures) {
        t.width = t.height = 2;
        t.bgra.assign(16, 0xFF);
    }
    for (KtemBuildPart &p : demo.parts) {
        p.srcW = p.srcH = 2;
    }
    seeds->push_back(WriteKtem(demo));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KtEmoteContextRecord record = {&kDevice, 0, 0};
    void *context = KtEmoteCreateContext(&record);
    // An exact copy, so that a read past the input is a read past a buffer.
    std::vector<uint8_t> bytes(data, data + size);
    void *player = nullptr;
    KtEmoteLoadPlayer(context, size ? bytes.data() : nullptr, (uint32_t)size, &player);
    if (player) {
        KtEmoteStartPlayer(player);
        KtEmoteSetVariable(player, "v", 0.5f, 3, 0);
        for (int i = 0; i < 4; i++) {
            KtEmoteDraw(player);
            KtEmoteAdvance(player, 2.5f);
            KtEmoteIsAnimating(player);
            KtEmoteIsPlaying(player, "");
        }
        KtEmoteReleasePlayer(player);
    }
    KtEmoteReleaseContext(context);
    if (sLiveTextures != 0)
        std::abort();
    return 0;
}

const FuzzEntry gFuzzEntry = {4000, Seeds};
