// Opening and closing the sound device through the backend.
#include "platform/audio/mixer.h"

#include <cstdlib>

#include "platform/backend.h"

namespace {

// Called only with gAudioMixerMutex held; it leaves the buffer list empty.
void FreeAllBuffersLocked(void)
{
    for (PlatSoundBuffer *b : gAudioMixer.buffers) {
        std::free(b->data);
        std::free(b->staging);
        std::free(b->ahead);
        std::free(b);
    }
    gAudioMixer.buffers.clear();
}

}  // namespace

int PlatAudioOpen(void)
{
    // An open device returns 0 without calling the backend again.
    if (PlatAudioIsOpen())
        return 0;
    const PlatBackend *backend = PlatCurrentBackend();
    if (!backend || !backend->audioOpen)
        return PLAT_ERR_UNSUPPORTED;
    return backend->audioOpen();
}

void PlatAudioClose(void)
{
    void (*stop)(void) = nullptr;
    {
        std::lock_guard<std::mutex> g(gAudioMixerMutex);
        if (!gAudioMixer.open)
            return;
        // The stop callback is taken under the lock but called after it is released;
        // PlatAudioDeviceStopped, the fallback, takes the same mutex itself.
        stop = gAudioMixer.stop;
    }
    if (stop)
        stop();
    else
        PlatAudioDeviceStopped();
}

int PlatAudioDeviceCount(int capture)
{
    const PlatBackend *backend = PlatCurrentBackend();
    if (!backend || !backend->audioDeviceCount)
        return 0;
    int n = backend->audioDeviceCount(capture ? 1 : 0);
    // A negative count from the backend is reported as 0.
    return n > 0 ? n : 0;
}

int PlatAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatAudioDeviceInfo{};
    // The index is checked against a fresh count, which asks the backend again.
    if (i < 0 || i >= PlatAudioDeviceCount(capture))
        return PLAT_ERR_ARG;
    const PlatBackend *backend = PlatCurrentBackend();
    return backend->audioDeviceGet ? backend->audioDeviceGet(capture ? 1 : 0, i, out) : PLAT_ERR_UNSUPPORTED;
}

int PlatAudioIsOpen(void)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    return gAudioMixer.open;
}

void PlatAudioDeviceStarted(uint32_t chunkFrames, void (*advance)(void), void (*stop)(void))
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    gAudioMixer.open = 1;
    // A zero chunk size is stored as 1.
    gAudioMixer.chunkFrames = chunkFrames ? chunkFrames : 1;
    gAudioMixer.advance = advance;
    gAudioMixer.stop = stop;
}

void PlatAudioDeviceStopped(void)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    // Every buffer is freed here, so pointers callers still hold fail IsAlive from now on; pending
    // test failures are cleared too.
    FreeAllBuffersLocked();
    gAudioMixer.open = 0;
    gAudioMixer.advance = nullptr;
    gAudioMixer.stop = nullptr;
    for (int &n : gAudioMixer.failNext)
        n = 0;
}
