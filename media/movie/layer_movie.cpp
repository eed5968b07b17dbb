// The layer movie player: the companion's loading, the frame buffer it
// decodes into, the frame step that follows the clock, and the movie's sound.
#include "media/movie/layer_movie.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "resources/compression.h"
#include "script/data_file.h"

TheoraPlayerState gMovie;
TheoraDll gTheoraDll;

namespace {

// "DLLの読み込みに失敗しました。"
const char kDllLoadFailed[] =
    "DLL\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81\x42";
// "メモリ確保失敗. OGV_SX = %d, OGV_SY = %d"
const char kFrameBufferFailed[] =
    "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x8E\xB8\x94s. OGV_SX = %d, OGV_SY = %d";

// The sound ring holds one second; the frame step keeps a quarter of a
// second written ahead of the play cursor, several frame steps' worth.
constexpr uint32_t kSoundRingFrames = 44100;
constexpr uint32_t kSoundLeadFrames = 11025;
constexpr uint32_t kSoundFrameBytes = 4;

int32_t ReadMovie(void *, void *destination, int64_t offset, int32_t count)
{
    if (!gMovie.movieBytes || offset < 0 || count <= 0 || offset >= (int64_t)gMovie.movieSize)
        return 0;
    int64_t left = (int64_t)gMovie.movieSize - offset;
    int32_t n = left < count ? (int32_t)left : count;
    std::memcpy(destination, gMovie.movieBytes + offset, (size_t)n);
    return n;
}

int64_t MovieSize(void *) { return gMovie.movieBytes ? (int64_t)gMovie.movieSize : 0; }

uint8_t *FrameRow(void *, int32_t row)
{
    if (!gMovie.rows || row < 0 || row >= gMovie.frameHeight)
        return nullptr;
    return gMovie.rows[row];
}

void FrameSizeChanged(void *, int32_t width, int32_t height)
{
    if (width != gMovie.frameWidth || height != gMovie.frameHeight || !gMovie.frameBuffer)
        AllocTheoraFrameBuffer(width, height);
}

void FreeFrameBuffer(void)
{
    std::free(gMovie.rows);
    gMovie.rows = nullptr;
    std::free(gMovie.frameBuffer);
    gMovie.frameBuffer = nullptr;
    gMovie.frameWidth = 0;
    gMovie.frameHeight = 0;
}

// Writes `frames` stereo frames of the track (silence once it has ended)
// into the ring from where the last write ended.
void WriteSound(uint32_t frames)
{
    static int16_t block[2 * 4096];
    uint32_t offset = (uint32_t)(gMovie.soundWritten % kSoundRingFrames) * kSoundFrameBytes;
    PlatSoundRegion a, b;
    if (PlatSoundBufferLock(gMovie.sound, offset, frames * kSoundFrameBytes, &a, &b) != 0)
        return;
    for (PlatSoundRegion *r : {&a, &b}) {
        for (uint32_t done = 0; done < r->bytes;) {
            uint32_t want = (r->bytes - done) / kSoundFrameBytes;
            if (want > 4096)
                want = 4096;
            int32_t got = 0;
            if (!gMovie.soundEnded && gMovie.audio && gTheoraDll.w_decodesample)
                got = gTheoraDll.w_decodesample(gMovie.audio, block, (int32_t)want);
            if (got < 0 || (uint32_t)got > want)
                got = 0;
            if ((uint32_t)got < want)
                gMovie.soundEnded = 1;
            std::memcpy(r->data + done, block, (size_t)got * kSoundFrameBytes);
            std::memset(r->data + done + (size_t)got * kSoundFrameBytes, 0,
                        (size_t)(want - (uint32_t)got) * kSoundFrameBytes);
            done += want * kSoundFrameBytes;
        }
    }
    PlatSoundBufferUnlock(gMovie.sound, &a, &b);
    gMovie.soundWritten += frames;
}

// Keeps the lead written ahead of the play cursor.
void PumpSound(void)
{
    if (!gMovie.sound)
        return;
    uint32_t play = 0, write = 0;
    if (PlatSoundBufferGetPosition(gMovie.sound, &play, &write) != 0)
        return;
    const uint32_t ringBytes = kSoundRingFrames * kSoundFrameBytes;
    uint32_t moved = (play + ringBytes - gMovie.soundLastCursor) % ringBytes;
    gMovie.soundLastCursor = play;
    gMovie.soundPlayed += moved / kSoundFrameBytes;
    // After a stall longer than the lead the cursor has run past what was
    // written: writing goes on from the cursor.
    if (gMovie.soundPlayed > gMovie.soundWritten)
        gMovie.soundWritten = gMovie.soundPlayed;
    uint64_t target = gMovie.soundPlayed + kSoundLeadFrames;
    if (target > gMovie.soundWritten)
        WriteSound((uint32_t)(target - gMovie.soundWritten));
}

void StartSound(void)
{
    if (!gMovie.audio || !PlatAudioIsOpen())
        return;
    PlatPcmFormat format = {2, 16, PLAT_AUDIO_RATE, 4};
    if (PlatSoundBufferCreate(&format, kSoundRingFrames * kSoundFrameBytes, &gMovie.sound) != 0) {
        gMovie.sound = nullptr;
        return;
    }
    WriteSound(kSoundLeadFrames);
    PlatSoundBufferPlay(gMovie.sound, 1);
}

void StopSound(void)
{
    if (gMovie.sound) {
        PlatSoundBufferStop(gMovie.sound);
        PlatSoundBufferRelease(gMovie.sound);
    }
    gMovie.sound = nullptr;
    gMovie.soundWritten = 0;
    gMovie.soundPlayed = 0;
    gMovie.soundLastCursor = 0;
    gMovie.soundEnded = 0;
}

}  // namespace

