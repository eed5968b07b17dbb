// SDL2 sound output: one device at 44,100 Hz, 16-bit stereo, whose callback
// pulls the mixer. SDL converts for the hardware, so the format never
// changes; without a usable driver or device the open fails as "no driver".
#include "platform/sdl/sdl_internal.h"

#include "platform/audio/mixer.h"

static SDL_AudioDeviceID sAudioDevice;

static void SDLCALL PullMixer(void *, Uint8 *stream, int len)
{
    PlatAudioMix((int16_t *)stream, (uint32_t)len / 4);
}

int SdlAudioOpen(void)
{
    if (sAudioDevice)
        return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return PLAT_AUDIO_ERR_NODRIVER;
    SDL_AudioSpec want = {}, got = {};
    want.freq = PLAT_AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = PullMixer;
    sAudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!sAudioDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return PLAT_AUDIO_ERR_NODRIVER;
    }
    PlatAudioDeviceStarted(got.samples, nullptr, SdlAudioClose);
    SDL_PauseAudioDevice(sAudioDevice, 0);
    return 0;
}

void SdlAudioClose(void)
{
    if (!sAudioDevice)
        return;
    // Returns once the callback has finished for good.
    SDL_CloseAudioDevice(sAudioDevice);
    sAudioDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    PlatAudioDeviceStopped();
}
