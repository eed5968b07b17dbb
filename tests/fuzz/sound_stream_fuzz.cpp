// A sound file as the sound thread plays it: Ogg Vorbis through libvorbisfile
// over the engine's memory callbacks, or WAVE through the chunk reader,
// opened into a buffer of the headless device, seeked and refilled half by
// half across loop wraps. Input: one byte (bit 0: Ogg, bits 1-2: the plays),
// two bytes of start position (ms, little-endian), two of loop start, the
// file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_lock.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_stream.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "media/sound/sound_object.h"
#include "script/project_settings.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktsnd/ktsnd_writers.h"

namespace {

constexpr size_t kHeader = 5;
constexpr int kRefills = 6;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    PlatHeadlessReset();
    PlatClockSetVirtual(1);
    gEngineLock = PlatLockCreate();
    gSoundMode = 1;
    if (InitDirectSound() != 1)
        std::abort();
}

std::vector<uint8_t> Seed(int flags, int startMs, int loopStartMs, const std::vector<uint8_t> &file)
{
    std::vector<uint8_t> b(kHeader + file.size());
    b[0] = (uint8_t)flags;
    b[1] = (uint8_t)startMs;
    b[2] = (uint8_t)(startMs >> 8);
    b[3] = (uint8_t)loopStartMs;
    b[4] = (uint8_t)(loopStartMs >> 8);
    std::copy(file.begin(), file.end(), b.begin() + kHeader);
    return b;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    seeds->push_back(Seed(1 | 2 << 1, 0, 100, KtWriteOggTone(1, 8000, 0.3, 440.0)));
    seeds->push_back(Seed(1 | 3 << 1, 250, 0, KtWriteOggTone(2, 22050, 0.2, 660.0)));
    seeds->push_back(Seed(1, 0, 0, KtWriteOggChained(1, 8000, 0.1)));
    KtWavDesc d;
    d.channels = 2;
    d.bits = 16;
    d.data = KtRampPcm(2, 16, 4000);
    seeds->push_back(Seed(2 << 1, 50, 20, KtWriteWav(d)));
}

}  // namespace

const FuzzEntry gFuzzEntry = {3000, MakeSeeds};

// libvorbisfile (1.3.7) loses the serial-number list of a later link whose
// headers fail to read while it opens a chained file; ov_open_callbacks frees
// all the rest, and the list never reaches the caller. Only that is let go.
extern "C" const char *__lsan_default_suppressions(void) { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader || size - kHeader > 0xFFFFFFFFu)
        return 0;
    Setup();
    FuzzResetReports();
    SoundObject *o = (SoundObject *)std::calloc(1, sizeof(SoundObject));
    o->format = data[0] & 1 ? 1 : 2;
    o->loopsLeft = (data[0] >> 1) & 3;
    o->pan = o->volume = o->targetVolume = o->previousTarget = o->frequency = 256;
    o->enabled = 1;
    SoundStreamState *s = &o->stream;
    s->fileSize = (uint32_t)(size - kHeader);
    s->fileData = (uint8_t *)std::malloc(s->fileSize ? s->fileSize : 1);
    if (s->fileSize)
        std::memcpy(s->fileData, data + kHeader, s->fileSize);
    s->nextHalf = 1;
    {
        EngineLockGuard lock;
        if (OpenSoundData(o) == 0 && s->buffer) {
            o->loopStartMs = data[3] | data[4] << 8;
            int r = SeekSoundStream(o, data[1] | data[2] << 8);
            for (int i = 0; r == 0 && i < kRefills; i++) {
                s->writeOffset = i % 2 ? s->bufferSize / 2 : 0;
                r = RefillStreamHalf(o);
            }
        }
        ReleaseSoundBuffer(o);
    }
    std::free(o);
    return 0;
}
