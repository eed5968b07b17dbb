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

// The device list needs the sound subsystem; it is held only for the query
// (SDL counts its users, so an open device keeps it).
int SdlAudioDeviceCount(int capture)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    int n = SDL_GetNumAudioDevices(capture);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return n > 0 ? n : 0;
}

int SdlAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return PLAT_ERR;
    const char *name = SDL_GetAudioDeviceName(i, capture);
    SDL_AudioSpec device = {};
    int rc = name ? 0 : PLAT_ERR_ARG;
    if (rc == 0) {
        SDL_strlcpy(out->name, name, sizeof out->name);
        // A device that does not say its format is taken at the mixer's.
        if (SDL_GetAudioDeviceSpec(i, capture, &device) != 0 || device.freq <= 0) {
            device.freq = PLAT_AUDIO_RATE;
            device.channels = 2;
            device.format = AUDIO_S16SYS;
        }
        out->rate = device.freq;
        out->channels = device.channels >= 2 ? 2 : 1;
        out->bits = SDL_AUDIO_BITSIZE(device.format) >= 16 ? 16 : 8;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return rc;
}