int LoadTheoraLib(void)
{
    UnloadTheoraDll();
    char path[4352];
    if (CompanionPath("TheoraLib.dll", path, sizeof path) != 0)
        return 0;
    PlatDynLib *lib = PlatDynLibOpen(path);
    if (!lib)
        return 0;
    TheoraDll d = {};
    d.module = lib;
    bool all = true;
#define THEORA_DLL_FIND(name)                                             \
    d.name = (decltype(d.name))PlatDynLibSymbol(lib, "theoralib_" #name); \
    all = all && d.name;
    THEORA_DLL_FIND(m_create)
    THEORA_DLL_FIND(m_free)
    THEORA_DLL_FIND(m_init)
    THEORA_DLL_FIND(m_load)
    THEORA_DLL_FIND(m_exists)
    THEORA_DLL_FIND(m_decodeframe)
    THEORA_DLL_FIND(m_setvrevers)
    THEORA_DLL_FIND(m_setdecodemode)
    THEORA_DLL_FIND(m_nowframe)
    THEORA_DLL_FIND(m_totalframe)
    THEORA_DLL_FIND(m_totaltime)
    THEORA_DLL_FIND(m_info)
    THEORA_DLL_FIND(m_comment)
    THEORA_DLL_FIND(w_create)
    THEORA_DLL_FIND(w_free)
    THEORA_DLL_FIND(w_init)
    THEORA_DLL_FIND(w_load)
    THEORA_DLL_FIND(w_exists)
    THEORA_DLL_FIND(w_decodesample)
    THEORA_DLL_FIND(w_nowsample)
    THEORA_DLL_FIND(w_totalsample)
    THEORA_DLL_FIND(w_totaltime)
    THEORA_DLL_FIND(w_info)
    THEORA_DLL_FIND(w_comment)
#undef THEORA_DLL_FIND
    // A library without one of the names would be called through null.
    if (!all) {
        PlatDynLibClose(lib);
        return 0;
    }
    gTheoraDll = d;
    return 1;
}

void UnloadTheoraDll(void)
{
    if (gTheoraDll.module)
        PlatDynLibClose(gTheoraDll.module);
    gTheoraDll = TheoraDll{};
}

int AllocTheoraFrameBuffer(int32_t width, int32_t height)
{
    std::free(gMovie.rows);
    gMovie.rows = nullptr;
    uint64_t bytes = width < 0 || height < 0 ? 0 : (uint64_t)width * 4u * (uint64_t)height;
    uint8_t *buffer = nullptr;
    uint8_t **rows = nullptr;
    if (width >= 0 && height >= 1 && bytes <= SIZE_MAX / 2) {
        buffer = (uint8_t *)KtRealloc(gMovie.frameBuffer, bytes ? (size_t)bytes : 1);
        if (buffer) {
            gMovie.frameBuffer = buffer;
            rows = (uint8_t **)KtMalloc(sizeof(uint8_t *) * (size_t)height);
        }
    }
    if (height == 0 && width >= 0) {
        gMovie.frameWidth = width;
        gMovie.frameHeight = 0;
        return 0;
    }
    if (!buffer || !rows) {
        // No rows at all rather than rows of a buffer that is gone or too
        // small: the companion skips null rows, and the movie stops.
        ShowMessageF("", kFrameBufferFailed, width, height);
        FreeFrameBuffer();
        gMovie.bufferFailed = 1;
        return -1;
    }
    gMovie.frameWidth = width;
    gMovie.frameHeight = height;
    gMovie.rows = rows;
    for (int32_t y = 0; y < height; y++)
        rows[y] = buffer + (size_t)y * (size_t)width * 4;
    return 0;
}

int StartTheoraVideo(const char *name)
{
    if (!LoadTheoraLib()) {
        ShowMessageF("", kDllLoadFailed);
        return -1;
    }
    gMovie.bufferFailed = 0;
    if (AllocTheoraFrameBuffer(1, 1) != 0) {
        CloseTheoraVideo();
        return -1;
    }
    uint8_t *data = nullptr;
    uint32_t size = 0;
    if (ReadDataSetFile(name, &data, &size) != 0) {
        CloseTheoraVideo();
        return -1;
    }
    gMovie.movieBytes = data;
    gMovie.movieSize = size;
    gMovie.video = gTheoraDll.m_create();
    if (!gMovie.video) {
        CloseTheoraVideo();
        return -1;
    }
    gTheoraDll.m_setvrevers(gMovie.video, 1);
    // A file without a Theora track that reads (or whose picture could not be
    // given a buffer) does not start.
    if (gTheoraDll.m_load(gMovie.video, &gMovie, ReadMovie, MovieSize, &gMovie, FrameRow, FrameSizeChanged,
                          0) != 0 ||
        gMovie.bufferFailed) {
        CloseTheoraVideo();
        return -1;
    }
    gMovie.audio = gTheoraDll.w_create();
    if (gMovie.audio && gTheoraDll.w_load(gMovie.audio, &gMovie, ReadMovie, MovieSize) != 0)
        gMovie.soundEnded = 1;  // no track: the position stays 0 and nothing plays
    gMovie.frameTotal = gTheoraDll.m_totalframe(gMovie.video);
    if (!gMovie.soundEnded)
        StartSound();
    return 0;
}

int UpdateTheoraFrame(ObjectNode *target)
{
    if (!gMovie.video || !gTheoraDll.m_decodeframe)
        return -1;
    int r = gTheoraDll.m_decodeframe(gMovie.video, gMovie.frameIndex);
    if (r != 1 || !target || !gMovie.rows)
        return r;
    LayerObject *layer = (LayerObject *)target->payload;
    if (!layer || !LayerHasOwnImage(layer))
        return r;
    // Only the part the layer and the frame share: a smaller layer is cut,
    // a larger one keeps its other pixels.
    int32_t w = gMovie.frameWidth < layer->width ? gMovie.frameWidth : layer->width;
    int32_t h = gMovie.frameHeight < layer->height ? gMovie.frameHeight : layer->height;
    for (int32_t y = 0; y < h; y++)
        std::memcpy(layer->ownPixels + (size_t)y * (size_t)layer->width * 4, gMovie.rows[y], (size_t)w * 4);
    MarkLayerDirty(target);
    return r;
}

int CloseTheoraVideo(void)
{
    StopSound();
    if (gMovie.video && gTheoraDll.m_free)
        gTheoraDll.m_free(gMovie.video);
    if (gMovie.audio && gTheoraDll.w_free)
        gTheoraDll.w_free(gMovie.audio);
    gMovie.video = nullptr;
    gMovie.audio = nullptr;
    FreeFrameBuffer();
    std::free(gMovie.movieBytes);
    gMovie.movieBytes = nullptr;
    gMovie.movieSize = 0;
    UnloadTheoraDll();
    // Idle: a frame step after a stop must not decode through freed state.
    gMovie.playing = 0;
    gMovie.target = nullptr;
    gMovie.frameIndex = 0;
    gMovie.frameTotal = 0;
    gMovie.bufferFailed = 0;
    return 0;
}

void StepLayerMovie(void)
{
    if (!gMovie.playing)
        return;
    gMovie.elapsedMs = PlatClockMs() - gMovie.startTime;
    int64_t index = (int64_t)gMovie.elapsedMs * kLayerMovieFps / 1000;
    if (index >= gMovie.frameTotal || gMovie.bufferFailed) {
        CloseTheoraVideo();
        return;
    }
    gMovie.frameIndex = (int32_t)index;
    UpdateTheoraFrame(gMovie.target);
    if (gMovie.bufferFailed) {
        CloseTheoraVideo();
        return;
    }
    PumpSound();
}

void ForgetLayerMovieTarget(ObjectNode *node)
{
    if (node && gMovie.target == node)
        gMovie.target = nullptr;
}
