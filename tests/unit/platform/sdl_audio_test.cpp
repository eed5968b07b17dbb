// The SDL2 sound device without a sound card or a display: SDL's "disk"
// driver writes what the callback pulls from the mixer into a file.
#include "platform/audio.h"
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sdl_audio_test {

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

TEST(SdlAudio, DiskDriverReceivesTheMix)
{
    PosixTempDir dir;
    std::string file = dir.Sub("sdlaudio.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    const PlatBackend *sdl = PlatSdlBackend();
    ASSERT_EQ(sdl->audioOpen(), 0);
    ASSERT_TRUE(PlatAudioIsOpen());
    // A looping mono voice of four distinct samples at unity.
    PlatPcmFormat f = {1, 16, 44100, 2};
    PlatSoundBuffer *b = nullptr;
    ASSERT_EQ(PlatSoundBufferCreate(&f, 8, &b), 0);
    const int16_t pattern[4] = {1000, -2000, 3000, -4000};
    PlatSoundRegion r1, r2;
    ASSERT_EQ(PlatSoundBufferLock(b, 0, 8, &r1, &r2), 0);
    std::memcpy(r1.data, pattern, 8);
    ASSERT_EQ(PlatSoundBufferUnlock(b, &r1, &r2), 0);
    ASSERT_EQ(PlatSoundBufferPlay(b, 1), 0);
    // Wait until the driver has written a good stretch after the voice began.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 500; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = ReadAll(file);
        if (bytes.size() > 64 * 1024)
            break;
    }
    sdl->audioClose();
    EXPECT_FALSE(PlatAudioIsOpen());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    bytes = ReadAll(file);
    ASSERT_GT(bytes.size(), 64u * 1024);
    // The last whole frames hold the pattern on both sides, in order.
    size_t frames = bytes.size() / 4;
    std::vector<int16_t> s(frames * 2);
    std::memcpy(s.data(), bytes.data(), frames * 4);
    size_t at = frames - 64;
    while (s[at * 2] != pattern[0])
        at++;
    for (int k = 0; k < 16; k++) {
        ASSERT_EQ(s[(at + k) * 2], pattern[k % 4]) << k;
        ASSERT_EQ(s[(at + k) * 2 + 1], pattern[k % 4]) << k;
    }
}

TEST(SdlAudio, MissingDriverReadsAsNoDriver)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(PlatSdlBackend()->audioOpen(), PLAT_AUDIO_ERR_NODRIVER);
    EXPECT_FALSE(PlatAudioIsOpen());
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace sdl_audio_test
